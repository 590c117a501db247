// The server's store: one SQLite file in WAL mode or a PostgreSQL database (PgStore.h), a pool
// of connections (one per worker thread at a time), cached prepared statements, and
// transactions. Writers are serialised in-process so that concurrent commands queue instead of
// spinning in SQLite's busy handler (the busy timeout still covers a second process on the same
// file), and the writes of concurrent commands are grouped into one transaction: one hand-over of
// the write lock and one commit for all of them.
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zorvek::service {

// --store's URL: "sqlite:PATH" (the embedded file; no URL means the file in the data folder) or a
// PostgreSQL connection URI ("postgresql://USER@HOST:PORT/DB", also "postgres://").
bool isStoreUrl(const QString &url);
bool isPostgresUrl(const QString &url);

// A failure of the store itself (I/O, corruption, a broken statement): the command is answered
// with a server-error code and the message goes to the log.
class TStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The work of a grouped write was done, but its transaction could not be kept (the commit failed,
// or another member's failure rolled the whole transaction back): nothing of it is in the store.
class TCommitError : public TStoreError {
public:
    using TStoreError::TStoreError;
};

enum class TStoreKind { Sqlite, Postgres };

// What a result column holds in the row at hand.
enum class TValueType { Integer, Real, Text, Null };

// A back-end's prepared statement. Parameters are numbered from 1 in the order of their first
// appearance in the text ("?" each a new one, ":name" once per name), columns from 0.
class TStatementImpl {
public:
    virtual ~TStatementImpl() = default;
    virtual void bindInt(int index, qint64 value) = 0;
    virtual void bindReal(int index, double value) = 0;
    virtual void bindText(int index, const QString &value) = 0;
    virtual void bindNull(int index) = 0;
    virtual int parameterIndex(const char *name) const = 0; // 0 when the text does not use it
    virtual int parameterCount() const = 0;
    virtual bool next() = 0;
    virtual qint64 int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual TValueType type(int column) const = 0;
    virtual void reset() = 0; // ready for the next use: results dropped, parameters unbound
    virtual void runLater() { // see TStatement::runLater
        while (next()) {
        }
    }
};

// One prepared statement in use. Cached statements are reset (not dropped) when it goes.
class TStatement {
public:
    TStatement(TStatementImpl *statement, bool owned);
    TStatement(TStatement &&other) noexcept;
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;
    ~TStatement();

    TStatement &bind(int index, qint64 value);
    TStatement &bind(int index, int value) { return bind(index, qint64(value)); }
    TStatement &bind(int index, double value);
    TStatement &bind(int index, const QString &value);
    TStatement &bindNull(int index);
    // Named parameters (":uid"); a name the statement does not use is skipped.
    TStatement &bind(const char *name, qint64 value);
    TStatement &bind(const char *name, const QString &value);
    int parameterCount() const;

    bool next(); // true while a row is ready
    void run();  // runs to completion, rows ignored
    // For a write whose outcome the caller does not read (no rows, no changes()): on PostgreSQL it
    // goes with the connection's next statement that is waited for (or its commit) in one round
    // trip, and its failure is thrown there. SQLite runs it at once.
    void runLater();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    TValueType type(int column) const;

private:
    TStatementImpl *fStatement;
    bool fOwned; // deleted on destruction (not from the cache)
};

// One session with the store. SQL texts are written for both back-ends: "?" and ":name"
// parameters, ON CONFLICT, RETURNING, COALESCE, COLLATE NOCASE, and id lists passed as one JSON
// array parameter through json_each(...).
class TConnection {
public:
    TConnection() = default;
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;
    virtual ~TConnection() = default;

    virtual TStoreKind kind() const = 0;
    // Fixed SQL texts are prepared once and kept; texts built per call (IN lists) use once=true.
    TStatement prepare(const std::string &sql, bool once = false);
    // Statements without parameters or rows (DDL, transaction control).
    virtual void exec(const char *sql) = 0;
    void exec(const std::string &sql) { exec(sql.c_str()); }
    // Rows changed by the last INSERT, UPDATE or DELETE run on this connection.
    virtual qint64 changes() const = 0;
    virtual bool inTransaction() const = 0;
    // Still usable for the next command (not left in a transaction, not disconnected).
    virtual bool reusable() const { return !inTransaction(); }
    // A transaction that sees the store as of its first read; a writing one also excludes every
    // other writer, of this process and of any other on the same store, until it ends.
    virtual void beginRead() = 0;
    virtual void beginWrite() = 0;
    // Runs what runLater() left waiting, throwing its first failure: where a failure must be told
    // apart from what follows (a member of a grouped write, before the next one's savepoint).
    virtual void finishDeferred() {}
    void rollbackQuietly() noexcept; // whatever is open goes; errors ignored

protected:
    // once: used a single time and dropped (the back-end may skip what pays off only on reuse).
    virtual std::unique_ptr<TStatementImpl> compile(const std::string &sql, bool once) = 0;
    void clearCache() { fCache.clear(); }

private:
    std::unordered_map<std::string, std::unique_ptr<TStatementImpl>> fCache;
};

// The writers' lock: first come, first served. A plain mutex lets a thread that has just
// released it take it again before a woken waiter runs, which under load starves some writers
// for a hundred milliseconds and more.
class TWriteQueue {
public:
    void lock();
    void unlock();

private:
    std::mutex fLock;
    bool fHeld = false;
    std::deque<std::condition_variable *> fWaiting; // in arrival order
};

class TStore;

// A connection borrowed from the pool; it goes back when the lease ends.
class TConnectionLease {
public:
    TConnectionLease(TStore &store, std::unique_ptr<TConnection> connection);
    TConnectionLease(TConnectionLease &&) = default;
    ~TConnectionLease();
    TConnection &operator*() const { return *fConnection; }
    TConnection *operator->() const { return fConnection.get(); }

private:
    TStore *fStore;
    std::unique_ptr<TConnection> fConnection;
};

class TStore {
public:
    using TWork = std::function<void(TConnection &)>;

    // Opens the store: a file path or "sqlite:PATH" (created when needed, in WAL mode), or a
    // PostgreSQL URL. The schema is Schema.h's business.
    explicit TStore(const QString &location);
    ~TStore();
    TStoreKind kind() const { return fKind; }
    TConnectionLease acquire();
    TWriteQueue &writeLock() { return fWriteLock; }
    const QString &path() const { return fPath; } // the file, or the PostgreSQL URL

    // Runs work in a writing transaction, together with the work of the writers that queued
    // meanwhile: the first of them in line leads the group, on its connection on PostgreSQL and
    // on the store's one writing connection on SQLite (the others' work runs there too, so work
    // must use the connection it is given), each member's work in a
    // savepoint of its own, then one commit. Returns once the group was committed, so success
    // means the change is in the store as surely as after a transaction of its own. Throws what
    // work threw (its savepoint rolled back, the others unharmed) or TCommitError.
    void write(TConnection &connection, const TWork &work);
    // Bookkeeping beside the commands (presence, deliveries on their way, acknowledgements): work
    // that draws no change-log number and changes rows only by blind writes or compare-and-set,
    // so no other writer's order or reads can be harmed by it. On PostgreSQL it commits in a
    // transaction of its own on the given connection, outside the writers' lock and group (work
    // that is one statement runs as its own transaction, without BEGIN and COMMIT); on SQLite,
    // whose one writer it waits for anyway, it joins the next group. Throws as write().
    void writeAside(TConnection &connection, const TWork &work, bool oneStatement = false);
    // writeAside for work nobody waits for. On SQLite, while a group is being written or writers
    // wait for the next one, it joins the next group and this returns at once (otherwise this
    // thread writes it now); finished gets the outcome (null when written) on the thread that
    // wrote it. On PostgreSQL it is written now, on a connection of the pool.
    using TFinished = std::function<void(std::exception_ptr)>;
    void writeAsideDetached(TWork work, TFinished finished);

private:
    friend class TConnectionLease;
    struct TWriter;
    struct TDetachedWriter;
    void release(std::unique_ptr<TConnection> connection);
    void runGroup(TConnection &connection, const std::vector<TWriter *> &group);
    // Called holding fGroupLock when no group is being written: writes the queued writers as one
    // group (on connection, PostgreSQL), then again while only detached ones came meanwhile; hands
    // over to the first writer in line.
    void lead(std::unique_lock<std::mutex> &lock, TConnection *connection);
    std::unique_ptr<TConnection> open();
    // SQLite: checkpoints run on a thread of their own (started by the first one asked for),
    // asked for by commits that leave the log long, so that no writer waits for the file syncs.
    void checkpointSoon();
    void checkpoints();

    TStoreKind fKind = TStoreKind::Sqlite;
    QString fPath;
    std::mutex fPoolLock;
    std::vector<std::unique_ptr<TConnection>> fIdle; // opened connections not in use
    TWriteQueue fWriteLock;                          // held by the one writing transaction

    std::mutex fGroupLock;
    std::deque<TWriter *> fQueued; // writers waiting for the next group, in arrival order
    bool fLeading = false;         // a group is being written
    std::vector<std::unique_ptr<TDetachedWriter>> fDetached; // for the next group, nobody waiting
    // SQLite: the connection every group is written on, used by the group's leader only. SQLite
    // drops a connection's page cache when another connection changed the file, so one writer
    // keeps the pages it writes warm from one group to the next.
    std::unique_ptr<TConnection> fWriter;
    std::mutex fCheckpointLock;
    std::condition_variable fCheckpointWanted;
    bool fCheckpointDue = false;
    bool fClosing = false;
    std::thread fCheckpointer;
};

// One transaction. A writing one takes the store's write lock and begins writing at once
// (TConnection::beginWrite); whatever is not committed is rolled back when it goes.
class TTransaction {
public:
    enum class TKind { Read, Write };
    TTransaction(TStore &store, TConnection &connection, TKind kind);
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;
    ~TTransaction();
    void commit();
    TKind kind() const { return fKind; }

private:
    TConnection &fConnection;
    TKind fKind;
    std::unique_lock<TWriteQueue> fLock; // the store's write lock, held only by writers
    bool fOpen = false;
};

} // namespace zorvek::service
