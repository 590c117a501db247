// SQLite access for the server: statements, connections, the pool and transactions.
#include "service/Store.h"

#include <QByteArray>

#include <sys/stat.h>

namespace zorvek::service {

namespace {

constexpr int busyTimeoutMs = 10000;

[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
    throw TStoreError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

std::string describe(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

bool isPostgresUrl(const QString &url) {
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}

bool isStoreUrl(const QString &url) {
    return isPostgresUrl(url) || (url.startsWith(QLatin1String("sqlite:")) && url.size() > 7);
}

TStatement::TStatement(sqlite3_stmt *statement, bool owned) : fStatement(statement), fOwned(owned) {}

TStatement::TStatement(TStatement &&other) noexcept : fStatement(other.fStatement), fOwned(other.fOwned) {
    other.fStatement = nullptr;
}

TStatement::~TStatement() {
    if (!fStatement)
        return;
    if (fOwned) {
        sqlite3_finalize(fStatement);
    } else {
        sqlite3_reset(fStatement);
        sqlite3_clear_bindings(fStatement);
    }
}

void TStatement::check(int rc) const {
    if (rc != SQLITE_OK)
        fail(sqlite3_db_handle(fStatement), "bind");
}

TStatement &TStatement::bind(int index, qint64 value) {
    check(sqlite3_bind_int64(fStatement, index, value));
    return *this;
}

TStatement &TStatement::bind(int index, double value) {
    check(sqlite3_bind_double(fStatement, index, value));
    return *this;
}

TStatement &TStatement::bind(int index, const QString &value) {
    check(sqlite3_bind_text16(fStatement, index, value.utf16(), int(value.size() * sizeof(char16_t)),
                              SQLITE_TRANSIENT));
    return *this;
}

TStatement &TStatement::bindNull(int index) {
    check(sqlite3_bind_null(fStatement, index));
    return *this;
}

TStatement &TStatement::bind(const char *name, qint64 value) {
    if (const int index = sqlite3_bind_parameter_index(fStatement, name))
        bind(index, value);
    return *this;
}

TStatement &TStatement::bind(const char *name, const QString &value) {
    if (const int index = sqlite3_bind_parameter_index(fStatement, name))
        bind(index, value);
    return *this;
}

int TStatement::parameterCount() const {
    return sqlite3_bind_parameter_count(fStatement);
}

bool TStatement::next() {
    const int rc = sqlite3_step(fStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(sqlite3_db_handle(fStatement), std::string("step \"") + sqlite3_sql(fStatement) + "\"");
}

void TStatement::run() {
    while (next()) {
    }
}

bool TStatement::isNull(int column) const {
    return sqlite3_column_type(fStatement, column) == SQLITE_NULL;
}

qint64 TStatement::int64(int column) const {
    return sqlite3_column_int64(fStatement, column);
}

double TStatement::real(int column) const {
    return sqlite3_column_double(fStatement, column);
}

QString TStatement::text(int column) const {
    const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(fStatement, column));
    const int bytes = sqlite3_column_bytes16(fStatement, column);
    return data ? QString(reinterpret_cast<const QChar *>(data), bytes / int(sizeof(char16_t))) : QString();
}

int TStatement::type(int column) const {
    return sqlite3_column_type(fStatement, column);
}

TConnection::TConnection(const QString &path) {
    const QByteArray file = path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &fDb, flags, nullptr) != SQLITE_OK) {
        const std::string message = fDb ? sqlite3_errmsg(fDb) : "out of memory";
        sqlite3_close(fDb);
        fDb = nullptr;
        throw TStoreError("cannot open " + file.toStdString() + ": " + message);
    }
    sqlite3_busy_timeout(fDb, busyTimeoutMs);
    // WAL lets readers run beside the one writer; NORMAL syncs at checkpoints, never corrupts.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=OFF");
}

TConnection::~TConnection() {
    for (auto &[sql, statement] : fCache)
        sqlite3_finalize(statement);
    sqlite3_close(fDb);
}

TStatement TConnection::prepare(const std::string &sql, bool once) {
    if (!once) {
        if (const auto it = fCache.find(sql); it != fCache.end())
            return TStatement(it->second, false);
    }
    sqlite3_stmt *statement = nullptr;
    const unsigned flags = once ? 0 : SQLITE_PREPARE_PERSISTENT;
    if (sqlite3_prepare_v3(fDb, sql.c_str(), int(sql.size()), flags, &statement, nullptr) != SQLITE_OK)
        fail(fDb, "prepare \"" + sql + "\"");
    if (once)
        return TStatement(statement, true);
    fCache.emplace(sql, statement);
    return TStatement(statement, false);
}

void TConnection::exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(fDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw TStoreError(std::string(sql) + ": " + message);
    }
}

qint64 TConnection::lastInsertId() const {
    return sqlite3_last_insert_rowid(fDb);
}

void TWriteQueue::lock() {
    std::unique_lock guard(fLock);
    if (!fHeld && fWaiting.empty()) {
        fHeld = true;
        return;
    }
    std::condition_variable turn;
    fWaiting.push_back(&turn);
    turn.wait(guard, [&] { return !fHeld && fWaiting.front() == &turn; });
    fWaiting.pop_front();
    fHeld = true;
}

void TWriteQueue::unlock() {
    std::lock_guard guard(fLock);
    fHeld = false;
    if (!fWaiting.empty())
        fWaiting.front()->notify_one();
}

TConnectionLease::TConnectionLease(TStore &store, std::unique_ptr<TConnection> connection)
    : fStore(&store), fConnection(std::move(connection)) {}

TConnectionLease::~TConnectionLease() {
    if (fConnection)
        fStore->release(std::move(fConnection));
}

TStore::TStore(const QString &path) : fPath(path) {
    // Opening the first connection creates the file and switches it to WAL.
    fIdle.push_back(std::make_unique<TConnection>(path));
    // The store holds password hashes: readable by the server's user only. New files get that from
    // the server's umask; a store made before (or by another program) is tightened here.
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((path + QLatin1String(suffix)).toLocal8Bit().constData(), S_IRUSR | S_IWUSR);
}

TConnectionLease TStore::acquire() {
    {
        std::lock_guard lock(fPoolLock);
        if (!fIdle.empty()) {
            auto connection = std::move(fIdle.back());
            fIdle.pop_back();
            return TConnectionLease(*this, std::move(connection));
        }
    }
    return TConnectionLease(*this, std::make_unique<TConnection>(fPath));
}

struct TStore::TWriter {
    explicit TWriter(const TWork &task) : work(task) {}
    const TWork &work;
    std::exception_ptr error;
    bool done = false;            // its group was written (or failed)
    std::condition_variable turn; // wakes it when done, or when it is to lead the next group
};

void TStore::write(TConnection &connection, const TWork &work) {
    TWriter me(work);
    std::unique_lock lock(fGroupLock);
    fQueued.push_back(&me);
    me.turn.wait(lock, [&] { return me.done || (!fLeading && fQueued.front() == &me); });
    if (!me.done) {
        // The writers queued so far are this group; those arriving while it is written, the next.
        fLeading = true;
        const std::vector<TWriter *> group(fQueued.begin(), fQueued.end());
        fQueued.clear();
        lock.unlock();
        runGroup(connection, group);
        lock.lock();
        for (TWriter *writer : group) {
            writer->done = true;
            writer->turn.notify_one();
        }
        fLeading = false;
        if (!fQueued.empty())
            fQueued.front()->turn.notify_one();
    }
    lock.unlock();
    if (me.error)
        std::rethrow_exception(me.error);
}

void TStore::runGroup(TConnection &db, const std::vector<TWriter *> &group) {
    const std::lock_guard writing(fWriteLock);
    size_t first = 0; // the first member in the open transaction
    // The open transaction is lost: its members that had succeeded learn that nothing of theirs
    // was kept.
    auto abandon = [&](size_t end, const std::string &why) {
        for (size_t i = first; i < end; ++i) {
            if (!group[i]->error)
                group[i]->error = std::make_exception_ptr(TCommitError(why));
        }
        if (!sqlite3_get_autocommit(db.handle()))
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    };
    // A transaction for the members from `from` on; when none can begin, they all fail.
    auto begin = [&](size_t from) {
        first = from;
        try {
            db.prepare("BEGIN IMMEDIATE").run();
            return true;
        } catch (const TStoreError &) {
            for (size_t i = from; i < group.size(); ++i)
                group[i]->error = std::current_exception();
            return false;
        }
    };
    if (!begin(0))
        return;
    for (size_t i = 0; i < group.size(); ++i) {
        try {
            db.prepare("SAVEPOINT member").run();
            group[i]->work(db);
            db.prepare("RELEASE member").run();
            continue;
        } catch (...) {
            group[i]->error = std::current_exception();
        }
        // Its own changes go; some failures (a full disk) make SQLite roll back the whole
        // transaction, and then the members before it lost theirs too.
        try {
            if (!sqlite3_get_autocommit(db.handle())) {
                db.prepare("ROLLBACK TO member").run();
                db.prepare("RELEASE member").run();
                continue;
            }
        } catch (const TStoreError &) {
        }
        abandon(i, "rolled back with another command's failure: " + describe(group[i]->error));
        if (!begin(i + 1))
            return;
    }
    try {
        db.prepare("COMMIT").run();
    } catch (const TStoreError &error) {
        abandon(group.size(), error.what());
    }
}

void TStore::release(std::unique_ptr<TConnection> connection) {
    // A connection left inside a transaction by an error must not serve the next command.
    if (!sqlite3_get_autocommit(connection->handle()))
        return;
    std::lock_guard lock(fPoolLock);
    fIdle.push_back(std::move(connection));
}

TTransaction::TTransaction(TStore &store, TConnection &connection, TKind kind)
    : fConnection(connection), fKind(kind) {
    if (kind == TKind::Write) {
        fLock = std::unique_lock(store.writeLock());
        fConnection.exec("BEGIN IMMEDIATE");
    } else {
        fConnection.exec("BEGIN");
    }
    fOpen = true;
}

TTransaction::~TTransaction() {
    if (fOpen)
        sqlite3_exec(fConnection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TTransaction::commit() {
    fConnection.exec("COMMIT");
    fOpen = false;
}

} // namespace zorvek::service
