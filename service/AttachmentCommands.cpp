// Attachments of projects and notes. A web-stored file lies in the data folder under
// attachments/<md5>/<pfile>: md5 is 128 random bits (the download needs no credentials, so the
// address must not be guessable) and pfile a URL-safe form of the file's name. An FTP-stored
// file lies on the account's own server; the server only records its name there. The web-stored
// files of an account's users count against the account's quota (p_zalaczniki).
#include "service/Commands.h"
#include "service/Dispatcher.h"
#include "service/Logging.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace zorvek::service {

namespace {

constexpr qint64 maxWebFileSize = 8388608; // what the client sends inside a command
const QString ftpType = QStringLiteral("ftp");
const QString webType = QStringLiteral("www");

QString storeFolder(const QString &dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("attachments"));
}

bool isStoreKey(const QString &md5) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(md5).hasMatch();
}

bool isStoreName(const QString &pfile) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,199}$"));
    return pattern.match(pfile).hasMatch();
}

// The file's name as it can stand in a URL path unencoded: Polish letters without their marks,
// anything else outside letters, digits, "." "-" "_" as "_", no leading dot, at most 200 characters
// with the extension kept.
QString storeName(const QString &fileName) {
    static const QString from = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString to = QStringLiteral("acelnoszzACELNOSZZ");
    // The client writes a quote and line breaks of the name as %22, %0D and %0A (as browsers do).
    QString name = QString(fileName)
                       .replace(QStringLiteral("%22"), QStringLiteral("\""))
                       .replace(QStringLiteral("%0D"), QStringLiteral(" "))
                       .replace(QStringLiteral("%0A"), QStringLiteral(" "))
                       .section(QLatin1Char('/'), -1)
                       .section(QLatin1Char('\\'), -1);
    QString safe;
    for (const QChar c : name) {
        const qsizetype polish = from.indexOf(c);
        if (polish >= 0)
            safe += to.at(polish);
        else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                 c == u'-' || c == u'_')
            safe += c;
        else
            safe += u'_';
    }
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    if (safe.size() > 200) {
        const qsizetype dot = safe.lastIndexOf(u'.');
        const QString extension = dot > 0 && safe.size() - dot <= 20 ? safe.mid(dot) : QString();
        safe = safe.left(200 - extension.size()) + extension;
    }
    return safe.isEmpty() ? QStringLiteral("plik") : safe;
}

QString randomKey() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// Bytes of web-stored files of the user's account, and what the account may hold.
qint64 usedWebBytes(TCommandContext &ctx) {
    TStatement sum = ctx.db.prepare("SELECT COALESCE(SUM(pwielkosc), 0) FROM zv_zalaczniki"
                                    " WHERE owner_group = ? AND (ptype IS NULL OR ptype <> 'ftp')");
    sum.bind(1, ctx.me().group);
    return sum.next() ? sum.int64(0) : 0;
}

qint64 quotaBytes(TCommandContext &ctx) {
    const auto owner = TRecords(ctx.db).read(table("zv_users"), ctx.me().group);
    return owner ? owner->intValue(table("zv_users"), "p_zalaczniki") : 0;
}

QString sizeText(qint64 size) {
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size < 1048576)
        return QString::number(double(size) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    return QString::number(double(size) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

// Writes the file under a new key; the name appears only once the file is whole.
void storeWebFile(const QString &dataDir, const TUploadedFile &file, QString &md5, QString &pfile) {
    md5 = randomKey();
    pfile = storeName(file.fileName);
    const QString folder = QDir(storeFolder(dataDir)).filePath(md5);
    QSaveFile out(QDir(folder).filePath(pfile));
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size() ||
        !out.commit()) {
        qCWarning(lcService) << "attachment not stored:" << out.errorString();
        QDir(folder).removeRecursively();
        throw TCommandError(result::transferFailed,
                            QStringLiteral("Serwer nie mógł zapisać przesłanego pliku. Spróbuj ponownie później."));
    }
}

void removeWebFile(const QString &dataDir, const QString &md5, const QString &pfile) {
    if (dataDir.isEmpty() || !isStoreKey(md5) || !isStoreName(pfile))
        return;
    QDir(QDir(storeFolder(dataDir)).filePath(md5)).removeRecursively();
}

// The owner of a new attachment, checked: a project the user sees or a note of his account.
void checkOwner(TCommandContext &ctx, qint64 projectId, qint64 noteId) {
    if (projectId < 0 || noteId < 0 || (projectId == 0 && noteId == 0))
        throw TCommandError(result::formInvalid);
    if (projectId > 0) {
        requireRow(ctx, table("zv_projekty"), projectId);
        if (!ctx.access.seesProject(projectId, ctx.me()))
            throw TCommandError(result::noRight);
    }
    if (noteId > 0 && requireRow(ctx, table("zv_notatki"), noteId).ownerGroup != ctx.me().group)
        throw TCommandError(result::noRight);
}

} // namespace

int commandAddAttachment(TCommandContext &ctx) {
    const TTableDef &t = table("zv_zalaczniki");
    TChanges changes = changesFromParams(t, ctx.params, {"pnazwa", "puwagi", "pppokazzlec"});
    const auto column = [&t](const char *name) { return t.columnIndex(QLatin1String(name)); };

    // The file: on the account's FTP server, in this request, or none (an edit of the fields).
    const TUploadedFile *upload = nullptr;
    for (const TUploadedFile &file : ctx.params.files())
        if (file.name == QLatin1String("file"))
            upload = &file;
    const QString ftpFile = ctx.params.value(QStringLiteral("ftpfile"));
    QString md5, pfile;
    if (!ftpFile.isEmpty()) {
        // A name inside the account's folder: the clients download and delete it from there.
        if (ftpFile.contains(u'/') || ftpFile.contains(u'\\') || ftpFile == QLatin1String("..") ||
            ftpFile == QLatin1String("."))
            return result::formInvalid;
        const auto size = parseInteger(ctx.params.value(QStringLiteral("ftpfilesize")));
        changes.emplace_back(column("ptype"), ftpType);
        changes.emplace_back(column("ppath"), ftpFile);
        changes.emplace_back(column("md5"), QString());
        changes.emplace_back(column("pfile"), QString());
        changes.emplace_back(column("pwielkosc"), std::max<qint64>(size.value_or(0), 0));
        changes.emplace_back(column("mod_time"), ctx.now);
    } else if (upload) {
        const qint64 size = upload->content.size();
        if (size > maxWebFileSize)
            throw TCommandError(result::transferFailed,
                                QStringLiteral("Przesyłany plik jest zbyt duży. Maksymalny rozmiar pliku wynosi: ") +
                                    sizeText(maxWebFileSize) + QLatin1Char('.'));
        const qint64 quota = quotaBytes(ctx);
        const qint64 used = usedWebBytes(ctx);
        if (used + size > quota)
            throw TCommandError(result::transferFailed,
                                QStringLiteral("Brak miejsca na załączniki. Limit konta wynosi %1, zajęte jest %2, "
                                               "a przesyłany plik zajmuje %3.")
                                    .arg(sizeText(quota), sizeText(used), sizeText(size)));
        storeWebFile(ctx.config.dataDir, *upload, md5, pfile);
        changes.emplace_back(column("ptype"), webType);
        changes.emplace_back(column("ppath"), QString());
        changes.emplace_back(column("md5"), md5);
        changes.emplace_back(column("pfile"), pfile);
        changes.emplace_back(column("pwielkosc"), size);
        changes.emplace_back(column("mod_time"), ctx.now);
    }

    try {
        const auto id = ctx.params.rowId();
        if (id && *id < 0)
            return result::notFound;
        if (!id) {
            if (ftpFile.isEmpty() && !upload)
                return result::formInvalid; // a new attachment needs its file
            const qint64 projectId = parseInteger(ctx.params.value(QStringLiteral("projectid"), QStringLiteral("0"))).value_or(-1);
            const qint64 noteId = parseInteger(ctx.params.value(QStringLiteral("noteid"), QStringLiteral("0"))).value_or(-1);
            checkOwner(ctx, projectId, noteId);
            TRow fresh = TRecords::blankRow(t);
            fresh.set(t, "idu", ctx.me().id);
            if (projectId > 0)
                fresh.set(t, "id_projekt", projectId);
            if (noteId > 0)
                fresh.set(t, "id_notatki", noteId);
            applyChanges(fresh, t, changes);
            return insertOwned(ctx, t, std::move(fresh));
        }
        const TRow row = requireRow(ctx, t, *id);
        if (!ctx.access.isVisible(t, *id, ctx.me()))
            return result::noRight;
        const int code = updateRecorded(ctx, t, row, *id, changes);
        // A new file replaces the one stored before.
        if (!ftpFile.isEmpty() || upload)
            removeWebFile(ctx.config.dataDir, row.textValue(t, "md5"), row.textValue(t, "pfile"));
        return code;
    } catch (...) {
        removeWebFile(ctx.config.dataDir, md5, pfile); // a refused command keeps no file
        throw;
    }
}

int commandDelAttachment(TCommandContext &ctx) {
    const TTableDef &t = table("zv_zalaczniki");
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    if (!ctx.access.isVisible(t, id, ctx.me()))
        return result::noRight;
    removeRecorded(ctx, t, row, id);
    if (row.textValue(t, "ptype") != ftpType)
        removeWebFile(ctx.config.dataDir, row.textValue(t, "md5"), row.textValue(t, "pfile"));
    return result::success;
}

TPage attachmentDownload(const QString &dataDir, const QString &path) {
    // "/download/<md5>/<pfile>", both parts exactly of the store's forms: no other file is reachable.
    // The key is what keeps the file private, so the log shows only the name.
    const QStringList parts = path.split(u'/');
    TPage page{404, "text/plain; charset=utf-8", "Nie znaleziono pliku.\n",
               QStringLiteral("/download/.../") + parts.constLast()};
    if (parts.size() != 4 || !parts.at(0).isEmpty() || parts.at(1) != QLatin1String("download") ||
        !isStoreKey(parts.at(2)) || !isStoreName(parts.at(3)) || dataDir.isEmpty())
        return page;
    QFile file(QDir(QDir(storeFolder(dataDir)).filePath(parts.at(2))).filePath(parts.at(3)));
    if (!file.open(QIODevice::ReadOnly))
        return page;
    page.status = 200;
    page.contentType =
        QMimeDatabase().mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension).name().toUtf8();
    page.body = file.readAll();
    return page;
}

} // namespace zorvek::service
