// libpq behind the store's connection and statement interfaces. Parameters travel as text with
// the type of what was bound (bigint, double precision; texts and NULLs untyped, so that the
// server reads them as the column they meet needs); results come back as text and are read by
// the column's type. A statement is prepared on the server at its first run, once per pattern of
// bound types, and kept with the connection.
// Round trips are what a transaction costs most, while the writers' lock is held too, so whatever
// needs no answer of its own waits in libpq's pipeline mode and goes with the next statement that
// is waited for: BEGIN (and the writers' lock), SAVEPOINT, the preparation of a statement, and the
// writes run with runLater(). Their failures are thrown where they are read.
#include "service/PgStore.h"

#include "service/Metrics.h"

#include <QByteArray>

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace zorvek::service {

namespace {

// Type oids of pg_type (stable across releases).
constexpr Oid boolOid = 16;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid oidOid = 26;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid numericOid = 1700;

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

using TResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A statement without parameters through the extended protocol, which pipeline mode takes.
int sendText(PGconn *connection, const char *sql) {
    return PQsendQueryParams(connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
}

// The server's words and the SQLSTATE, for the log and the command's failure.
[[noreturn]] void fail(PGconn *connection, const PGresult *result, const std::string &what) {
    std::string message = result ? PQresultErrorMessage(result) : "";
    if (message.empty())
        message = PQerrorMessage(connection);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    if (const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr)
        message += std::string(" [") + state + "]";
    throw TStoreError(what + ": " + message);
}

class TPgConnection;

class TPgStatement final : public TStatementImpl {
public:
    TPgStatement(TPgConnection &connection, const std::string &sql, bool once);
    ~TPgStatement() override = default;

    void bindInt(int index, qint64 value) override { set(index, std::to_string(value), int8Oid); }
    void bindReal(int index, double value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        set(index, text, float8Oid);
    }
    // PostgreSQL's text holds no U+0000 (the answers leave it out of any text anyway).
    void bindText(int index, const QString &value) override {
        set(index, value.contains(QChar(0)) ? QString(value).remove(QChar(0)).toStdString() : value.toStdString(), 0);
    }
    void bindNull(int index) override { set(index, std::nullopt, 0); }
    int parameterIndex(const char *name) const override {
        for (size_t i = 0; i < fNames.size(); ++i) {
            if (fNames[i] == name)
                return int(i) + 1;
        }
        return 0;
    }
    int parameterCount() const override { return int(fNames.size()); }

    bool next() override;
    void runLater() override;
    qint64 int64(int column) const override {
        const char *value = PQgetvalue(fResult.get(), fRow, column);
        if (PQftype(fResult.get(), column) == boolOid)
            return *value == 't' ? 1 : 0;
        return std::strtoll(value, nullptr, 10);
    }
    double real(int column) const override { return std::strtod(PQgetvalue(fResult.get(), fRow, column), nullptr); }
    QString text(int column) const override {
        if (PQgetisnull(fResult.get(), fRow, column))
            return QString();
        return QString::fromUtf8(PQgetvalue(fResult.get(), fRow, column),
                                 PQgetlength(fResult.get(), fRow, column));
    }
    TValueType type(int column) const override {
        if (PQgetisnull(fResult.get(), fRow, column))
            return TValueType::Null;
        switch (PQftype(fResult.get(), column)) {
        case boolOid:
        case int2Oid:
        case int4Oid:
        case int8Oid:
        case oidOid:
            return TValueType::Integer;
        case float4Oid:
        case float8Oid:
        case numericOid:
            return TValueType::Real;
        default:
            return TValueType::Text;
        }
    }
    void reset() override {
        fResult.reset();
        fRow = -1;
        for (auto &value : fValues)
            value.reset();
        std::fill(fTypes.begin(), fTypes.end(), Oid(0));
    }

private:
    void set(int index, std::optional<std::string> value, Oid type) {
        if (index < 1 || index > int(fValues.size()))
            throw TStoreError("bind: parameter " + std::to_string(index) + " out of range in \"" + fSql + "\"");
        fValues[size_t(index - 1)] = std::move(value);
        fTypes[size_t(index - 1)] = type;
    }
    // Runs it; with wait false it goes with the connection's next round trip (its result unread).
    void execute(bool wait);

    TPgConnection &fConnection;
    std::vector<std::string> fNames; // before fSql: the translation fills it
    std::string fSql;                // as PostgreSQL reads it
    bool fOnce;
    std::vector<std::optional<std::string>> fValues;
    std::vector<Oid> fTypes;
    std::map<std::vector<Oid>, std::string> fPrepared; // bound types -> server-side statement name
    TResult fResult{nullptr, &PQclear};
    int fRow = -1; // the current row; -1 before the statement ran
};

class TPgConnection final : public TConnection {
public:
    explicit TPgConnection(const QString &url) {
        const QByteArray text = url.toUtf8();
        fConnection = PQconnectdb(text.constData());
        if (PQstatus(fConnection) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(fConnection);
            PQfinish(fConnection);
            throw TStoreError("cannot connect to the PostgreSQL store: " + message);
        }
        // Notices (an IF NOT EXISTS that found the object) are no business of the server's log.
        PQsetNoticeProcessor(fConnection, [](void *, const char *) {}, nullptr);
        if (PQsetClientEncoding(fConnection, "UTF8") != 0)
            fail(fConnection, nullptr, "client encoding");
        exec("SET TIME ZONE 'UTC'");
    }
    ~TPgConnection() override {
        clearCache();
        PQfinish(fConnection);
    }

    TStoreKind kind() const override { return TStoreKind::Postgres; }
    void exec(const char *sql) override;
    qint64 changes() const override { return fChanges; }
    bool inTransaction() const override {
        if (!fQueued.empty())
            return true; // what waits to be sent opens or continues one
        const auto status = PQtransactionStatus(fConnection);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }
    bool reusable() const override {
        return !fBroken && fQueued.empty() && PQstatus(fConnection) == CONNECTION_OK &&
               PQtransactionStatus(fConnection) == PQTRANS_IDLE;
    }
    // BEGIN waits for the transaction's first statement and goes with it.
    void beginRead() override { exec("BEGIN ISOLATION LEVEL REPEATABLE READ"); }
    // The lock too, so that the first statement runs as soon as the lock is granted, in the same
    // round trip; the server is asked to answer the lock at once, which tells how long it was waited for.
    void beginWrite() override {
        fLockTimer.asked();
        exec("BEGIN");
        queue([this] { return sendText(fConnection, lockSql.c_str()); }, lockSql, TQueued::Kind::Lock);
        if (!PQsendFlushRequest(fConnection))
            fail(fConnection, nullptr, "\"" + lockSql + "\"");
    }
    void finishDeferred() override { sync(true); }

    PGconn *handle() const { return fConnection; }
    std::string nextStatementName() { return "z" + std::to_string(++fStatements); }
    bool deferring() const { return !fQueued.empty() || PQtransactionStatus(fConnection) == PQTRANS_INTRANS; }
    // Runs a statement that send() hands to libpq and returns its result: alone, or when statements
    // wait, behind them in the same round trip. With wait false, it waits itself (within a transaction).
    TResult perform(const std::function<int()> &send, const std::string &what, bool wait = true,
                    std::function<void()> failed = {});

protected:
    std::unique_ptr<TStatementImpl> compile(const std::string &sql, bool once) override {
        return std::make_unique<TPgStatement>(*this, sql, once);
    }

private:
    // A statement sent in pipeline mode whose result is still to be read.
    struct TQueued {
        enum class Kind { Deferred, Lock, Waited };
        std::string what;             // for the error message
        Kind kind = Kind::Deferred;
        std::function<void()> failed; // run when it did not succeed (a statement prepared in vain)
    };
    void queue(const std::function<int()> &send, const std::string &what, TQueued::Kind kind,
               std::function<void()> failed = {});
    // Sends what waits, reads every result, and returns the result of the last statement when it
    // was waited for. The first failure is thrown when throwing, otherwise dropped.
    TResult sync(bool throwing);
    // Checks a result and keeps its count of changed rows.
    void noteResult(const PGresult *result, const std::string &sql) {
        const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(fConnection, result, "\"" + sql + "\"");
        fChanges = std::strtoll(PQcmdTuples(const_cast<PGresult *>(result)), nullptr, 10);
    }

    const std::string lockSql = "SELECT pg_advisory_xact_lock(" + std::to_string(pgWriteLockKey) + ")";
    PGconn *fConnection = nullptr;
    qint64 fChanges = 0;
    int fStatements = 0;
    std::vector<TQueued> fQueued; // in pipeline mode while not empty
    bool fBroken = false;         // a pipeline's results did not come as sent: not used again
    TLockTimer fLockTimer;        // the writing transaction's wait for the writers' lock and its hold
};

void TPgConnection::queue(const std::function<int()> &send, const std::string &what, TQueued::Kind kind,
                          std::function<void()> failed) {
    if (fQueued.empty() && !PQenterPipelineMode(fConnection))
        fail(fConnection, nullptr, "\"" + what + "\"");
    if (!send())
        fail(fConnection, nullptr, "\"" + what + "\"");
    fQueued.push_back({what, kind, std::move(failed)});
}

TResult TPgConnection::sync(bool throwing) {
    TResult last(nullptr, &PQclear);
    if (fQueued.empty())
        return last;
    std::vector<TQueued> queued;
    queued.swap(fQueued);
    if (!PQpipelineSync(fConnection)) {
        fBroken = true;
        fail(fConnection, nullptr, "\"" + queued.front().what + "\"");
    }
    std::string error;
    for (size_t i = 0; i < queued.size(); ++i) {
        TResult result(PQgetResult(fConnection), &PQclear);
        if (!result) { // the connection broke: nothing more comes
            fBroken = true;
            error = error.empty() ? "\"" + queued[i].what + "\": " + PQerrorMessage(fConnection) : error;
            break;
        }
        const auto status = PQresultStatus(result.get());
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (queued[i].kind == TQueued::Kind::Lock && ok)
            fLockTimer.acquired();
        if (!ok) {
            if (queued[i].failed)
                queued[i].failed();
            // After a failure the server skips the rest up to the sync; that is no failure of its own.
            if (error.empty() && status != PGRES_PIPELINE_ABORTED) {
                try {
                    fail(fConnection, result.get(), "\"" + queued[i].what + "\"");
                } catch (const TStoreError &e) {
                    error = e.what();
                }
            }
        } else if (queued[i].kind == TQueued::Kind::Waited && i + 1 == queued.size()) {
            fChanges = std::strtoll(PQcmdTuples(result.get()), nullptr, 10);
            last = std::move(result);
        }
        while (PGresult *end = PQgetResult(fConnection)) // each statement's results end with a null
            PQclear(end);
    }
    if (!fBroken) {
        TResult synced(PQgetResult(fConnection), &PQclear);
        fBroken = !synced || PQresultStatus(synced.get()) != PGRES_PIPELINE_SYNC ||
                  !PQexitPipelineMode(fConnection);
    }
    if (fBroken && error.empty())
        error = "pipeline out of step: " + std::string(PQerrorMessage(fConnection));
    if (!error.empty() && throwing)
        throw TStoreError(error);
    return last;
}

TResult TPgConnection::perform(const std::function<int()> &send, const std::string &what, bool wait,
                               std::function<void()> failed) {
    if (!wait || !fQueued.empty()) {
        queue(send, what, wait ? TQueued::Kind::Waited : TQueued::Kind::Deferred, std::move(failed));
        return wait ? sync(true) : TResult(nullptr, &PQclear);
    }
    if (!send())
        fail(fConnection, nullptr, "\"" + what + "\"");
    TResult result(nullptr, &PQclear);
    while (PGresult *next = PQgetResult(fConnection))
        result.reset(next);
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failed)
        failed();
    noteResult(result.get(), what);
    return result;
}

void TPgConnection::exec(const char *sql) {
    const std::string text = sql;
    const bool opens = text.rfind("BEGIN", 0) == 0 || text.rfind("SAVEPOINT", 0) == 0;
    const bool ends = text == "COMMIT" || text == "ROLLBACK";
    auto send = [&] { return sendText(fConnection, sql); };
    if (opens) { // goes with the next statement that is waited for
        queue(send, text, TQueued::Kind::Deferred);
        return;
    }
    if (text.rfind("ROLLBACK", 0) == 0) {
        // What waits is undone anyway: sent (the server may have seen part of it), its failures dropped.
        sync(false);
        if (ends)
            fLockTimer.released();
        if (PQtransactionStatus(fConnection) == PQTRANS_IDLE && ends)
            return;
        TResult result(PQexec(fConnection, sql), &PQclear);
        noteResult(result.get(), text);
        return;
    }
    if (text == "COMMIT") {
        try {
            if (!fQueued.empty()) {
                queue(send, text, TQueued::Kind::Waited);
                sync(true);
            } else {
                TResult result(PQexec(fConnection, sql), &PQclear);
                noteResult(result.get(), text);
            }
        } catch (...) {
            fLockTimer.released();
            throw;
        }
        fLockTimer.released(); // a transaction's end lets go of the writers' lock
        return;
    }
    // Anything else (DDL, settings) alone, as written: it may hold several statements.
    sync(true);
    TResult result(PQexec(fConnection, sql), &PQclear);
    noteResult(result.get(), text);
}

TPgStatement::TPgStatement(TPgConnection &connection, const std::string &sql, bool once)
    : fConnection(connection), fNames(), fSql(translateForPg(sql, fNames)), fOnce(once), fValues(fNames.size()),
      fTypes(fNames.size(), 0) {}

void TPgStatement::execute(bool wait) {
    std::vector<const char *> values(fValues.size());
    for (size_t i = 0; i < fValues.size(); ++i)
        values[i] = fValues[i] ? fValues[i]->c_str() : nullptr;
    PGconn *db = fConnection.handle();
    const int count = int(values.size());
    if (fOnce) {
        fResult = fConnection.perform(
            [&] {
                return PQsendQueryParams(db, fSql.c_str(), count, fTypes.data(), values.data(), nullptr, nullptr,
                                         0);
            },
            fSql, wait);
        return;
    }
    auto prepared = fPrepared.find(fTypes);
    if (prepared == fPrepared.end()) {
        // Prepared in the same round trip as its first run; forgotten again when that failed.
        const std::string name = fConnection.nextStatementName();
        const std::vector<Oid> types = fTypes;
        fConnection.perform(
            [&] { return PQsendPrepare(db, name.c_str(), fSql.c_str(), count, fTypes.data()); },
            "prepare " + fSql, false, [this, types] { fPrepared.erase(types); });
        prepared = fPrepared.emplace(fTypes, name).first;
    }
    fResult = fConnection.perform(
        [&] {
            const char *name = prepared->second.c_str();
            return PQsendQueryPrepared(db, name, count, values.data(), nullptr, nullptr, 0);
        },
        fSql, wait);
}

bool TPgStatement::next() {
    if (fRow < 0)
        execute(true);
    ++fRow;
    return fResult && PQresultStatus(fResult.get()) == PGRES_TUPLES_OK && fRow < PQntuples(fResult.get());
}

void TPgStatement::runLater() {
    // Outside a transaction it would commit only at some later round trip: it runs at once there.
    if (!fConnection.deferring())
        return TStatementImpl::runLater();
    execute(false);
    fRow = 0;
}

} // namespace

std::unique_ptr<TConnection> openPgConnection(const QString &url) {
    return std::make_unique<TPgConnection>(url);
}

std::string translateForPg(const std::string &sql, std::vector<std::string> &names) {
    names.clear();
    std::string out;
    out.reserve(sql.size() + 16);
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') { // a quoted text or name, doubled quotes inside
            size_t end = i + 1;
            while (end < sql.size() && !(sql[end] == c && (end + 1 >= sql.size() || sql[end + 1] != c)))
                end += sql[end] == c ? 2 : 1;
            out.append(sql, i, end + 1 - i);
            i = end + 1;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') { // a cast
            out += "::";
            i += 2;
        } else if (c == '?' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            // ?NNN: that number; a later "?" takes the highest so far plus one
            size_t end = i + 1;
            while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])))
                ++end;
            const size_t number = std::stoul(sql.substr(i + 1, end - i - 1));
            if (number == 0)
                throw TStoreError("parameter ?0 in \"" + sql + "\"");
            if (names.size() < number)
                names.resize(number);
            out += "$" + std::to_string(number);
            i = end;
        } else if (c == '?' || (c == ':' && i + 1 < sql.size() && isIdentifierChar(sql[i + 1]))) {
            size_t end = i + 1;
            while (c == ':' && end < sql.size() && isIdentifierChar(sql[end]))
                ++end;
            const std::string name = c == '?' ? std::string() : sql.substr(i, end - i);
            size_t number = names.size();
            if (!name.empty()) {
                for (size_t n = 0; n < names.size(); ++n) {
                    if (names[n] == name)
                        number = n;
                }
            }
            if (number == names.size())
                names.push_back(name);
            out += "$" + std::to_string(number + 1);
            i = end;
        } else if (isIdentifierChar(c) && (i == 0 || !isIdentifierChar(sql[i - 1]))) {
            size_t end = i;
            while (end < sql.size() && isIdentifierChar(sql[end]))
                ++end;
            std::string word = sql.substr(i, end - i);
            std::string lower = word;
            for (char &l : lower)
                l = char(std::tolower(static_cast<unsigned char>(l)));
            out += lower == "json_each" ? "id_list" : word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string pgDdl(const std::string &sql) {
    static const std::pair<const char *, const char *> replacements[] = {
        {"INTEGER PRIMARY KEY AUTOINCREMENT", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
        {" WITHOUT ROWID", ""},
        // PostgreSQL wants the collation right after the type.
        {"TEXT NOT NULL COLLATE NOCASE", "TEXT COLLATE nocase NOT NULL"},
        {" INTEGER", " BIGINT"},
        {" REAL", " DOUBLE PRECISION"},
    };
    std::string out = sql;
    for (const auto &[from, to] : replacements) {
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + std::strlen(to)))
            out.replace(at, std::strlen(from), to);
    }
    return out;
}

std::vector<std::string> pgPrelude() {
    return {
        // Equal without regard to case, as SQLite's NOCASE (which folds ASCII letters only; this one
        // folds every letter).
        "CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2',"
        " deterministic = false)",
        // The ids of a JSON array parameter, as the SQL texts use json_each(...).value on SQLite.
        "CREATE OR REPLACE FUNCTION id_list(ids text) RETURNS TABLE (value bigint) LANGUAGE sql IMMUTABLE"
        " AS $$ SELECT v::bigint FROM json_array_elements_text(ids::json) AS e(v) $$",
    };
}

} // namespace zorvek::service
