// SQLite access for the server: statements, connections, the pool and transactions.
#include "service/Store.h"

#include "service/Logging.h"
#include "service/Metrics.h"
#include "service/PgStore.h"

#include <QByteArray>

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

namespace zorvek::service {

namespace {

constexpr int busyTimeoutMs = 10000;
constexpr int checkpointFrames = 1000; // the log's length (pages) that calls for a checkpoint, as SQLite's
constexpr int checkpointFramesAtMost = 10000;                    // about 40 MB of log
constexpr auto checkpointPause = std::chrono::milliseconds(100); // at least between two checkpoints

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

namespace {

class TSqliteStatement final : public TStatementImpl {
public:
    explicit TSqliteStatement(sqlite3_stmt *statement) : fStatement(statement) {}
    ~TSqliteStatement() override { sqlite3_finalize(fStatement); }

    void bindInt(int index, qint64 value) override { check(sqlite3_bind_int64(fStatement, index, value)); }
    void bindReal(int index, double value) override { check(sqlite3_bind_double(fStatement, index, value)); }
    void bindText(int index, const QString &value) override {
        check(sqlite3_bind_text16(fStatement, index, value.utf16(), int(value.size() * sizeof(char16_t)),
                                  SQLITE_TRANSIENT));
    }
    void bindNull(int index) override { check(sqlite3_bind_null(fStatement, index)); }
    int parameterIndex(const char *name) const override {
        return sqlite3_bind_parameter_index(fStatement, name);
    }
    int parameterCount() const override { return sqlite3_bind_parameter_count(fStatement); }

    bool next() override {
        const int rc = sqlite3_step(fStatement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(sqlite3_db_handle(fStatement), std::string("step \"") + sqlite3_sql(fStatement) + "\"");
    }

    qint64 int64(int column) const override { return sqlite3_column_int64(fStatement, column); }
    double real(int column) const override { return sqlite3_column_double(fStatement, column); }
    QString text(int column) const override {
        const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(fStatement, column));
        const int bytes = sqlite3_column_bytes16(fStatement, column);
        return data ? QString(reinterpret_cast<const QChar *>(data), bytes / int(sizeof(char16_t)))
                    : QString();
    }
    TValueType type(int column) const override {
        switch (sqlite3_column_type(fStatement, column)) {
        case SQLITE_INTEGER:
            return TValueType::Integer;
        case SQLITE_FLOAT:
            return TValueType::Real;
        case SQLITE_NULL:
            return TValueType::Null;
        default:
            return TValueType::Text;
        }
    }
    void reset() override {
        sqlite3_reset(fStatement);
        sqlite3_clear_bindings(fStatement);
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            fail(sqlite3_db_handle(fStatement), "bind");
    }
    sqlite3_stmt *fStatement;
};

class TSqliteConnection final : public TConnection {
public:
    // walLong: told after a commit that left checkpointFrames or more in the write-ahead log.
    TSqliteConnection(const QString &path, std::function<void()> walLong) : fWalLong(std::move(walLong)) {
        const QByteArray file = path.toUtf8();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(file.constData(), &fDb, flags, nullptr) != SQLITE_OK) {
            const std::string message = fDb ? sqlite3_errmsg(fDb) : "out of memory";
            sqlite3_close(fDb);
            throw TStoreError("cannot open " + file.toStdString() + ": " + message);
        }
        sqlite3_busy_timeout(fDb, busyTimeoutMs);
        // WAL lets readers run beside the one writer; NORMAL syncs at checkpoints, never corrupts.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=OFF");
        // A group's savepoints journal the pages its members change: in memory, not in a temporary
        // file opened (and written) for every group whose journal passes a few pages.
        exec("PRAGMA temp_store=MEMORY");
        // No checkpoint inside a commit: its syncs of the files would hold up every writer queued
        // behind it. The store's checkpointer copies the log into the file beside them (TStore).
        sqlite3_wal_hook(fDb, &TSqliteConnection::committed, this);
    }
    ~TSqliteConnection() override {
        clearCache(); // the statements go before the connection
        sqlite3_close(fDb);
    }

    TStoreKind kind() const override { return TStoreKind::Sqlite; }
    // Prepared and kept: the group writer runs the same few texts for every group.
    void exec(const char *sql) override {
        prepare(sql).run();
        if (std::strcmp(sql, "COMMIT") == 0 || std::strcmp(sql, "ROLLBACK") == 0)
            fLockTimer.released();
    }
    qint64 changes() const override { return sqlite3_changes64(fDb); }
    bool inTransaction() const override { return !sqlite3_get_autocommit(fDb); }
    void beginRead() override { prepare("BEGIN").run(); }
    void beginWrite() override {
        fLockTimer.asked();
        prepare("BEGIN IMMEDIATE").run();
        fLockTimer.acquired();
    }

protected:
    std::unique_ptr<TStatementImpl> compile(const std::string &sql, bool once) override {
        sqlite3_stmt *statement = nullptr;
        const unsigned flags = once ? 0 : SQLITE_PREPARE_PERSISTENT;
        if (sqlite3_prepare_v3(fDb, sql.c_str(), int(sql.size()), flags, &statement, nullptr) != SQLITE_OK)
            fail(fDb, "prepare \"" + sql + "\"");
        return std::make_unique<TSqliteStatement>(statement);
    }

private:
    static int committed(void *connection, sqlite3 *db, const char *name, int frames) {
        auto *self = static_cast<TSqliteConnection *>(connection);
        // Under a steady stream of commits the checkpointer never finds the log all copied, and
        // the log starts over only once it was: at this length the commit that reaches it
        // checkpoints itself, as SQLite would, and the writers wait for that one.
        if (frames >= checkpointFramesAtMost)
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        else if (frames >= checkpointFrames && self->fWalLong)
            self->fWalLong();
        return SQLITE_OK;
    }

    sqlite3 *fDb = nullptr;
    std::function<void()> fWalLong;
    TLockTimer fLockTimer; // the writing transaction's wait for the file's write lock and its hold
};

} // namespace

TStatement::TStatement(TStatementImpl *statement, bool owned) : fStatement(statement), fOwned(owned) {}

TStatement::TStatement(TStatement &&other) noexcept : fStatement(other.fStatement), fOwned(other.fOwned) {
    other.fStatement = nullptr;
}

TStatement::~TStatement() {
    if (!fStatement)
        return;
    if (fOwned)
        delete fStatement;
    else
        fStatement->reset();
}

TStatement &TStatement::bind(int index, qint64 value) {
    fStatement->bindInt(index, value);
    return *this;
}

TStatement &TStatement::bind(int index, double value) {
    fStatement->bindReal(index, value);
    return *this;
}

TStatement &TStatement::bind(int index, const QString &value) {
    fStatement->bindText(index, value);
    return *this;
}

TStatement &TStatement::bindNull(int index) {
    fStatement->bindNull(index);
    return *this;
}

TStatement &TStatement::bind(const char *name, qint64 value) {
    if (const int index = fStatement->parameterIndex(name))
        bind(index, value);
    return *this;
}

TStatement &TStatement::bind(const char *name, const QString &value) {
    if (const int index = fStatement->parameterIndex(name))
        bind(index, value);
    return *this;
}

int TStatement::parameterCount() const {
    return fStatement->parameterCount();
}

bool TStatement::next() {
    return fStatement->next();
}

void TStatement::run() {
    while (next()) {
    }
}

void TStatement::runLater() {
    fStatement->runLater();
}

bool TStatement::isNull(int column) const {
    return fStatement->type(column) == TValueType::Null;
}

qint64 TStatement::int64(int column) const {
    return fStatement->int64(column);
}

double TStatement::real(int column) const {
    return fStatement->real(column);
}

QString TStatement::text(int column) const {
    return fStatement->text(column);
}

TValueType TStatement::type(int column) const {
    return fStatement->type(column);
}

TStatement TConnection::prepare(const std::string &sql, bool once) {
    if (once)
        return TStatement(compile(sql, true).release(), true);
    auto &cached = fCache[sql];
    if (!cached) {
        try {
            cached = compile(sql, false);
        } catch (...) {
            fCache.erase(sql);
            throw;
        }
    }
    return TStatement(cached.get(), false);
}

void TConnection::rollbackQuietly() noexcept {
    try {
        if (inTransaction())
            exec("ROLLBACK");
    } catch (const std::exception &) {
    }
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

TStore::TStore(const QString &location) {
    if (isPostgresUrl(location)) {
        fKind = TStoreKind::Postgres;
        fPath = location;
        fIdle.push_back(open());
        return;
    }
    fPath = location.startsWith(QLatin1String("sqlite:")) ? location.mid(7) : location;
    // Opening the first connection creates the file and switches it to WAL.
    fIdle.push_back(open());
    // The store holds password hashes: readable by the server's user only. New files get that from
    // the server's umask; a store made before (or by another program) is tightened here.
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((fPath + QLatin1String(suffix)).toLocal8Bit().constData(), S_IRUSR | S_IWUSR);
}

TStore::~TStore() {
    {
        std::lock_guard lock(fCheckpointLock);
        fClosing = true;
        fCheckpointWanted.notify_one();
    }
    if (fCheckpointer.joinable())
        fCheckpointer.join();
}

std::unique_ptr<TConnection> TStore::open() {
    // No memory statistics: they put every allocation of SQLite, on any connection, behind one
    // process-wide mutex. Possible only before SQLite initialises itself (its first open).
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    if (fKind == TStoreKind::Postgres)
        return openPgConnection(fPath);
    return std::make_unique<TSqliteConnection>(fPath, [this] { checkpointSoon(); });
}

void TStore::checkpointSoon() {
    std::lock_guard lock(fCheckpointLock);
    if (fCheckpointDue)
        return;
    fCheckpointDue = true;
    if (!fCheckpointer.joinable())
        fCheckpointer = std::thread([this] { checkpoints(); });
    fCheckpointWanted.notify_one();
}

void TStore::checkpoints() {
    std::unique_ptr<TConnection> connection;
    std::unique_lock lock(fCheckpointLock);
    for (;;) {
        fCheckpointWanted.wait(lock, [this] { return fCheckpointDue || fClosing; });
        if (fClosing)
            return;
        fCheckpointDue = false; // commits from now on ask again
        lock.unlock();
        try {
            if (!connection)
                connection = open();
            // As much as the readers' snapshots allow, without waiting for them or for the writers.
            connection->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception &error) {
            qCWarning(lcService).noquote() << "checkpoint failed:" << error.what();
            connection.reset();
        }
        lock.lock();
        // A log that stays long (a reader keeps an old snapshot) is not copied without a break.
        if (fCheckpointWanted.wait_for(lock, checkpointPause, [this] { return fClosing; }))
            return;
    }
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
    return TConnectionLease(*this, open());
}

struct TStore::TWriter {
    explicit TWriter(const TWork *task) : work(task) {}
    const TWork *work;
    std::exception_ptr error;
    bool done = false;            // its group was written (or failed)
    std::condition_variable turn; // wakes it when done, or when it is to lead the next group
};

// A writer nobody waits for (writeAsideDetached): its group's leader tells it the outcome.
struct TStore::TDetachedWriter : TWriter {
    TDetachedWriter(TWork task, TFinished then)
        : TWriter(nullptr), owned(std::move(task)), finished(std::move(then)) {
        work = &owned;
    }
    TWork owned;
    TFinished finished;
};

void TStore::write(TConnection &connection, const TWork &work) {
    TWriter me(&work);
    std::unique_lock lock(fGroupLock);
    fQueued.push_back(&me);
    me.turn.wait(lock, [&] { return me.done || (!fLeading && fQueued.front() == &me); });
    if (!me.done)
        lead(lock, &connection);
    lock.unlock();
    if (me.error)
        std::rethrow_exception(me.error);
}

void TStore::writeAsideDetached(TWork work, TFinished finished) {
    if (fKind == TStoreKind::Postgres) {
        std::exception_ptr error;
        try {
            TConnectionLease db = acquire();
            writeAside(*db, work);
        } catch (...) {
            error = std::current_exception();
        }
        return finished(error);
    }
    std::unique_lock lock(fGroupLock);
    fDetached.push_back(std::make_unique<TDetachedWriter>(std::move(work), std::move(finished)));
    // The group being written, or the writer first in line for the next one, takes it along.
    if (fLeading || !fQueued.empty())
        return;
    lead(lock, nullptr);
}

void TStore::lead(std::unique_lock<std::mutex> &lock, TConnection *connection) {
    fLeading = true;
    for (;;) {
        // The writers queued so far are this group; those arriving while it is written, the next.
        std::vector<TWriter *> group(fQueued.begin(), fQueued.end());
        fQueued.clear();
        const size_t waiting = group.size();
        std::vector<std::unique_ptr<TDetachedWriter>> detached = std::move(fDetached);
        fDetached.clear();
        for (const auto &writer : detached)
            group.push_back(writer.get());
        lock.unlock();
        try {
            if (fKind == TStoreKind::Sqlite && (!fWriter || !fWriter->reusable()))
                fWriter = open();
            runGroup(fKind == TStoreKind::Sqlite ? *fWriter : *connection, group);
        } catch (...) { // no connection to write on: the group fails, and the next one tries again
            for (TWriter *writer : group)
                writer->error = std::current_exception();
        }
        for (const auto &writer : detached) {
            try {
                writer->finished(writer->error);
            } catch (...) { // telling of the outcome ends it; the leader goes on
            }
        }
        lock.lock();
        for (size_t i = 0; i < waiting; ++i) {
            group[i]->done = true;
            group[i]->turn.notify_one();
        }
        // Detached writers alone have no thread of their own to lead them.
        if (!fQueued.empty() || fDetached.empty())
            break;
    }
    fLeading = false;
    if (!fQueued.empty())
        fQueued.front()->turn.notify_one();
}

void TStore::writeAside(TConnection &connection, const TWork &work, bool oneStatement) {
    if (fKind != TStoreKind::Postgres)
        return write(connection, work);
    if (oneStatement)
        return work(connection);
    try {
        connection.exec("BEGIN");
        work(connection);
        connection.exec("COMMIT");
    } catch (...) {
        connection.rollbackQuietly();
        throw;
    }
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
        db.rollbackQuietly();
    };
    // A transaction for the members from `from` on; when none can begin, they all fail.
    auto begin = [&](size_t from) {
        first = from;
        try {
            db.beginWrite();
            return true;
        } catch (const TStoreError &) {
            for (size_t i = from; i < group.size(); ++i)
                group[i]->error = std::current_exception();
            return false;
        }
    };
    if (!begin(0))
        return;
    // On PostgreSQL every statement is a round trip while the writers of every process wait, so
    // the group spends as few as it can: a lone member needs no savepoint (its failure rolls back
    // the transaction, which is all its own), and a member that succeeded keeps its savepoint
    // open: the next one nests inside it, ROLLBACK TO names the innermost, and the commit keeps
    // them all.
    const bool savepoints = group.size() > 1;
    for (size_t i = 0; i < group.size(); ++i) {
        try {
            if (savepoints)
                db.exec("SAVEPOINT member");
            (*group[i]->work)(db);
            if (savepoints)
                db.finishDeferred(); // its failure is its own, not the next member's
            continue;
        } catch (...) {
            group[i]->error = std::current_exception();
        }
        if (!savepoints) {
            db.rollbackQuietly();
            return;
        }
        // Its own changes go; some failures (a full disk, a lost connection) end the whole
        // transaction, and then the members before it lost theirs too.
        try {
            if (db.inTransaction()) {
                db.exec("ROLLBACK TO member");
                db.exec("RELEASE member");
                continue;
            }
        } catch (const TStoreError &) {
        }
        abandon(i, "rolled back with another command's failure: " + describe(group[i]->error));
        if (!begin(i + 1))
            return;
    }
    try {
        db.exec("COMMIT");
    } catch (const TStoreError &error) {
        abandon(group.size(), error.what());
    }
}

void TStore::release(std::unique_ptr<TConnection> connection) {
    // A connection left inside a transaction by an error must not serve the next command.
    if (!connection->reusable())
        return;
    std::lock_guard lock(fPoolLock);
    fIdle.push_back(std::move(connection));
}

TTransaction::TTransaction(TStore &store, TConnection &connection, TKind kind)
    : fConnection(connection), fKind(kind) {
    if (kind == TKind::Write) {
        fLock = std::unique_lock(store.writeLock());
        fConnection.beginWrite();
    } else {
        fConnection.beginRead();
    }
    fOpen = true;
}

TTransaction::~TTransaction() {
    if (fOpen)
        fConnection.rollbackQuietly();
}

void TTransaction::commit() {
    fConnection.exec("COMMIT");
    fOpen = false;
}

} // namespace zorvek::service
