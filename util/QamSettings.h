// The settings store: one file per user ($XDG_CONFIG_HOME/Kervalo/Zorvek.conf, QSettings native
// format) holding named values of three types, the table of every value with its type and default,
// the typed read routines and the autostart entry of the desktop session.
// Values are read on demand; a missing file or value gives the default.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <span>

enum class TQamSettingType {
    Integer, // 32-bit number
    Flag,    // number, 0 false, anything else true
    Text
};

struct TQamSettingInfo {
    const char *Name;
    TQamSettingType Type;
    QVariant Default; // null where the main window supplies it (its designed size and position)
    // A text value that is a path ("/Przypomnienie.html") is read as relative to this setting's address.
    const char *RelativeTo = nullptr;
};

// Every value of the store, in one table.
std::span<const TQamSettingInfo> QamSettingsTable();
// The table entry of a name, or nullptr.
const TQamSettingInfo *QamSettingInfo(const QString &name);

// Typed reads from an open store: the value when it exists, else the default. A value that cannot
// be read as the asked type (a text where a number is expected) raises EQamError.
qint32 ReadIntFromReg(QSettings &key, const QString &name, qint32 defaultValue);
bool ReadBoolFromReg(QSettings &key, const QString &name, bool defaultValue);
QString ReadStringFromReg(QSettings &key, const QString &name, const QString &defaultValue);

// The store of one user. Every Get/Set opens the file by itself and closes it again, so that
// values written by a dialog are seen at once by everybody else.
class TQamSettings {
public:
    // The store of the current user.
    TQamSettings();
    // A store in another file (tests, tools).
    explicit TQamSettings(const QString &fileName);

    static QString DefaultFileName();
    const QString &FileName() const { return fFileName; }

    // True when the store exists and can be read.
    bool Exists() const;
    // The store opened for reading without creating it; nullptr when it cannot be opened.
    std::unique_ptr<QSettings> OpenForRead() const;
    // The store opened for writing, created when missing; nullptr when it cannot be written.
    std::unique_ptr<QSettings> OpenForWrite() const;

    // A missing store gives the default; a value of another type raises EQamError. A page whose value
    // (stored or default) is a path comes with its base address in front (HomePage: WebAddress + "/").
    qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const;
    bool GetFromConfigBool(const QString &name, bool defaultValue) const;
    QString GetFromConfigString(const QString &name, const QString &defaultValue) const;
    // The same with the default of the table (the name must be tabled with a default).
    qint32 GetInt(const QString &name) const;
    bool GetBool(const QString &name) const;
    QString GetString(const QString &name) const;

    // Creates the store when missing; a store that cannot be written drops the value silently.
    void SetToConfigInt(const QString &name, qint32 value) const;
    void SetToConfigBool(const QString &name, bool value) const;
    void SetToConfigString(const QString &name, const QString &value) const;

private:
    void Write(const QString &name, const QVariant &value) const;

    QString fFileName;
};

// Writers of several values at once use these on a store opened with OpenForWrite, so that the
// types on disk are those that the read routines expect.
void WriteIntToReg(QSettings &key, const QString &name, qint32 value);
void WriteBoolToReg(QSettings &key, const QString &name, bool value);
void WriteStringToReg(QSettings &key, const QString &name, const QString &value);

// The autostart entry: an XDG autostart file that starts the program in the tray at login.
namespace QamAutostart {
// $XDG_CONFIG_HOME/autostart/zorvek.desktop
QString FileName();
// The command the entry should hold for this program: its path quoted, then " /min".
QString CommandFor(const QString &programFile);
// The command the entry holds; empty when there is none.
QString Command(const QString &fileName = FileName());
// Writes the entry with the command; false when the file cannot be written.
bool Write(const QString &command, const QString &fileName = FileName());
// Removes the entry; true when it is gone afterwards.
bool Remove(const QString &fileName = FileName());
} // namespace QamAutostart
