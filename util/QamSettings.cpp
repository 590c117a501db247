// The settings store and its table. QSettings keeps the values as text in an INI file, so the
// typed reads below check what they find the way a typed registry read would.
#include "util/QamSettings.h"

#include "util/QamError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <limits>

namespace {

using enum TQamSettingType;

// The table is built on the first call and lives until the program ends, so pointers and
// references into it, as QamSettingInfo() and QamSettingsTable() hand them out, stay valid. The
// array size must follow the number of rows: too many rows do not compile, but too few leave empty
// entries with a null Name at the end.
const std::array<TQamSettingInfo, 39> &Table() {
    // The service's address on this machine until a deployment sets its own.
    static const QString LocalService = QStringLiteral("http://127.0.0.1:8080");
    // QVariant() and QString() as defaults differ. QVariant() is null, so GetInt("Width") raises;
    // QString() makes a variant that holds a text, which Qt 6 does not count as null, so
    // GetString("LastLogin") works without a stored value.
    static const std::array<TQamSettingInfo, 39> table{{
        {"LastLogin", Text, QString()},
        {"LastPass", Text, QString()},
        {"LastVersion", Text, QString()},
        {"Width", Integer, QVariant()},
        {"Height", Integer, QVariant()},
        {"Left", Integer, QVariant()},
        {"Top", Integer, QVariant()},
        {"State", Integer, 0},
        {"Skin", Flag, true},
        {"SkinName", Text, QStringLiteral("Garnet (internal)")},
        {"DrawNonClientArea", Flag, true},
        {"ShowAnimations", Flag, true},
        {"ExtBorders", Flag, false},
        {"AlwaysOnTop", Flag, false},
        {"MainMenuVisible", Flag, true},
        {"FormMagnet", Flag, true},
        {"CalendarShowWeeks", Flag, true},
        {"MinimizeOnClose", Flag, true},
        {"OnlyOneInstance", Flag, true},
        {"DownloadByWeb", Flag, false},
        {"FormatAttachment", Integer, 0},
        {"PageIndex", Integer, 1},
        {"ContactsOnlyOwner", Flag, false},
        {"HiddenProject1", Flag, false},
        {"HiddenProject2", Flag, false},
        {"HiddenProject3", Flag, false},
        {"SortProjectList", Text, QStringLiteral("pstatus DESC")},
        {"fastRead", Integer, 1},
        // Deployment values: where the service lives and what the program trusts.
        {"ApiAddress", Text, LocalService},
        {"WebAddress", Text, LocalService},
        // Pages of the service: a path is taken relative to WebAddress.
        {"HomePage", Text, QStringLiteral("/"), "WebAddress"},
        {"PasswordReminderPage", Text, QStringLiteral("/Przypomnienie.html"), "WebAddress"},
        {"TermsPage", Text, QStringLiteral("/index.php?mod=show&page=Regulamin&tpl_home=index_empty"),
         "WebAddress"},
        {"ProducerPage", Text, QStringLiteral("/"), "WebAddress"},
        // Empty: a deployment that ships an encrypted map file sets the phrase it was made with.
        {"MapPassPhrase", Text, QString()},
        {"InstallerPublisher", Text, QStringLiteral("Kervalo")},
        // PEM public key of the publisher; empty: no downloaded installer is trusted.
        {"InstallerPublicKey", Text, QString()},
        {"AnonymousFtpPassword", Text, QStringLiteral("anonymous@")},
        {"ServiceName", Text, QStringLiteral("Zorvek")},
    }};
    return table;
}

// Does not return, so code after a failed check may rely on the check having passed.
[[noreturn]] void RaiseType(const QString &name) {
    throw EQamError(QStringLiteral("Nieprawidłowy typ danych wartości '%1'").arg(name));
}

// A value parsed from the INI file arrives as text, but one set earlier in this process can still
// carry its original type, so the readers accept both. Floating-point values are not in the list
// and are refused as a wrong type.
bool IsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Text is trimmed and must be a whole number: " 42 " gives 42, while "", "4x" and "1.5" leave ok
// false and raise. So does a value of another type, such as a list, because ok starts as false.
qint32 ToInt32(const QString &name, const QVariant &value) {
    bool ok = false;
    qlonglong number = 0;
    if (IsNumber(value))
        number = value.toLongLong(&ok);
    else if (value.typeId() == QMetaType::QString)
        number = value.toString().trimmed().toLongLong(&ok);
    // The number is parsed with 64 bits so that this range check can see an overflow: "3000000000"
    // parses but raises here instead of wrapping to a negative value in the cast.
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        RaiseType(name);
    return static_cast<qint32>(number);
}

// Raises both for a name that is not in the table and for one whose default is null, so the
// callers can convert Default without a check of their own.
const TQamSettingInfo &TabledWithDefault(const QString &name) {
    const TQamSettingInfo *info = QamSettingInfo(name);
    if (!info || info->Default.isNull())
        throw EQamError(QStringLiteral("Brak wartości domyślnej ustawienia '%1'").arg(name));
    return *info;
}

} // namespace

std::span<const TQamSettingInfo> QamSettingsTable() {
    return Table();
}

// The name is compared case-sensitively: "FastRead" does not find "fastRead".
const TQamSettingInfo *QamSettingInfo(const QString &name) {
    for (const TQamSettingInfo &info : Table())
        if (name == QLatin1String(info.Name))
            return &info;
    return nullptr;
}

// The default stands in only for an absent value. One that is present but empty or unreadable
// raises.
qint32 ReadIntFromReg(QSettings &key, const QString &name, qint32 defaultValue) {
    if (!key.contains(name))
        return defaultValue;
    return ToInt32(name, key.value(name));
}

bool ReadBoolFromReg(QSettings &key, const QString &name, bool defaultValue) {
    if (!key.contains(name))
        return defaultValue;
    const QVariant value = key.value(name);
    if (value.typeId() == QMetaType::QString) {
        // Values written by other QSettings users may hold the words.
        const QString text = value.toString().trimmed();
        // The words are tried before the number because ToInt32 would refuse them. Other text must
        // be a whole number: "0" is false, "2" is true, "yes" raises.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return ToInt32(name, value) != 0;
}

QString ReadStringFromReg(QSettings &key, const QString &name, const QString &defaultValue) {
    if (!key.contains(name))
        return defaultValue;
    const QVariant value = key.value(name);
    // QSettings reads an unquoted INI value with commas as a list of strings, so a hand-edited
    // line like a,b raises here. Text stored through setValue is quoted when needed and comes back
    // whole.
    if (value.typeId() != QMetaType::QString && !IsNumber(value))
        RaiseType(name);
    return value.toString();
}

void WriteIntToReg(QSettings &key, const QString &name, qint32 value) {
    key.setValue(name, value);
}

// Stored as 1 or 0, the same form that TQamSettings::SetToConfigBool writes.
void WriteBoolToReg(QSettings &key, const QString &name, bool value) {
    key.setValue(name, value ? 1 : 0);
}

void WriteStringToReg(QSettings &key, const QString &name, const QString &value) {
    key.setValue(name, value);
}

TQamSettings::TQamSettings() : fFileName(DefaultFileName()) {}

TQamSettings::TQamSettings(const QString &fileName) : fFileName(fileName) {}

QString TQamSettings::DefaultFileName() {
    // The temporary QSettings serves only to learn the path; nothing is set on it, so no file is
    // created.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kervalo"),
                     QStringLiteral("Zorvek"))
        .fileName();
}

// The file is really opened and parsed, so one that QSettings reports as malformed counts as not
// existing.
bool TQamSettings::Exists() const {
    return OpenForRead() != nullptr;
}

std::unique_ptr<QSettings> TQamSettings::OpenForRead() const {
    const QFileInfo file(fFileName);
    // QSettings reports no error for a missing file, so its absence has to be detected here.
    if (!file.isFile() || !file.isReadable())
        return nullptr;
    auto key = std::make_unique<QSettings>(fFileName, QSettings::NativeFormat);
    if (key->status() != QSettings::NoError)
        return nullptr;
    return key;
}

std::unique_ptr<QSettings> TQamSettings::OpenForWrite() const {
    // QSettings is given a full path, so the folder is created first; a folder that could not be
    // made shows in the isWritable() test.
    QDir().mkpath(QFileInfo(fFileName).absolutePath());
    auto key = std::make_unique<QSettings>(fFileName, QSettings::NativeFormat);
    if (!key->isWritable() || key->status() != QSettings::NoError)
        return nullptr;
    return key;
}

qint32 TQamSettings::GetFromConfigInt(const QString &name, qint32 defaultValue) const {
    const std::unique_ptr<QSettings> key = OpenForRead();
    return key ? ReadIntFromReg(*key, name, defaultValue) : defaultValue;
}

bool TQamSettings::GetFromConfigBool(const QString &name, bool defaultValue) const {
    const std::unique_ptr<QSettings> key = OpenForRead();
    return key ? ReadBoolFromReg(*key, name, defaultValue) : defaultValue;
}

// A full address is returned as it stands; only a value starting with "/" is joined to its base.
// The base is read through GetString, which comes back here, so RelativeTo entries must not form a
// circle.
QString TQamSettings::GetFromConfigString(const QString &name, const QString &defaultValue) const {
    const std::unique_ptr<QSettings> key = OpenForRead();
    const QString value = key ? ReadStringFromReg(*key, name, defaultValue) : defaultValue;
    const TQamSettingInfo *info = QamSettingInfo(name);
    if (!info || !info->RelativeTo || !value.startsWith(QLatin1Char('/')))
        return value;
    QString base = GetString(QLatin1String(info->RelativeTo));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + value;
}

// The table default is fetched before the store is read, so GetInt("Width") raises even when a
// width is stored. Such names need GetFromConfigInt with a default from the caller.
qint32 TQamSettings::GetInt(const QString &name) const {
    return GetFromConfigInt(name, TabledWithDefault(name).Default.toInt());
}

bool TQamSettings::GetBool(const QString &name) const {
    return GetFromConfigBool(name, TabledWithDefault(name).Default.toBool());
}

QString TQamSettings::GetString(const QString &name) const {
    return GetFromConfigString(name, TabledWithDefault(name).Default.toString());
}

void TQamSettings::SetToConfigInt(const QString &name, qint32 value) const {
    Write(name, value);
}

void TQamSettings::SetToConfigBool(const QString &name, bool value) const {
    Write(name, value ? 1 : 0);
}

void TQamSettings::SetToConfigString(const QString &name, const QString &value) const {
    Write(name, value);
}

void TQamSettings::Write(const QString &name, const QVariant &value) const {
    const std::unique_ptr<QSettings> key = OpenForWrite();
    if (!key)
        return;
    key->setValue(name, value);
    // Brings the value to disk now, so the next reader, which opens the file anew, finds it.
    key->sync();
}

namespace QamAutostart {

QString FileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zorvek.desktop");
}

QString CommandFor(const QString &programFile) {
    // Quoted as the desktop entry format asks, then each backslash doubled for the file's own
    // escaping; Command() returns the same form, so the two compare directly.
    QString quoted;
    for (const QChar c : programFile) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // This must follow the loop, so that the backslashes added there are doubled too: a$b becomes
    // a\$b and then a\\$b, and a single backslash in the path ends up as four.
    quoted.replace(u'\\', QLatin1String("\\\\"));
    return u'"' + quoted + QStringLiteral("\" /min");
}

// Takes the first line starting exactly with "Exec=" and drops those five characters. The escaping
// is left in place, as the comparison with CommandFor() needs.
QString Command(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5).trimmed();
    return QString();
}

// The command goes into the file unchanged, so it must already be escaped as CommandFor() does it.
bool Write(const QString &command, const QString &fileName) {
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zorvek\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(command);
    file.write(text.toUtf8());
    // QSaveFile writes to a temporary file and replaces the entry only here. An earlier write
    // error makes commit() return false and leaves the old entry intact, which is why write() is
    // not checked.
    return file.commit();
}

// A file that is already absent counts as success, so removing twice is harmless.
bool Remove(const QString &fileName) {
    return !QFile::exists(fileName) || QFile::remove(fileName);
}

} // namespace QamAutostart
