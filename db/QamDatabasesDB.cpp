// The engine level over SQLite: opening a connection, running statements (with the retry of a locked
// database), result tables read as the cursor moves (and into memory before a write), values,
// transactions and blob writes. Schema operations of the same class are in QamDatabasesSchema.cpp.
#include "db/QamDatabasesDB.h"

#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <sqlite3.h>
#include <utility>

Q_LOGGING_CATEGORY(lcQamDb, "zorvek.db")

namespace {

// A locked database is tried again this many times, 400 ms apart, before the statement fails with
// the engine's "database is locked" message (about two seconds in all).
constexpr int BusyRetries = 5;
constexpr int BusyPauseMs = 400;

// An engine failure as the layer reports it: the phrase, the statement in double quotes and the
// engine's message; the phrase alone when the engine reports no error.
EQamError EngineError(const QString &phrase, const QString &sql, sqlite3 *connection) {
    if (!connection || sqlite3_errcode(connection) == SQLITE_OK)
        return EQamError(phrase);
    return EQamError(phrase + QStringLiteral(" \"") + sql + QStringLiteral("\" : ") +
                     QString::fromUtf8(sqlite3_errmsg(connection)));
}

// The match is exact, so SQLite's "database table is locked", raised by a conflict inside one
// connection or shared cache, does not count and is not retried.
bool IsLocked(sqlite3 *connection) {
    return qstrcmp(sqlite3_errmsg(connection), "database is locked") == 0;
}

// Owns a prepared statement.
struct TStatement {
    sqlite3_stmt *handle = nullptr;
    // Finalizing a null handle does nothing, so an owner whose statement was not prepared, or was
    // handed out with std::exchange, is destroyed like any other. A copied owner would finalize
    // the same statement twice.
    ~TStatement() { sqlite3_finalize(handle); }
};

} // namespace

namespace {

// The engine lock and the results whose statements are still open, made together so that both outlive
// the handle registry, which frees its tables at program end.
struct TEngineState {
    // Recursive because locked methods call each other on one thread: ExecSQL goes through
    // RunStatement and QamSettleTables to Settle, and each takes the lock again.
    QRecursiveMutex lock;
    // Raw pointers, not owned. A table is listed exactly while its statement is open: the
    // constructor adds it and CloseStream removes it, so a destroyed table leaves no entry behind.
    std::vector<TQamTableDB *> streams; // engine lock held
};

TEngineState &EngineState() {
    static TEngineState state;
    return state;
}

} // namespace

// One lock serves all connections, so a caller can hold it around several calls to keep them
// together.
QRecursiveMutex &QamEngineLock() {
    return EngineState().lock;
}

QByteArray ConvertToSQLite(const QString &text) {
    return text.toUtf8();
}

// Compares by lower-case prefix, so trailing text is dropped: "SQLite3" gives "sqlite". A name
// that matches no prefix comes back whole in lower case, and the connection's constructor then
// refuses it.
QString QamNormaliseProtocol(const QString &protocol) {
    const QString p = protocol.toLower();
    // The longer names must stand before their own prefixes. With "sqlite" first, "sqlite-uni"
    // would be cut to "sqlite" and accepted by the constructor.
    for (const char *known : {"firebird", "oracle", "sqlite-uni", "sqlite", "mssql-ado", "mssql"}) {
        if (p.startsWith(QLatin1String(known)))
            return QLatin1String(known);
    }
    return p;
}

// Accepts ASCII letters, digits and underscore, with no leading digit: "tab_1" passes, while
// "1tab", "a-b" and the empty name fail. Table names cannot be bound as parameters, so IdExists
// applies this test before joining one into its query.
bool IsPlainIdentifier(QStringView name) {
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!plain)
            return false;
    }
    return true;
}

void QamCheckIdentifier(const QString &name) {
    if (!IsPlainIdentifier(name))
        throw EQamError(QStringLiteral("Niedozwolona nazwa: ") + name);
}

// ---- TQamTableDB -------------------------------------------------------------------------------------

void QamSettleTables() {
    QMutexLocker locker(&QamEngineLock());
    // The loop ends because Settle finishes in CloseStream, which takes the table off the list.
    // Tables of other connections are settled too, as the list is shared.
    while (!EngineState().streams.empty())
        EngineState().streams.back()->Settle();
}

TQamTableDB::TQamTableDB(TQamDatabaseDB *db, sqlite3 *connection, const QString &query,
                         const QStringList &params)
    : fDB(db), fConnection(connection), sQuery(query), fParams(params) {
    QMutexLocker locker(&QamEngineLock());
    // The query runs here, up to its first row. A null stream means a result without rows; its
    // columns then stay empty too, which is what ColumnByName reports as an empty dataset.
    fStream = Start();
    if (!fStream)
        return;
    ReadFirstRowShape(fStream);
    // Listed last, so that a query failing in Start, where the constructor throws, leaves no
    // pointer to an unfinished table in the list.
    EngineState().streams.push_back(this);
}

TQamTableDB::~TQamTableDB() {
    QMutexLocker locker(&QamEngineLock());
    CloseStream();
}

// Prepares the query, binds the parameters as text and takes the first step. Returns a statement
// standing on the first row, which the caller must finalize, or null when there are no rows. On a
// throw the local owner finalizes it, after EngineError has read the message. A locked database
// fails at once here; the retries belong to RunStatement.
sqlite3_stmt *TQamTableDB::Start() {
    const QByteArray utf8 = ConvertToSQLite(sQuery);
    TStatement statement;
    if (sqlite3_prepare_v2(fConnection, utf8.constData(), int(utf8.size()), &statement.handle, nullptr) !=
        SQLITE_OK)
        throw EngineError(QStringLiteral("Error executing SQL"), sQuery, fConnection);
    // SQLite reports success with a null handle for text that holds no statement, such as an empty
    // string or a lone comment.
    if (!statement.handle)
        throw EngineError(QStringLiteral("Could not prepare SQL statement"), sQuery, fConnection);
    for (int i = 0; i < fParams.size(); ++i) {
        const QByteArray value = ConvertToSQLite(fParams.at(i));
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, since value is
        // gone at the end of this pass. More parameters than placeholders makes the bind fail;
        // placeholders left over read as NULL.
        if (sqlite3_bind_text(statement.handle, i + 1, value.constData(), int(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            throw EngineError(QStringLiteral("Error executing SQL"), sQuery, fConnection);
    }
    const int rc = sqlite3_step(statement.handle);
    if (rc == SQLITE_DONE)
        return nullptr;
    if (rc == SQLITE_BUSY)
        throw EngineError(QStringLiteral("Could not prepare SQL statement"), sQuery, fConnection);
    if (rc != SQLITE_ROW)
        throw EngineError(QStringLiteral("Could not retrieve data"), sQuery, fConnection);
    return std::exchange(statement.handle, nullptr);
}

// Column names and kinds: the exact declared type decides; without one, the first row's value.
void TQamTableDB::ReadFirstRowShape(sqlite3_stmt *statement) {
    const int count = sqlite3_column_count(statement);
    fColumns.resize(count);
    for (int i = 0; i < count; ++i) {
        TColumn &column = fColumns[i];
        // Stored in upper case because ColumnByName looks up the upper-cased name; this makes the
        // lookup ignore case.
        column.name = QString::fromUtf8(sqlite3_column_name(statement, i)).toUpper();
        // Null for an expression such as COUNT(*), which has no declared type; those columns are
        // judged by their value below.
        const char *declared = sqlite3_column_decltype(statement, i);
        if (declared) {
            // The comparison is case-sensitive and takes the whole type: "INTEGER" is an integer
            // column, while "integer", "INT" and "VARCHAR(20)" are read as text.
            const QByteArray type(declared);
            if (type == "INTEGER" || type == "BOOLEAN")
                column.kind = KindInteger;
            else if (type == "NUMERIC" || type == "FLOAT" || type == "DOUBLE" || type == "REAL")
                column.kind = KindFloat;
            else if (type == "BLOB")
                column.kind = KindBlob;
            else
                column.kind = KindText;
            continue;
        }
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            column.kind = KindInteger;
            break;
        case SQLITE_FLOAT:
            column.kind = KindFloat;
            break;
        case SQLITE_TEXT:
            column.kind = KindText;
            break;
        case SQLITE_BLOB:
            column.kind = KindBlob;
            break;
        default:
            // A NULL in the first row gives no hint of a kind. The choice holds for the whole
            // result, so later rows of this column read as empty text or 0 as well.
            column.kind = KindNone;
            break;
        }
    }
}

// Needs an open stream. On false the stream is closed and the table is off the list, so the caller
// has to set fBase and fEnd itself, as Next does.
bool TQamTableDB::StepStream() {
    const int rc = sqlite3_step(fStream);
    if (rc == SQLITE_ROW)
        return true;
    // The first row was read when the query ran; a later one that fails ends the result.
    if (rc != SQLITE_DONE)
        qCWarning(lcQamDb).noquote() << "reading" << sQuery << "stopped:" << sqlite3_errmsg(fConnection);
    // Comes after the warning, which still needs the engine's message for the failed step.
    CloseStream();
    return false;
}

// Can be called repeatedly: without a stream it does nothing. That test also protects the erase
// below, which needs find to succeed, and a table with an open stream is in the list.
void TQamTableDB::CloseStream() {
    if (!fStream)
        return;
    sqlite3_finalize(std::exchange(fStream, nullptr));
    auto &streams = EngineState().streams;
    streams.erase(std::find(streams.begin(), streams.end(), this));
}

// Copies the row the statement stands on and those after it; first is that row's number in the
// result. The statement must already be on a row, because the loop appends before it steps. Called
// at row 3 of a ten-row result, it leaves fBase = 3 and fEnd = 10: rows 3 to 9 are held and fEnd
// is one past the last. After a failed step the rows copied so far remain.
void TQamTableDB::Hold(sqlite3_stmt *statement, qsizetype first) {
    for (TColumn &column : fColumns) {
        column.ints.clear();
        column.doubles.clear();
        column.bytes.clear();
        column.ends.clear();
        column.nulls.clear();
    }
    fBase = first;
    fEnd = first;
    int rc;
    do {
        AppendRow(statement);
        ++fEnd;
        rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE)
        qCWarning(lcQamDb).noquote() << "reading" << sQuery << "stopped:" << sqlite3_errmsg(fConnection);
}

// Moves a streaming table into memory. On row 0 the open statement itself supplies the rows.
// Further on, the query is run a second time so that the earlier rows are held as well; if that
// fails, the rows from the current one onwards are still taken from the open statement.
void TQamTableDB::Settle() {
    QMutexLocker locker(&QamEngineLock());
    if (!fStream)
        return;
    // The rows passed are read again, while the open statement still keeps the database as it was.
    if (fRow > 0 && HoldFromStart()) {
        // The second run can give fewer rows than expected if reading stopped early; the cursor
        // then rests at the end.
        fRow = std::min(fRow, fEnd);
        CloseStream();
        return;
    }
    // Reached on row 0 or after a failed second run. Start throws before Hold clears the columns,
    // so nothing was lost by the attempt.
    Hold(fStream, fRow);
    CloseStream();
}

// Runs the query anew and holds its result from row 0. An empty result counts as success; false
// means an engine error, logged here and not passed on. Column names and kinds stay as the first
// run set them.
bool TQamTableDB::HoldFromStart() {
    try {
        TStatement again{Start()};
        if (again.handle)
            Hold(again.handle, 0);
        else
            fBase = fEnd = 0;
        return true;
    } catch (const EQamError &error) {
        qCWarning(lcQamDb).noquote() << "reading" << sQuery << "again failed:" << error.Message();
        return false;
    }
}

// Used when a wanted row lies before fBase. The query runs against the database as it is now, so
// the rows can differ from those first read. If it fails, the table ends up empty, and the cursor
// is pulled back within the new end.
void TQamTableDB::ReadAgain() {
    CloseStream();
    if (!HoldFromStart())
        fBase = fEnd = 0;
    fRow = std::min(fRow, fEnd);
}

void TQamTableDB::AppendRow(sqlite3_stmt *statement) {
    for (int i = 0; i < int(fColumns.size()); ++i) {
        TColumn &column = fColumns[i];
        // The type is asked before the value is read: SQLite leaves it undefined once a column has
        // been converted.
        bool isNull = sqlite3_column_type(statement, i) == SQLITE_NULL;
        switch (column.kind) {
        case KindInteger:
            column.ints.push_back(isNull ? 0 : sqlite3_column_int64(statement, i));
            break;
        case KindFloat:
            column.doubles.push_back(isNull ? 0.0 : sqlite3_column_double(statement, i));
            break;
        case KindText:
        case KindBlob: {
            if (!isNull) {
                // The text call must come before the size call, because it may convert the value
                // to UTF-8, and sqlite3_column_bytes then counts the converted form.
                const void *data = column.kind == KindText
                                       ? static_cast<const void *>(sqlite3_column_text(statement, i))
                                       : sqlite3_column_blob(statement, i);
                const int size = sqlite3_column_bytes(statement, i);
                // An empty blob is stored as null, the rule Cell applies to a streaming row, so a
                // value does not change when the table settles.
                if (column.kind == KindBlob && size == 0)
                    isNull = true;
                else if (size > 0)
                    column.bytes.append(static_cast<const char *>(data), size);
            }
            // Texts of a column lie end to end in one buffer, with each row's end noted, nulls
            // included. Values "ab", NULL and "cde" give the bytes "abcde" and the ends 2, 2, 5.
            column.ends.push_back(column.bytes.size());
            break;
        }
        case KindNone:
            break;
        }
        column.nulls.push_back(isNull ? 1 : 0);
    }
}

// True means that the cursor moved, which includes the move past the last row; loops therefore
// test GetEOF for the end.
bool TQamTableDB::Next() {
    QMutexLocker locker(&QamEngineLock());
    if (GetEOF())
        return false;
    ++fRow;
    // No rows are kept when a stream runs out. After three rows fRow, fBase and fEnd are all 3:
    // the count is known, the held range is empty, and stepping back has to read again.
    if (fStream && !StepStream())
        fBase = fEnd = fRow;
    return true;
}

// Stepping back needs rows that a statement cannot return to, so the table is settled first. After
// a stream of three rows was read to its end, fRow - 1 = 2 lies below fBase = 3, and the query is
// run again.
bool TQamTableDB::Previous() {
    QMutexLocker locker(&QamEngineLock());
    Settle();
    if (fRow <= 0)
        return false;
    if (fRow - 1 < fBase)
        ReadAgain();
    fRow = std::min(fRow - 1, fEnd);
    return true;
}

bool TQamTableDB::MoveFirst() {
    QMutexLocker locker(&QamEngineLock());
    // Already on the first row of an open stream: leaving it open lets the usual walk from first
    // to last row go on without copying the result into memory.
    if (fStream && fRow == 0)
        return true;
    Settle();
    if (fBase > 0)
        ReadAgain();
    if (fEnd == 0)
        return false;
    fRow = 0;
    return true;
}

// Settling comes first because fEnd is not known while rows are still streaming. It also holds the
// last row, unless the stream had already run out: with fBase = fEnd = 3, row 2 is not in memory
// and the query is read again.
bool TQamTableDB::MoveLast() {
    QMutexLocker locker(&QamEngineLock());
    Settle();
    if (fEnd > 0 && fEnd - 1 < fBase)
        ReadAgain();
    if (fEnd == 0)
        return false;
    fRow = fEnd - 1;
    return true;
}

// Counting a streaming result reads it into memory. After a walk to the end fEnd already holds the
// count, and nothing is read.
int TQamTableDB::RRowCount() {
    Settle();
    return static_cast<int>(fEnd);
}

QString TQamTableDB::GetColumns(int i) const {
    if (i < 0 || i >= RColCount())
        throw EQamError(QStringLiteral("Niewłaściwy numer kolumny: ") + QString::number(i));
    return fColumns[i].name;
}

// The checks shared by the cell readers. They come before any access because neither the statement
// nor the column arrays check the column or the row themselves.
const TQamTableDB::TColumn &TQamTableDB::CellColumn(int i) const {
    if (i < 0 || i >= RColCount())
        throw EQamError(QStringLiteral("Niewłaściwy numer kolumny: ") + QString::number(i));
    if (GetEOF())
        throw EQamError(QStringLiteral("Table is at End of File"));
    return fColumns[i];
}

// Column i of the current row, from the statement or from memory; the same reading either way.
TQamTableDB::TCell TQamTableDB::Cell(int i) const {
    const TColumn &column = CellColumn(i);
    // For text and blobs the cell borrows its bytes from the statement or the column buffer. They
    // are good until the cursor moves or the table settles, so callers copy them out while still
    // holding the engine lock.
    TCell cell;
    cell.kind = column.kind;
    if (fStream) {
        // A text is read first and asked for its type only by what comes back: SQL NULL is the one
        // text without characters, so the common cell costs the engine two calls, as a plain reader's.
        if (column.kind == KindText) {
            cell.data = reinterpret_cast<const char *>(sqlite3_column_text(fStream, i));
            cell.null = !cell.data;
            cell.size = cell.data ? sqlite3_column_bytes(fStream, i) : 0;
            return cell;
        }
        // Asked before the value is fetched, since fetching may convert it and make the type
        // unreliable.
        cell.null = sqlite3_column_type(fStream, i) == SQLITE_NULL;
        if (cell.null)
            return cell;
        switch (column.kind) {
        case KindInteger:
            cell.integer = sqlite3_column_int64(fStream, i);
            break;
        case KindFloat:
            cell.real = sqlite3_column_double(fStream, i);
            break;
        case KindBlob:
            cell.data = static_cast<const char *>(sqlite3_column_blob(fStream, i));
            cell.size = sqlite3_column_bytes(fStream, i);
            cell.null = cell.size == 0;
            break;
        case KindText:
        case KindNone:
            break;
        }
        return cell;
    }
    // The arrays start at row fBase: with fBase = 3 and fRow = 5 the cell is at index 2.
    const qsizetype row = fRow - fBase;
    cell.null = column.nulls[row] != 0;
    switch (column.kind) {
    case KindInteger:
        cell.integer = column.ints[row];
        break;
    case KindFloat:
        cell.real = column.doubles[row];
        break;
    case KindText:
    case KindBlob: {
        // A row's bytes run from the previous row's end to its own. With ends 2, 2, 5, row 1 is
        // empty and row 2 starts at byte 2 with size 3.
        const qsizetype begin = row == 0 ? 0 : column.ends[row - 1];
        cell.data = column.bytes.constData() + begin;
        cell.size = column.ends[row] - begin;
        break;
    }
    case KindNone:
        break;
    }
    return cell;
}

// The reading rules: integers and floats as decimal text ("0" for null), text and blobs as stored.
QByteArray TQamTableDB::CellBytes(const TCell &cell) {
    switch (cell.kind) {
    case KindInteger:
        return QByteArray::number(cell.integer);
    case KindFloat:
        return QamFloatToStr(cell.real).toLatin1();
    case KindText:
    case KindBlob:
        // This constructor copies the bytes, so the result outlives the cursor's position and the
        // lock.
        return QByteArray(cell.data, cell.size);
    case KindNone:
        break;
    }
    return QByteArray();
}

QString TQamTableDB::CellText(const TCell &cell) {
    switch (cell.kind) {
    case KindInteger:
        return QString::number(cell.integer);
    case KindFloat:
        return QamFloatToStr(cell.real);
    case KindText:
    case KindBlob:
        // Stored bytes are decoded as UTF-8, and invalid sequences become replacement characters.
        // Binary content keeps its bytes through CellBytes instead.
        return QString::fromUtf8(cell.data, cell.size);
    case KindNone:
        break;
    }
    return QString();
}

QString TQamTableDB::GetFields(int i) const {
    // Held until the text is built, because another thread's write would settle this table and
    // free the bytes the cell points to.
    QMutexLocker locker(&QamEngineLock());
    return CellText(Cell(i));
}

QByteArray TQamTableDB::GetAnsiFields(int i) const {
    QMutexLocker locker(&QamEngineLock());
    return CellBytes(Cell(i));
}

// Finds a column by name, remembering the spellings asked for and the order of asking. Code that
// reads ID then NAME on each row leaves both in fAskedNames; on the next row ID is found by the
// short scan, which sets fNextAsked to 1, and NAME is then hit at once. It changes these fields
// although const, so callers hold the engine lock.
int TQamTableDB::ColumnByName(const QString &name) const {
    if (fColumns.empty())
        throw EQamError(QStringLiteral("Field ") + name + QStringLiteral(" Not found. Empty dataset"));
    const auto same = [&](const QString &asked) {
        // Equal data pointers settle the question without comparing characters, which helps when
        // the same string object or literal is passed for each row.
        return asked.size() == name.size() && (asked.constData() == name.constData() || asked == name);
    };
    if (fNextAsked < fAskedNames.size() && same(fAskedNames[fNextAsked].first))
        return fAskedNames[fNextAsked++].second;
    for (size_t at = 0; at < fAskedNames.size(); ++at) {
        if (same(fAskedNames[at].first)) {
            fNextAsked = at + 1;
            return fAskedNames[at].second;
        }
    }
    const QString upper = name.toUpper();
    // When two columns share a name, the first one wins.
    for (int i = 0; i < RColCount(); ++i) {
        if (fColumns[i].name == upper) {
            fAskedNames.emplace_back(name, i);
            fNextAsked = fAskedNames.size();
            return i;
        }
    }
    throw EQamError(QStringLiteral("Field not found in dataset: ") + name);
}

QString TQamTableDB::GetFieldByName(const QString &name) const {
    QMutexLocker locker(&QamEngineLock());
    return CellText(Cell(ColumnByName(name)));
}

QByteArray TQamTableDB::GetAnsiFieldByName(const QString &name) const {
    QMutexLocker locker(&QamEngineLock());
    return CellBytes(Cell(ColumnByName(name)));
}

// Works on the names taken from the first row, so for a result without rows the answer is false
// whatever the query selects.
bool TQamTableDB::FieldExists(const QString &name) const {
    const QString lower = name.toLower();
    for (const TColumn &column : fColumns) {
        if (column.name.toLower() == lower)
            return true;
    }
    return false;
}

// Floats are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text and blob columns throw even if
// they hold digits.
qint64 TQamTableDB::FieldAsInteger(int i) const {
    QMutexLocker locker(&QamEngineLock());
    const TCell cell = Cell(i);
    switch (cell.kind) {
    case KindInteger:
        return cell.integer;
    case KindFloat:
        return static_cast<qint64>(cell.real);
    case KindNone:
        return 0;
    default:
        throw EQamError(QStringLiteral("Not an integer or numeric field"));
    }
}

// Integers beyond 2 to the 53rd power may be rounded, as a double cannot hold each of them
// exactly.
double TQamTableDB::FieldAsDouble(int i) const {
    QMutexLocker locker(&QamEngineLock());
    const TCell cell = Cell(i);
    switch (cell.kind) {
    case KindInteger:
        return static_cast<double>(cell.integer);
    case KindFloat:
        return cell.real;
    case KindNone:
        return 0;
    default:
        throw EQamError(QStringLiteral("Not an integer or numeric field"));
    }
}

// Text in the system code page, which is UTF-8 here; null reads as empty whatever the kind.
QString TQamTableDB::FieldAsString(int i) const {
    QMutexLocker locker(&QamEngineLock());
    const TCell cell = Cell(i);
    // This is where it differs from GetFields: a NULL in an integer column reads "0" there and
    // empty here.
    return cell.null ? QString() : CellText(cell);
}

QByteArray TQamTableDB::FieldAsBlob(int i) const {
    QMutexLocker locker(&QamEngineLock());
    const TCell cell = Cell(i);
    // The column's kind decides, not the content: binary data in a column declared as text is
    // refused.
    if (cell.kind != KindBlob)
        throw EQamError(QStringLiteral("Not a Blob field"));
    return CellBytes(cell);
}

// Builds one row element from the current row, a child element per column in query order, with Add
// placed unchanged before the closing tag. A table that has columns but stands past its last row
// throws from Cell.
QString TQamTableDB::ConvertToXML(const QString &Add, bool Attachments) const {
    QMutexLocker locker(&QamEngineLock());
    QString xml = QStringLiteral("<row>\r\n");
    for (int i = 0; i < RColCount(); ++i) {
        const TCell cell = Cell(i);
        QString value = CellText(cell);
        // Long values and those with angle brackets go through S2B into a CDATA section if
        // Attachments is set, and are otherwise left empty. A plain value of 300 characters is
        // still written as it is; one of 301 is not.
        if (value.size() > 300 || value.contains(QLatin1Char('<')) || value.contains(QLatin1Char('>'))) {
            value = Attachments ? QStringLiteral("<![CDATA[") + S2B(CellBytes(cell)) + QStringLiteral("]]>")
                                : QString();
        }
        const QString &name = fColumns[i].name;
        xml += QStringLiteral(" <") + name + QLatin1Char('>') + value + QStringLiteral("</") + name +
               QStringLiteral(">\r\n");
    }
    return xml + Add + QStringLiteral("</row>\r\n");
}

// ---- TQamDatabaseDB: connection -----------------------------------------------------------------------

TQamDatabaseDB::TQamDatabaseDB(const QString &Protokol, const QString &Serwer, const QString &Login,
                               const QString &Pass, const QString &DataBase, int Port,
                               const QString &Specjalne)
    : fBazaDanych(DataBase), fProtokol(QamNormaliseProtocol(Protokol)) {
    Q_UNUSED(Serwer);
    Q_UNUSED(Login);
    Q_UNUSED(Pass);
    Q_UNUSED(Port);
    Q_UNUSED(Specjalne);
    // Tested on the normalised name and before anything is opened: "SQLite3" is accepted, while
    // "sqlite-uni" keeps its own name and is refused.
    if (fProtokol != QLatin1String("sqlite"))
        throw EQamError(QStringLiteral("Nieobsługiwany protokół bazy danych: ") + Protokol);

    QMutexLocker locker(&QamEngineLock());
    const QByteArray fileName = ConvertToSQLite(DataBase);
    // The engine lock already keeps the connection to one thread at a time: its own mutex would only be
    // taken and released again around every value read.
    const int rc = sqlite3_open_v2(fileName.constData(), &SQLiteDB,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually supplies a handle even when opening fails. The message is copied from it
    // first, then it is closed; it is null if there was no memory for it.
    if (rc != SQLITE_OK) {
        const QString message =
            SQLiteDB ? QString::fromUtf8(sqlite3_errmsg(SQLiteDB)) : QStringLiteral("unknown error");
        sqlite3_close(SQLiteDB);
        SQLiteDB = nullptr;
        throw EQamError(QStringLiteral("Failed to open database \"") + DataBase + QStringLiteral("\" : ") +
                        message);
    }
    try {
        // NORMAL syncs to disk less often than FULL; the next setting keeps temporary tables and
        // indices in memory.
        RunStatement(QStringLiteral("PRAGMA SYNCHRONOUS=NORMAL;"));
        RunStatement(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed here.
        sqlite3_close(SQLiteDB);
        SQLiteDB = nullptr;
        throw;
    }
}

TQamDatabaseDB::~TQamDatabaseDB() {
    QMutexLocker locker(&QamEngineLock());
    // The connection does not close while a statement of it is left; closing rolls back a transaction
    // still open.
    QamSettleTables();
    DropKeptStatements();
    sqlite3_close(SQLiteDB);
}

// Returns a prepared statement from fKept, preparing it on first use. The map owns it: callers
// reset it after use and do not finalize it, and any later call may free it by emptying the full
// map. Null tells the caller to run the text another way.
sqlite3_stmt *TQamDatabaseDB::KeptStatement(const QString &sql) {
    // A bound on the statements kept: imports use a few shapes, other writers come and go.
    constexpr qsizetype MostKept = 64;
    if (sqlite3_stmt *kept = fKept.value(sql))
        return kept;
    const QByteArray utf8 = ConvertToSQLite(sql);
    sqlite3_stmt *statement = nullptr;
    // Receives the text left after the first statement. If there is any, even a blank after the
    // semicolon, the statement is not kept, as a kept handle would run just the first part.
    const char *tail = nullptr;
    if (sqlite3_prepare_v3(SQLiteDB, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, &tail) != SQLITE_OK ||
        !statement || (tail && *tail)) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // At 64 statements the whole map is emptied. This happens before the insert, so the new
    // statement is not finalized along with the old ones.
    if (fKept.size() >= MostKept)
        DropKeptStatements();
    fKept.insert(sql, statement);
    return statement;
}

void TQamDatabaseDB::DropKeptStatements() {
    for (sqlite3_stmt *statement : std::as_const(fKept))
        sqlite3_finalize(statement);
    fKept.clear();
    // fIdStatement points to one of the statements just finalized; left set, it would make
    // IdExists step freed memory.
    fIdStatement = nullptr;
}

// Runs one statement to its end and throws if it fails. Attempts count from 0 to 5, so a database
// that stays locked gets six tries with five pauses between them. The engine lock is held
// throughout, pauses included.
void TQamDatabaseDB::RunStatement(const QString &sql) {
    QMutexLocker locker(&QamEngineLock());
    // SQLite does not define whether a SELECT still being stepped sees rows changed on its own
    // connection, so open results are read out before the change.
    QamSettleTables();
    const QByteArray utf8 = ConvertToSQLite(sql);
    for (int attempt = 0;; ++attempt) {
        TStatement statement;
        int rc = sqlite3_prepare_v2(SQLiteDB, utf8.constData(), int(utf8.size()), &statement.handle, nullptr);
        if (rc == SQLITE_OK) {
            if (!statement.handle)
                throw EngineError(QStringLiteral("Could not prepare SQL statement"), sql, SQLiteDB);
            do
                rc = sqlite3_step(statement.handle);
            while (rc == SQLITE_ROW);
            if (rc == SQLITE_DONE)
                return;
        }
        if (IsLocked(SQLiteDB) && attempt < BusyRetries) {
            qCDebug(lcQamDb) << "database is locked, trying again in" << BusyPauseMs << "ms";
            // Finalized before the pause so that the failed statement holds nothing while waiting;
            // the handle is cleared because the owner's destructor would finalize it again.
            sqlite3_finalize(statement.handle);
            statement.handle = nullptr;
            QThread::msleep(BusyPauseMs);
            continue;
        }
        // A null handle means that preparing failed, a set one that a step did, and the phrase
        // tells the two apart.
        throw EngineError(rc == SQLITE_OK || statement.handle == nullptr
                              ? QStringLiteral("Error executing SQL")
                              : QStringLiteral("Error executing SQL statement"),
                          sql, SQLiteDB);
    }
}

// Recognises a statement by its opening words and notes its table in fLastTable, in lower case.
// When no listed prefix fits, as with a SELECT or "create index", fLastTable keeps its earlier
// value.
TQamDatabaseDB::TStatementKind TQamDatabaseDB::NoteStatement(const QString &statement) {
    // The kind and the table name lie within the first 64 characters.
    const QString s = statement.left(64).toLower();
    static const struct {
        const char *prefix;
        int nameAt; // 0-based position of the table name
        bool insert;
    } kinds[] = {{"update", 7, false},       {"delete from", 12, false},  {"insert into", 12, true},
                 {"alter table", 12, false}, {"create table", 13, false}, {"drop table", 11, false}};
    TStatementKind result;
    for (const auto &kind : kinds) {
        if (!s.startsWith(QLatin1String(kind.prefix)))
            continue;
        // The positions count on single blanks between the words. For "INSERT INTO Clients (id"
        // the name starts at 12, the next blank is 7 characters on, and "clients" is noted. A name
        // with no blank after it, as in "drop table clients", gives an empty one.
        const QString head = s.mid(kind.nameAt, 50);
        const qsizetype blank = head.indexOf(QLatin1Char(' '));
        fLastTable = blank < 0 ? QString() : head.left(blank).trimmed();
        result.insert = kind.insert;
        result.alter = qstrcmp(kind.prefix, "alter table") == 0;
        break;
    }
    result.schema = s.startsWith(QLatin1String("alter")) || s.startsWith(QLatin1String("create")) ||
                    s.startsWith(QLatin1String("drop"));
    return result;
}

// Returns the new row's id for an insert and 0 for other statements; failures throw.
qint64 TQamDatabaseDB::ExecSQL(const QString &sql) {
    const QString statement = sql.trimmed();
    const TStatementKind kind = NoteStatement(statement);
    const bool isInsert = kind.insert;
    const bool isAlter = kind.alter;

    QMutexLocker locker(&QamEngineLock());
    // Done before the change, so that no statement prepared against the old schema is used again.
    if (kind.schema)
        DropKeptStatements();
    QElapsedTimer timer;
    timer.start();
    // A copy: the rebuild runs statements of its own, which change fLastTable.
    const QString table = fLastTable;
    // When AlterColumn answers true, the statement is not sent to SQLite; otherwise it runs below
    // like any other.
    if (isAlter && AlterColumn(statement, table)) {
        fLastTime = static_cast<qint32>(timer.elapsed());
        return 0;
    }
    RunStatement(statement);
    fLastTime = static_cast<qint32>(timer.elapsed());
    // Read under the same lock as the insert, so another thread cannot insert through this
    // connection in between.
    return isInsert ? GetLastInsertRowID() : 0;
}

// The plainer route: it leaves fLastTable alone, does not go through AlterColumn, and returns 0
// even for an insert.
qint64 TQamDatabaseDB::ExecSQLInline(const QString &sql) {
    QMutexLocker locker(&QamEngineLock());
    const QString statement = sql.trimmed();
    // Six characters are enough, "create" being the longest of the words tested.
    const QString s = statement.left(6).toLower();
    if (s.startsWith(QLatin1String("alter")) || s.startsWith(QLatin1String("create")) ||
        s.startsWith(QLatin1String("drop")))
        DropKeptStatements();
    QElapsedTimer timer;
    timer.start();
    RunStatement(statement);
    fLastTime = static_cast<qint32>(timer.elapsed());
    return 0;
}

// Runs a query with an optional window of rows. MinA = 20 and MinB = 10 append " LIMIT 20,10",
// which skips 20 rows and returns 10. MinA alone is a count: 1 and 0 become " LIMIT 1". With both
// 0 the query runs unlimited. A query containing " limit " between blanks keeps its own.
std::unique_ptr<TQamTableDB> TQamDatabaseDB::GetTable(const QString &sql, qint64 MinA, qint64 MinB) {
    QString query = sql.trimmed();
    const QString s = query.toLower();
    qint64 offset = MinA;
    qint64 count = MinB;
    if (MinA > 0 && MinB < 1) {
        count = MinA;
        offset = 0;
    }
    const bool window = offset + count >= 1;
    if (s.startsWith(QLatin1String("describe "))) {
        query = QStringLiteral("PRAGMA table_info (") + query.mid(9) + QLatin1Char(')');
    } else if (s == QLatin1String("show tables")) {
        query = QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'");
    } else if (window && !s.contains(QLatin1String(" limit "))) {
        if (offset < 1 || count < 1)
            query += QStringLiteral(" LIMIT ") + QString::number(count);
        else
            query += QStringLiteral(" LIMIT ") + QString::number(offset) + QLatin1Char(',') +
                     QString::number(count);
    }
    return GetTableInline(query);
}

std::unique_ptr<TQamTableDB> TQamDatabaseDB::GetTableInline(const QString &sql) {
    return GetTableBound(sql, QStringList());
}

// The parameters are bound to the placeholders in order and do not become part of the SQL text.
// The time noted covers preparing and the first row; later rows are fetched as the cursor moves.
std::unique_ptr<TQamTableDB> TQamDatabaseDB::GetTableBound(const QString &sql, const QStringList &params) {
    QMutexLocker locker(&QamEngineLock());
    QElapsedTimer timer;
    timer.start();
    auto table = std::make_unique<TQamTableDB>(this, SQLiteDB, sql.trimmed(), params);
    fLastTime = static_cast<qint32>(timer.elapsed());
    return table;
}

// Reads the first column of the first row. No row, or a value that does not parse as an int,
// counts as 0.
int TQamDatabaseDB::CountSQL(const QString &sql) {
    const std::unique_ptr<TQamTableDB> table = GetTable(sql, 0, 0);
    if (table->GetEOF())
        return 0;
    bool ok = false;
    const int value = table->GetFields(0).toInt(&ok);
    return ok ? value : 0;
}

// Def stands in for a missing row, not for a NULL: a NULL in an integer column comes back as "0".
// The arguments 1 and 0 limit the query to one row.
QByteArray TQamDatabaseDB::GetAnsiValue(const QString &sql, const QByteArray &Def, int NrPola) {
    const std::unique_ptr<TQamTableDB> table = GetTable(sql, 1, 0);
    return table->GetEOF() ? Def : table->GetAnsiFields(NrPola);
}

// The table must have an id column. Where is a bare condition, joined after the WHERE keyword;
// left empty, it asks whether the table has any row.
bool TQamDatabaseDB::RowExists(const QString &Table, const QString &Where) {
    QString sql = QStringLiteral("SELECT id FROM ") + Table;
    if (!Where.isEmpty())
        sql += QStringLiteral(" WHERE ") + Where;
    return !GetTable(sql, 1, 0)->GetEOF();
}

bool TQamDatabaseDB::IdExists(const QString &Table, qint64 id) {
    // The slower route by query text, taken when the kept statement cannot be used; it also raises
    // the usual error for a missing table.
    const auto asText = [&] { return RowExists(Table, QStringLiteral("id=") + QString::number(id)); };
    if (!IsPlainIdentifier(Table))
        return asText();
    QMutexLocker locker(&QamEngineLock());
    QElapsedTimer timer;
    timer.start();
    // An import asks about one table row after row: its query is not built and looked up every time.
    if (!fIdStatement || Table != fIdTable) {
        fIdStatement =
            KeptStatement(QStringLiteral("SELECT 1 FROM ") + Table + QStringLiteral(" WHERE id=?"));
        fIdTable = Table;
    }
    sqlite3_stmt *statement = fIdStatement;
    if (!statement)
        return asText();
    sqlite3_bind_int64(statement, 1, id);
    const int rc = sqlite3_step(statement);
    // Reset at once, so the kept statement does not hold a read open on the database and can be
    // bound again next time; rc already has the answer.
    sqlite3_reset(statement);
    // A failure is reported as the query built by RowExists reports it.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return asText();
    fLastTime = static_cast<qint32>(timer.elapsed());
    return rc == SQLITE_ROW;
}

// Runs one row statement given twice: sql with its values written in, and shape with a placeholder
// for each entry of values, in the same order. The shape runs through a kept statement, saving a
// parse per row. As sql is the fallback, both must describe the same change.
qint64 TQamDatabaseDB::ExecBound(const QString &sql, const QString &shape,
                                 const std::vector<TQamBoundValue> &values) {
    const QString text = sql.trimmed();
    // The row writer's statements open with "insert into " or "UPDATE ", a plain table name and a blank:
    // NoteStatement's answer is then read off directly.
    TStatementKind kind;
    const QStringView view(text);
    const bool insert = view.startsWith(u"insert into ");
    const qsizetype nameAt = insert ? 12 : view.startsWith(u"UPDATE ") ? 7 : -1;
    const qsizetype blank = nameAt < 0 ? -1 : view.indexOf(u' ', nameAt);
    const QStringView name = blank < 0 ? QStringView() : view.sliced(nameAt, blank - nameAt);
    // The bound of 50 agrees with NoteStatement, which looks for the blank within 50 characters
    // and so finds names of up to 49. An opening that did not match leaves name empty and goes to
    // NoteStatement too.
    if (name.size() < 50 && IsPlainIdentifier(name)) {
        if (name != fLastTable) // the same table again, in lower case already: nothing to note
            fLastTable = name.toString().toLower();
        kind.insert = insert;
    } else {
        kind = NoteStatement(text);
    }
    if (kind.schema || kind.alter)
        return ExecSQL(text);

    QMutexLocker locker(&QamEngineLock());
    QamSettleTables();
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = KeptStatement(shape);
    // A count that differs from the number of values would leave placeholders NULL or make a bind
    // fail, so such a shape is not run.
    bool bound = statement && sqlite3_bind_parameter_count(statement) == int(values.size());
    std::vector<QByteArray> texts; // the bound texts, alive until the statement is reset
    texts.reserve(values.size());
    for (int i = 0; bound && i < int(values.size()); ++i) {
        const TQamBoundValue &value = values[i];
        int rc = SQLITE_OK;
        switch (value.kind) {
        case TQamBoundValue::Null:
            rc = sqlite3_bind_null(statement, i + 1);
            break;
        case TQamBoundValue::Integer:
            rc = sqlite3_bind_int64(statement, i + 1, value.integer);
            break;
        case TQamBoundValue::Real:
        case TQamBoundValue::Text:
            // Reals travel as text too; a column with numeric affinity turns them back into
            // numbers when storing. SQLITE_STATIC means SQLite does not copy the bytes, which is
            // why texts holds them.
            texts.push_back(ConvertToSQLite(value.text));
            // constData of an empty array is "", never null: an empty text, not NULL.
            rc = sqlite3_bind_text(statement, i + 1, texts.back().constData(), int(texts.back().size()),
                                   SQLITE_STATIC);
            break;
        case TQamBoundValue::Unbound:
            // Marks the binding as failed, so a value without a bound form sends the whole
            // statement down the text route.
            rc = SQLITE_MISUSE;
            break;
        }
        bound = rc == SQLITE_OK;
    }
    bool done = false;
    if (bound) {
        // Remembered because some errors, a full disk for instance, make SQLite roll back the
        // transaction by itself, which shows as a change of this flag.
        const bool autocommit = sqlite3_get_autocommit(SQLiteDB) != 0;
        int rc;
        do
            rc = sqlite3_step(statement);
        while (rc == SQLITE_ROW);
        done = rc == SQLITE_DONE;
        // An error that ended the open transaction is not tried again as text outside it.
        if (!done && autocommit != (sqlite3_get_autocommit(SQLiteDB) != 0)) {
            // Built before the reset, while the connection's message still belongs to the failed
            // step.
            const EQamError error =
                EngineError(QStringLiteral("Error executing SQL statement"), text, SQLiteDB);
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            throw error;
        }
    }
    if (statement) {
        sqlite3_reset(statement);
        // The statement stays in fKept after this call, while its text bindings point into texts,
        // which is about to be freed.
        sqlite3_clear_bindings(statement);
    }
    // Anything else that did not run (a locked database included) runs as text, which retries, fails
    // and reports exactly as ExecSQL does.
    if (!done)
        RunStatement(text);
    fLastTime = static_cast<qint32>(timer.elapsed());
    return kind.insert ? GetLastInsertRowID() : 0;
}

// Sets N1 to W1 in the rows where N2 equals W2, or inserts such a row if there is none. W1 and W2
// are placed between quotes unchanged, so an apostrophe in them has to arrive doubled, as
// AddSlashes does it.
bool TQamDatabaseDB::SetValue(const QString &Tab, const QString &N1, const QString &W1, const QString &N2,
                              const QString &W2) {
    if (RowExists(Tab, N2 + QStringLiteral("='") + W2 + QLatin1Char('\''))) {
        ExecSQL(QStringLiteral("UPDATE ") + Tab + QStringLiteral(" SET ") + N1 + QStringLiteral("='") + W1 +
                QStringLiteral("' WHERE ") + N2 + QStringLiteral("='") + W2 + QLatin1Char('\''));
    } else {
        ExecSQL(QStringLiteral("INSERT INTO ") + Tab + QStringLiteral(" (id, ") + N1 + QStringLiteral(", ") +
                N2 + QStringLiteral(") VALUES (null,'") + W1 + QStringLiteral("','") + W2 +
                QStringLiteral("')"));
    }
    return true;
}

// True says that the statement ran, not that a row was there to delete; engine errors throw.
bool TQamDatabaseDB::DeleteRow(const QString &table, const QString &ID) {
    ExecSQL(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE id=") + ID);
    return true;
}

bool TQamDatabaseDB::UpdateBlobSQL(const QString &Tabela, const QString &Pole, const QString &fmType,
                                   const QString &fType, const QByteArray &Bufor, const QString &FileName,
                                   const QString &Where) {
    Q_UNUSED(fmType);
    Q_UNUSED(fType);
    QMutexLocker locker(&QamEngineLock());
    QamSettleTables();
    // A file name, when given, takes precedence: its content replaces the buffer.
    QByteArray content = Bufor;
    if (!FileName.isEmpty()) {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EQamError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") +
                            file.errorString());
        content = file.readAll();
    }
    // Empty content is written as an empty text literal; a blob column reads it back as null, like
    // an empty blob.
    if (content.isEmpty()) {
        ExecSQL(QStringLiteral("UPDATE ") + Tabela + QStringLiteral(" SET ") + Pole +
                QStringLiteral("='' WHERE ") + Where);
        return true;
    }
    const QString sql = QStringLiteral("UPDATE ") + Tabela + QStringLiteral(" SET ") + Pole +
                        QStringLiteral("= ? WHERE ") + Where;
    const QByteArray utf8 = ConvertToSQLite(sql);
    TStatement statement;
    if (sqlite3_prepare_v2(SQLiteDB, utf8.constData(), int(utf8.size()), &statement.handle, nullptr) !=
        SQLITE_OK)
        throw EngineError(QStringLiteral("Error executing SQL"), sql, SQLiteDB);
    if (!statement.handle || sqlite3_bind_parameter_count(statement.handle) < 1)
        throw EQamError(QStringLiteral("SQL must include a ? parameter"));
    // Placeholder 1 is the one in SET, because it stands before the condition in Where.
    if (sqlite3_bind_blob(statement.handle, 1, content.constData(), int(content.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        throw EQamError(QStringLiteral("Error binding blob to database"));
    if (sqlite3_step(statement.handle) != SQLITE_DONE)
        throw EngineError(QStringLiteral("Error executing SQL statement"), sql, SQLiteDB);
    return true;
}

// Doubles apostrophes for use inside a single-quoted SQL literal: O'Neil becomes O''Neil.
// Backslashes stay, as they have no special meaning in SQLite literals.
QString TQamDatabaseDB::AddSlashes(const QString &text) const {
    QString result = text;
    result.replace(QLatin1Char('\''), QLatin1String("''"));
    return result;
}

bool TQamDatabaseDB::BeginTransaction() {
    QMutexLocker locker(&QamEngineLock());
    // The engine's own flag is asked, not fInTransaction, since SQLite can end a transaction by
    // itself after an error. Transactions do not nest: a second begin joins the open one, and the
    // first Commit ends it.
    if (sqlite3_get_autocommit(SQLiteDB))
        RunStatement(QStringLiteral("BEGIN TRANSACTION;"));
    fInTransaction = true;
    return true;
}

bool TQamDatabaseDB::Commit() {
    QMutexLocker locker(&QamEngineLock());
    if (!sqlite3_get_autocommit(SQLiteDB))
        RunStatement(QStringLiteral("COMMIT;"));
    // Set after COMMIT has run: if that throws, the flag still says that a transaction is open.
    fInTransaction = false;
    return true;
}

bool TQamDatabaseDB::Rollback() {
    QMutexLocker locker(&QamEngineLock());
    // If SQLite has already rolled back after an error, there is nothing to send and just the flag
    // is cleared. Otherwise RunStatement first settles open results, which keep the rows as they
    // were before the rollback.
    if (!sqlite3_get_autocommit(SQLiteDB))
        RunStatement(QStringLiteral("ROLLBACK;"));
    fInTransaction = false;
    return true;
}

qint64 TQamDatabaseDB::GetLastInsertRowID() {
    QMutexLocker locker(&QamEngineLock());
    // The value belongs to the connection, not to a table: it is the id from its latest successful
    // insert, or 0 if there was none.
    return sqlite3_last_insert_rowid(SQLiteDB);
}

QString TQamDatabaseDB::Version() {
    QMutexLocker locker(&QamEngineLock());
    return QString::fromUtf8(sqlite3_libversion()) + QStringLiteral(" / QamDatabases 5.0");
}

QString TQamDatabaseDB::GetLastTime() const {
    // fLastTime is in milliseconds: 1234 is shown as "1.23 s".
    return QString::asprintf("%.2f s", fLastTime / 1000.0);
}
