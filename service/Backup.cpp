// The copy runs SQLite's backup API in a single step: one read transaction over every page, so the
// copy is the store as one commit left it, while the server's writers go on in WAL mode (a
// step-by-step copy would restart at every write of another process and might never end under
// load). It is written beside the target, checked, and renamed over it only when whole.
#include "service/Backup.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace zorvek::service {

namespace {

using TDatabase = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

TDatabase open(const QString &path, int flags) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    return TDatabase(db, &sqlite3_close);
}

QString errorOf(sqlite3 *db) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

// The single text row of a statement without parameters, or the error.
QString singleText(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return errorOf(db);
    QString text = sqlite3_step(statement) == SQLITE_ROW
                       ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
                       : errorOf(db);
    sqlite3_finalize(statement);
    return text;
}

} // namespace

QString backupStore(const QString &storePath, const QString &target) {
    if (!QFile::exists(storePath))
        return QStringLiteral("no store at %1").arg(storePath);
    // Read-write without create: a reader of a WAL store needs its shared-memory index.
    const TDatabase source = open(storePath, SQLITE_OPEN_READWRITE);
    if (!source || sqlite3_errcode(source.get()) != SQLITE_OK)
        return QStringLiteral("cannot open %1: %2").arg(storePath, errorOf(source.get()));
    sqlite3_busy_timeout(source.get(), 10000);

    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QString failure;
    {
        const TDatabase copy = open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!copy || sqlite3_errcode(copy.get()) != SQLITE_OK)
            return QStringLiteral("cannot create %1: %2").arg(part, errorOf(copy.get()));
        sqlite3_backup *backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
        if (!backup)
            return QStringLiteral("cannot copy the store: %1").arg(errorOf(copy.get()));
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            sqlite3_sleep(100);
        }
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            failure = QStringLiteral("cannot copy the store: %1").arg(QString::fromUtf8(sqlite3_errstr(rc)));
        // The copied header names WAL mode: the copy becomes a single file.
        else if (const QString mode = singleText(copy.get(), "PRAGMA journal_mode=DELETE"); mode != "delete")
            failure = QStringLiteral("cannot leave WAL mode in the copy: %1").arg(mode);
        else if (const QString check = singleText(copy.get(), "PRAGMA integrity_check"); check != "ok")
            failure = QStringLiteral("the copy fails its integrity check: %1").arg(check);
    }
    if (failure.isEmpty() && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()))
        failure = QStringLiteral("cannot rename %1 to %2").arg(part, target);
    if (!failure.isEmpty())
        QFile::remove(part);
    return failure;
}

} // namespace zorvek::service
