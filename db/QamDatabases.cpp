// The handle registry (process-wide slots of open databases and result tables with their error texts)
// and the objects the program holds, TQamDatabase and TQamTable, which forward every call to it.
// The registry is used from the thread that calls the database layer; engine work is locked below it.
#include "db/QamDatabases.h"

#include "db/QamDatabasesDB.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <array>
#include <cmath>

namespace {

// Serves two cases: Guarded puts it in ER[0] when a handle has no open database, and
// QamDBLastErrorStr returns it for an index outside 0..QamMaxDatabases.
const QString BadHandleText = QStringLiteral("Niewłaściwy przedział!");
const QString NoDatabaseSlotText = QStringLiteral("Przekroczono limit otwartych baz danych!");
const QString NoTableSlotText = QStringLiteral("Przekroczono limit otwartych tabel!");

// Slot 0 of each table is never used; handles are slot numbers.
struct TRegistry {
    struct TTableSlot {
        std::unique_ptr<TQamTableDB> table;
        // Stays 0 until the slot is first filled, and real serials start at 1. Freeing a table
        // leaves the old serial in place; the next table stored in the slot overwrites it.
        quint64 serial = 0; // distinguishes successive tables of one slot
    };

    TRegistry() { QamEngineLock(); } // the lock must outlive the registry at program end
    ~TRegistry() { FreeAll(); }

    // Tables go before databases because a table keeps a pointer to its database (see Database()).
    // The error texts and nextSerial are left alone, so a serial is not handed out again after
    // everything has been freed.
    void FreeAll() {
        for (TTableSlot &slot : TB)
            slot.table.reset();
        for (auto &database : db)
            database.reset();
    }

    // One element more than the limit, so that a handle indexes the array directly without
    // subtracting 1.
    std::array<std::unique_ptr<TQamDatabaseDB>, QamMaxDatabases + 1> db;
    std::array<TTableSlot, QamMaxTables + 1> TB;
    std::array<QString, QamMaxDatabases + 1> ER; // ER[0]: last call as a whole; ER[i]: database i
    // Counts across all slots, not per slot, so two tables never carry the same serial even when
    // they sit in the same slot one after the other.
    quint64 nextSerial = 1;
};

// The registry is built at the first call and destroyed at program end, when its destructor frees
// whatever is still open.
TRegistry &Registry() {
    static TRegistry registry;
    return registry;
}

// Null covers both a handle out of range, such as the 0 of a failed creation, and a slot whose
// database has been freed. The range test must come first, since the handle is used as an array
// index.
TQamDatabaseDB *DatabaseAt(qint64 handle) {
    if (handle < 1 || handle > QamMaxDatabases)
        return nullptr;
    return Registry().db[handle].get();
}

// Finds a table only if it is still the one the caller was given. Example: a table is stored in
// slot 3 with serial 7 and freed, then another takes slot 3 with serial 8. The first holder asks
// for (3, 7) and gets null instead of reading the other's rows.
TQamTableDB *TableAt(qint64 handle, quint64 serial) {
    if (handle < 1 || handle > QamMaxTables)
        return nullptr;
    const TRegistry::TTableSlot &slot = Registry().TB[handle];
    return slot.serial == serial ? slot.table.get() : nullptr;
}

// The uniform handle call: bad handle gives the neutral result with the text in ER[0]; an engine
// error gives the neutral result with its text in ER[handle]; success empties ER[handle].
template <typename R, typename F>
R Guarded(qint64 handle, R neutral, F &&call) {
    TRegistry &registry = Registry();
    // The text is set before the check and cleared once the database is found, so the early return
    // needs no error handling of its own.
    registry.ER[0] = BadHandleText;
    TQamDatabaseDB *database = DatabaseAt(handle);
    if (!database)
        return neutral;
    registry.ER[0].clear();
    try {
        R result = call(*database);
        // Cleared only after the call has succeeded. Without this, the text of an earlier failure
        // would make Forward raise an error for a call that worked.
        registry.ER[handle].clear();
        return result;
    } catch (const EQamError &error) {
        // Only EQamError is turned into a kept text. Any other exception leaves Guarded, and
        // ER[handle] then still holds what it held before the call.
        registry.ER[handle] = error.Message();
        return neutral;
    }
}

// Stores a built table in the first free slot; 0 (and the text kept) when all are taken.
template <typename F>
qint64 StoreTable(qint64 handle, F &&build) {
    // The search and the build both run inside Guarded, so a bad handle, a failed query and a full
    // table registry all reach the caller as 0, with the reason in the error texts.
    return Guarded<qint64>(handle, 0, [&](TQamDatabaseDB &database) -> qint64 {
        TRegistry &registry = Registry();
        for (qint64 slot = 1; slot <= QamMaxTables; ++slot) {
            if (registry.TB[slot].table)
                continue;
            // The build finishes before the slot is assigned. If it throws, the slot stays empty
            // and no serial is used up.
            registry.TB[slot].table = build(database);
            registry.TB[slot].serial = registry.nextSerial++;
            return slot;
        }
        // Thrown inside Guarded, so this text ends up in ER[handle] and not in ER[0], unlike the
        // text for a lack of database slots.
        throw EQamError(NoTableSlotText);
    });
}

// The error kept for a database: the text of the last call as a whole, else the database's own.
QString KeptError(qint64 handle) {
    // ER[0] is asked first because a bad handle is reported only there. Both texts belong to the
    // latest calls, so read them before another call through the registry replaces them.
    const QString global = QamDBLastErrorStr(0);
    return global.isEmpty() ? QamDBLastErrorStr(handle) : global;
}

// Guarded, then the kept error raised again: the way every TQamDatabase operation forwards.
template <typename R, typename F>
R Forward(qint64 handle, R neutral, F &&call) {
    // Failure is recognised by the kept text and not by the result, so a genuine 0, false or empty
    // answer is returned normally. The neutral value is only what Guarded needs to return before
    // the error is raised here.
    R result = Guarded<R>(handle, neutral, std::forward<F>(call));
    const QString error = KeptError(handle);
    if (!error.isEmpty())
        throw EQamError(error);
    return result;
}

// A read of a result table; the neutral answer when its slot is gone.
template <typename R, typename F>
R ReadTable(qint64 handle, quint64 serial, R neutral, F &&read) {
    // Unlike Guarded, this leaves the error texts untouched: a lost table is answered silently,
    // and an exception thrown by the read goes straight to the caller.
    TQamTableDB *table = TableAt(handle, serial);
    return table ? read(*table) : neutral;
}

} // namespace

// ---- Handle functions ---------------------------------------------------------------------------------

qint64 QamDBCreateExt(const QString &Protokol, const QString &Serwer, const QString &Login,
                      const QString &Pass, const QString &DataBase, int Port, const QString &Specjalne) {
    TRegistry &registry = Registry();
    // Set in advance for the case where the loop finds no free slot. Both exits inside the loop
    // replace it, with the engine's message or with an empty text.
    registry.ER[0] = NoDatabaseSlotText;
    for (qint64 slot = 1; slot <= QamMaxDatabases; ++slot) {
        if (registry.db[slot])
            continue;
        try {
            // The slot is filled only when the constructor returns. If it throws, the slot stays
            // free and the function gives up with 0 instead of trying the next one.
            registry.db[slot] =
                std::make_unique<TQamDatabaseDB>(Protokol, Serwer, Login, Pass, DataBase, Port, Specjalne);
        } catch (const EQamError &error) {
            registry.ER[0] = error.Message();
            return 0;
        }
        // The slot may still carry the text of an earlier database, since FreeAll does not clear
        // texts. Left there, it would show up as an error of the new database.
        registry.ER[slot].clear();
        registry.ER[0].clear();
        return slot;
    }
    return 0;
}

bool QamDBFree(qint64 handle) {
    TRegistry &registry = Registry();
    TQamDatabaseDB *database = DatabaseAt(handle);
    if (database) {
        // The result tables of this database must go before it does, because they point to it.
        // TQamTable objects still held by the program stay usable: TableAt finds no table for them
        // and they give neutral answers.
        for (TRegistry::TTableSlot &slot : registry.TB) {
            if (slot.table && slot.table->Database() == database)
                slot.table.reset();
        }
        registry.db[handle].reset();
        registry.ER[handle].clear();
    }
    // Cleared even when the handle was not open, so the returned false is the only sign of that.
    registry.ER[0].clear();
    return database != nullptr;
}

bool QamDBAllFree() {
    Registry().FreeAll();
    return true;
}

qint64 QamDBExecSQL(const QString &sql, qint64 handle) {
    return Guarded<qint64>(handle, 0, [&](TQamDatabaseDB &database) { return database.ExecSQL(sql); });
}

qint64 QamDBGetTable(const QString &sql, qint64 handle, qint64 MinA, qint64 MinB) {
    return StoreTable(handle, [&](TQamDatabaseDB &database) { return database.GetTable(sql, MinA, MinB); });
}

// Index 0 is valid here and gives the text of the last call as a whole; 1 and up give the text of
// that database. Reading a text does not clear it.
QString QamDBLastErrorStr(qint64 i) {
    if (i < 0 || i > QamMaxDatabases)
        return BadHandleText;
    return Registry().ER[i];
}

QString QamDBGetRaport(qint64 handle) {
    TRegistry &registry = Registry();
    QString text = QStringLiteral("iDB=") + QString::number(handle) + QStringLiteral("\r\n");
    text += QStringLiteral("iDBMAX=") + QString::number(QamMaxDatabases) + QStringLiteral("\r\n");
    if (DatabaseAt(handle)) {
        text += QStringLiteral("iDB_TAB_MAX=") + QString::number(QamMaxTables) + QStringLiteral("\r\n");
        // Lists the occupied slots of the whole registry, whichever database they belong to. The
        // handle only decides whether the list is written at all.
        for (int slot = 1; slot <= QamMaxTables; ++slot) {
            if (registry.TB[slot].table) {
                text += QStringLiteral("Tab_") + QString::number(slot) + QStringLiteral("=NOT NULL >Query:") +
                        registry.TB[slot].table->Query() + QStringLiteral("\r\n");
            }
        }
    }
    registry.ER[0].clear();
    return text;
}

QString QamDBProtocols() {
    return QStringLiteral("SQLite;MySQL;PostgreSQL;Firebird;MSSQL;MSSQL-ADO;");
}

bool QamTBFree(qint64 handle) {
    // Handle 0 passes the range test but still gives false, because slot 0 is never filled.
    // Freeing the same handle twice is harmless too: the second call finds no table.
    if (handle < 0 || handle > QamMaxTables || !Registry().TB[handle].table)
        return false;
    Registry().TB[handle].table.reset();
    return true;
}

bool QamTBAllFree() {
    for (TRegistry::TTableSlot &slot : Registry().TB)
        slot.table.reset();
    return true;
}

// ---- TQamTable ----------------------------------------------------------------------------------------

TQamTable::TQamTable(qint64 handle, TQamDatabase *db)
    : idTB(handle), fSerial(Registry().TB[handle].serial), fDB(db) {}

// The table may already be gone, through QamTBFree or because its database was freed, and its slot
// may hold a later one. The serial check keeps this destructor from freeing a table that belongs
// to another object.
TQamTable::~TQamTable() {
    if (TableAt(idTB, fSerial))
        QamTBFree(idTB);
}

// The neutral answer here is true, not false, so that a loop running until the end of the rows
// stops when the table has been freed under it.
bool TQamTable::GetEOF() const {
    return ReadTable<bool>(idTB, fSerial, true, [&](TQamTableDB &table) { return table.GetEOF(); });
}
bool TQamTable::Next() {
    return ReadTable<bool>(idTB, fSerial, false, [&](TQamTableDB &table) { return table.Next(); });
}
bool TQamTable::Previous() {
    return ReadTable<bool>(idTB, fSerial, false, [&](TQamTableDB &table) { return table.Previous(); });
}
bool TQamTable::MoveFirst() {
    return ReadTable<bool>(idTB, fSerial, false, [&](TQamTableDB &table) { return table.MoveFirst(); });
}
bool TQamTable::MoveLast() {
    return ReadTable<bool>(idTB, fSerial, false, [&](TQamTableDB &table) { return table.MoveLast(); });
}
int TQamTable::RColCount() const {
    return ReadTable<int>(idTB, fSerial, 0, [&](TQamTableDB &table) { return table.RColCount(); });
}
int TQamTable::RRowCount() const {
    return ReadTable<int>(idTB, fSerial, 0, [&](TQamTableDB &table) { return table.RRowCount(); });
}
// An empty text can mean an empty field or a table that is gone; the two look the same to the
// caller. The other field reads behave likewise with their empty or zero answers.
QString TQamTable::GetColumns(int i) const {
    return ReadTable<QString>(idTB, fSerial, QString(),
                              [&](TQamTableDB &table) { return table.GetColumns(i); });
}
QString TQamTable::GetFields(int i) const {
    return ReadTable<QString>(idTB, fSerial, QString(),
                              [&](TQamTableDB &table) { return table.GetFields(i); });
}
QByteArray TQamTable::GetAnsiFields(int i) const {
    return ReadTable<QByteArray>(idTB, fSerial, QByteArray(),
                                 [&](TQamTableDB &table) { return table.GetAnsiFields(i); });
}
QString TQamTable::GetFieldByName(const QString &name) const {
    return ReadTable<QString>(idTB, fSerial, QString(),
                              [&](TQamTableDB &table) { return table.GetFieldByName(name); });
}
QByteArray TQamTable::GetAnsiFieldByName(const QString &name) const {
    return ReadTable<QByteArray>(idTB, fSerial, QByteArray(),
                                 [&](TQamTableDB &table) { return table.GetAnsiFieldByName(name); });
}
bool TQamTable::FieldExists(const QString &name) const {
    return ReadTable<bool>(idTB, fSerial, false, [&](TQamTableDB &table) { return table.FieldExists(name); });
}
qint64 TQamTable::FieldAsInteger(int i) const {
    return ReadTable<qint64>(idTB, fSerial, 0, [&](TQamTableDB &table) { return table.FieldAsInteger(i); });
}
double TQamTable::FieldAsDouble(int i) const {
    return ReadTable<double>(idTB, fSerial, 0, [&](TQamTableDB &table) { return table.FieldAsDouble(i); });
}
QString TQamTable::FieldAsString(int i) const {
    return ReadTable<QString>(idTB, fSerial, QString(),
                              [&](TQamTableDB &table) { return table.FieldAsString(i); });
}
QByteArray TQamTable::FieldAsBlob(int i) const {
    return ReadTable<QByteArray>(idTB, fSerial, QByteArray(),
                                 [&](TQamTableDB &table) { return table.FieldAsBlob(i); });
}
QString TQamTable::ConvertToXML(const QString &Add, bool Attachments) const {
    return ReadTable<QString>(idTB, fSerial, QString(),
                              [&](TQamTableDB &table) { return table.ConvertToXML(Add, Attachments); });
}

std::unique_ptr<QBuffer> TQamTable::GetAsImageStram(int i) const {
    auto stream = std::make_unique<QBuffer>();
    // The data must be set before the buffer is opened, since QBuffer ignores setData while open.
    // The buffer holds its own QByteArray, so the stream does not depend on this object. A table
    // that is gone gives an open but empty stream.
    stream->setData(FieldAsBlob(i));
    stream->open(QIODevice::ReadOnly);
    return stream;
}

// ---- TQamDatabase -------------------------------------------------------------------------------------

TQamDatabase::TQamDatabase(const QString &handle) : idDB(handle.toLongLong()), NoFree(true) {}

TQamDatabase::TQamDatabase(const QString &Protokol, const QString &Serwer, const QString &Login,
                           const QString &Pass, const QString &DataBase, int Port, const QString &SSLCaCert,
                           const QString &SSLCert, const QString &SSLChipherList, const QString &SSLKey,
                           const QString &KeyAuth, const QString &Specjalne)
    : fLogin(Login.trimmed()), fPass(Pass.trimmed()), fBase(DataBase.trimmed()), fPort(QString::number(Port)),
      fHost(Serwer) {
    Q_UNUSED(SSLCaCert);
    Q_UNUSED(SSLCert);
    Q_UNUSED(SSLChipherList);
    Q_UNUSED(SSLKey);
    Q_UNUSED(KeyAuth);
    const QString protocol = Protokol.trimmed();
    idDB = QamDBCreateExt(protocol, Serwer.trimmed(), fLogin, fPass, fBase, Port, Specjalne);
    // Creation has failed and owns no slot, so nothing is left to release. This matters because
    // the destructor does not run for an object whose constructor throws.
    if (idDB == 0)
        throw EQamError(QamDBLastErrorStr(0));
    const QString p = protocol.toLower();
    // For these protocols the base is a file path. Example: "/srv/data/kontakty.v2.db" gives the
    // directory "/srv/data/", the long name "kontakty.v2.db" and the short name "kontakty.v2". A
    // bare "kontakty.db" gives the directory "./".
    if (p == QLatin1String("sqlite") || p == QLatin1String("sqlite-uni") || p == QLatin1String("firebird")) {
        const QFileInfo file(fBase);
        fFilename = fBase;
        fDirectory = file.path() + QLatin1Char('/');
        fLongBaseName = file.fileName();
        fShortBaseName = file.completeBaseName();
    } else {
        // A server has no path to take apart. Host "db1" with base "crm" gives the long name
        // "db1//crm", and fDirectory stays unset in this branch.
        fLongBaseName = Serwer + QStringLiteral("//") + fBase;
        fShortBaseName = fBase;
    }
}

TQamDatabase::~TQamDatabase() {
    // An object made from an existing handle has NoFree set and leaves the database open for its
    // owner. An owning object takes the result tables of its database with it, through QamDBFree.
    if (!NoFree && idDB > 0)
        QamDBFree(idDB);
}

QString TQamDatabase::LastError() const {
    return KeptError(idDB);
}

qint64 TQamDatabase::ExecSQL(const QString &sql, bool Cache) {
    Q_UNUSED(Cache);
    // Recorded before the call, so that after an exception fLastQuery names the statement that
    // failed.
    fLastQuery = sql;
    return Forward<qint64>(idDB, 0, [&](TQamDatabaseDB &engine) -> qint64 { return engine.ExecSQL(sql); });
}

qint64 TQamDatabase::ExecSQLInline(const QString &sql) {
    fLastQuery = sql;
    return Forward<qint64>(idDB, 0,
                           [&](TQamDatabaseDB &engine) -> qint64 { return engine.ExecSQLInline(sql); });
}

qint64 TQamDatabase::ExecSQLBound(const QString &sql, const QString &shape,
                                  const std::vector<TQamBoundValue> &values) {
    fLastQuery = sql;
    return Forward<qint64>(
        idDB, 0, [&](TQamDatabaseDB &engine) -> qint64 { return engine.ExecBound(sql, shape, values); });
}

std::unique_ptr<TQamTable> TQamDatabase::WrapTable(qint64 handle) {
    // Success is judged by the kept texts and not by the handle, so this must directly follow the
    // StoreTable call that produced the handle; any registry call in between could change the
    // texts.
    const QString error = KeptError(idDB);
    if (!error.isEmpty()) {
        // An error text containing "violation" (matched case-sensitively) gives null instead of an
        // exception. Callers of GetTable, GetTableInline and GetTableBound must therefore test the
        // pointer before using it.
        if (error.contains(QLatin1String("violation")))
            return nullptr;
        throw EQamError(error);
    }
    return std::unique_ptr<TQamTable>(new TQamTable(handle, this));
}

std::unique_ptr<TQamTable> TQamDatabase::GetTable(const QString &sql, bool Cache, qint64 MinA, qint64 MinB,
                                                  int CacheTime) {
    Q_UNUSED(Cache);
    Q_UNUSED(CacheTime);
    fLastQuery = sql;
    return WrapTable(QamDBGetTable(sql, idDB, MinA, MinB));
}

std::unique_ptr<TQamTable> TQamDatabase::GetTableInline(const QString &sql) {
    fLastQuery = sql;
    return WrapTable(StoreTable(idDB, [&](TQamDatabaseDB &engine) { return engine.GetTableInline(sql); }));
}

std::unique_ptr<TQamTable> TQamDatabase::GetTableBound(const QString &sql, const QStringList &params) {
    fLastQuery = sql;
    return WrapTable(
        StoreTable(idDB, [&](TQamDatabaseDB &engine) { return engine.GetTableBound(sql, params); }));
}

QString TQamDatabase::GetValue(const QString &sql, const QString &Def, int NrPola, bool Cache) {
    Q_UNUSED(Cache);
    const std::unique_ptr<TQamTable> table = GetTable(sql, false, 1);
    // Def stands in for a missing row and for the null that WrapTable gives on a "violation";
    // other errors are raised. A row whose field is empty gives that empty text, not Def.
    if (!table || table->GetEOF())
        return Def;
    // The text is taken out before the local table object is destroyed, which also frees its slot.
    // Single-value reads thus do not use up the table limit.
    return table->GetFields(NrPola);
}

double TQamDatabase::GetValue(const QString &sql, int NrPola, bool Cache, double Def) {
    // The empty default makes a missing row fail the number conversion below, which then leads to
    // Def.
    const QString text = GetValue(sql, QString(), NrPola, Cache);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return Def;
    // Rounds to four decimals: 12.345678 becomes 123456.78, then 123457, and the result is
    // 12.3457. Def is returned unrounded.
    return std::round(value * 10000.0) / 10000.0;
}

QByteArray TQamDatabase::GetAnsiValue(const QString &sql, const QByteArray &Def, int NrPola) {
    return Forward<QByteArray>(idDB, QByteArray(), [&](TQamDatabaseDB &engine) -> QByteArray {
        return engine.GetAnsiValue(sql, Def, NrPola);
    });
}

int TQamDatabase::CountSQL(const QString &sql) {
    return Forward<int>(idDB, 0, [&](TQamDatabaseDB &engine) -> int { return engine.CountSQL(sql); });
}

bool TQamDatabase::SetValue(const QString &Tab, const QString &N1, const QString &W1, const QString &N2,
                            const QString &W2, bool Cache) {
    Q_UNUSED(Cache);
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        // The two values are escaped here, so callers pass them raw; a value escaped beforehand
        // would have its quotes doubled twice. The table and column names go on unchanged.
        return engine.SetValue(Tab, N1, AddSlashes(W1), N2, AddSlashes(W2));
    });
}

bool TQamDatabase::RowExists(const QString &Table, const QString &Where) {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.RowExists(Table, Where); });
}

bool TQamDatabase::IdExists(const QString &Table, qint64 id) {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.IdExists(Table, id); });
}

bool TQamDatabase::DeleteRow(const QString &table, const QString &ID) {
    bool isNumber = false;
    // Only the flag matters, the number itself is dropped. " 15 " is accepted and passed on
    // trimmed, while "15a" or an empty text is refused before anything reaches the engine.
    ID.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        throw EQamError(QStringLiteral("Niedozwolony identyfikator wiersza: ") + ID);
    return Forward<bool>(
        idDB, false, [&](TQamDatabaseDB &engine) -> bool { return engine.DeleteRow(table, ID.trimmed()); });
}

std::unique_ptr<TQamInsertUpdateRow> TQamDatabase::InsertUpdateRow(const QString &table) {
    return std::make_unique<TQamInsertUpdateRow>(this, table);
}

qint64 TQamDatabase::DuplicateRow(const QString &table, const QString &ID) {
    // Comes first because the name is later joined into the SELECT: an unknown table ends here
    // with 0 instead of a failed query.
    if (!TableExists(table))
        return 0;
    bool isNumber = false;
    ID.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        throw EQamError(QStringLiteral("Niedozwolony identyfikator wiersza: ") + ID);
    QStringList names;
    QStringList types;
    GetTableInfo(table, names, true, types);
    // The ID is joined into the statement as text, which relies on the number check above.
    const std::unique_ptr<TQamTable> row = GetTable(
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id=") + ID.trimmed(), false, 1);
    if (!row || row->GetEOF())
        return 0;
    const std::unique_ptr<TQamInsertUpdateRow> writer = InsertUpdateRow(table);
    // Starts at 1 to leave out the first column, so the table must have its id there. With id in
    // another place, the old value would be copied into the new row.
    for (int i = 1; i < row->RColCount(); ++i) {
        const QString column = row->GetColumns(i);
        // The lookup is exact, so it depends on the table information holding lower-case names:
        // "PNAZ" is looked up as "pnaz". A column without a match is left out of the copy.
        const int at = names.indexOf(column.toLower());
        if (at < 0)
            continue;
        QString type = types.at(at);
        if (type == QLatin1String("varchar(-1)"))
            type = QStringLiteral("blob");
        writer->Add(column, type, row->GetAnsiFields(i), false, row->GetFields(i), type);
    }
    return writer->Execute(QStringLiteral("0"));
}

QString TQamDatabase::RowToXML(const QString &sql) {
    const std::unique_ptr<TQamTable> table = GetTable(sql);
    QString xml;
    // The pointer is tested in the loop condition because GetTable may return null; the result is
    // then an empty text, the same as for a query without rows.
    for (; table && !table->GetEOF(); table->Next())
        xml += table->ConvertToXML(QString(), true);
    return xml;
}

bool TQamDatabase::BeginTransaction() {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.BeginTransaction(); });
}

bool TQamDatabase::Commit() {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool { return engine.Commit(); });
}

bool TQamDatabase::Rollback() {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool { return engine.Rollback(); });
}

bool TQamDatabase::InTransaction() {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool { return engine.InTransaction(); });
}

qint64 TQamDatabase::GetLastInsertRowID() {
    return Forward<qint64>(idDB, 0,
                           [&](TQamDatabaseDB &engine) -> qint64 { return engine.GetLastInsertRowID(); });
}

QString TQamDatabase::Protocol() {
    return Forward<QString>(idDB, QString(),
                            [&](TQamDatabaseDB &engine) -> QString { return engine.Protocol(); });
}

QStringList TQamDatabase::Protocols() {
    QStringList list;
    Protocols(list);
    return list;
}

void TQamDatabase::Protocols(QStringList &list) {
    QamRozbij(list, QamDBProtocols(), QStringLiteral(";"), false);
}

QString TQamDatabase::Version() {
    // Without an open database Forward would raise the bad-handle error, so the layer's own
    // version text is given instead.
    if (!DatabaseAt(idDB))
        return QStringLiteral("QamDatabases 5.0");
    return Forward<QString>(idDB, QString(),
                            [&](TQamDatabaseDB &engine) -> QString { return engine.Version(); });
}

QString TQamDatabase::GetLastTime() {
    return Forward<QString>(idDB, QString(),
                            [&](TQamDatabaseDB &engine) -> QString { return engine.GetLastTime(); });
}

QString TQamDatabase::CzasLast(qint32 TM) {
    // The moment TM seconds ago as Unix time, in parentheses for use inside an SQL expression.
    // With the clock at 1700000060 and TM = 60 the result is "(1700000000)"; a negative TM gives a
    // later moment.
    const qint64 seconds = qint64(DateTimeToUnix(QDateTime::currentDateTime())) - TM;
    return QLatin1Char('(') + QString::number(seconds) + QLatin1Char(')');
}

QString TQamDatabase::addDateTime(const QDateTime &value) {
    return QLatin1Char('\'') + QamDateTimeToStr(value) + QLatin1Char('\'');
}

// Texts are written as given; a quote in them is escaped so that the literal stays one literal.
QString TQamDatabase::addDateTime(const QString &value) {
    return QLatin1Char('\'') + AddSlashes(value) + QLatin1Char('\'');
}

QString TQamDatabase::addDate(const QDate &value) {
    // Example: 17 May 2024 gives '2024-05-17' with the quotes included. An invalid date formats as
    // an empty text and gives just the two quotes.
    return QLatin1Char('\'') + value.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

QString TQamDatabase::addDate(const QString &N, const QString &MT) {
    Q_UNUSED(MT);
    return QLatin1Char('\'') + AddSlashes(N) + QLatin1Char('\'');
}

QString TQamDatabase::AddSlashes(const QString &text) {
    // Works on a copy because replace changes the string in place. O'Brien becomes O''Brien; a
    // second pass would double the quotes again, so escape a text exactly once.
    QString result = text;
    return result.replace(QLatin1Char('\''), QLatin1String("''"));
}

bool TQamDatabase::UpdateBlobSQL(const QString &Tabela, const QString &Pole, const QString &fmType,
                                 const QString &fType, const QByteArray &Bufor, const QString &FileName,
                                 const QString &Where) {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        return engine.UpdateBlobSQL(Tabela, Pole, fmType, fType, Bufor, FileName, Where);
    });
}

bool TQamDatabase::Ping() {
    // Sends nothing to the engine: true means that the handle has an open database object. A bad
    // handle raises an error and does not return false. Like any successful call, it empties the
    // kept error text.
    return Forward<bool>(idDB, false, [](TQamDatabaseDB &) -> bool { return true; });
}

int TQamDatabase::MAX_ALLOWED_PACKET() {
    return Forward<int>(idDB, 0, [&](TQamDatabaseDB &engine) -> int { return engine.MAX_ALLOWED_PACKET(); });
}

bool TQamDatabase::SupportEncryptSQLite() {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.SupportEncryptSQLite(); });
}

bool TQamDatabase::SetKey(const QString &password) {
    Q_UNUSED(password);
    return false;
}

bool TQamDatabase::SetReKey(const QString &password) {
    Q_UNUSED(password);
    return false;
}

QString TQamDatabase::GetOptions(const QString &N, const QString &S) {
    // The two lists run in parallel: the value at index i belongs to the name at index i, so they
    // must be filled and cleared together. A hit returns the stored value and does not look at S.
    for (int i = 0; i < fOptionsCacheA.size(); ++i) {
        if (fOptionsCacheA.at(i).compare(N, Qt::CaseInsensitive) == 0)
            return fOptionsCacheB.at(i);
    }
    const QString value = GetValue(QStringLiteral("SELECT wartosc FROM dk_configs WHERE nazwa='") +
                                       AddSlashes(N) + QLatin1Char('\''),
                                   S);
    // A default is cached like a value read from the table. If "X" has no row and is first asked
    // with "1", a later call with "0" also gives "1" until setOptions empties the cache. When the
    // query raises an error, nothing is cached.
    fOptionsCacheA += N;
    fOptionsCacheB += value;
    return value;
}

bool TQamDatabase::GetOptionsBool(const QString &N, bool V) {
    // Only the exact text "1" counts as true; a stored "true" reads as false. The default takes
    // the same way through the cache as a text.
    return GetOptions(N, MBoolToStr(V)) == QLatin1String("1");
}

void TQamDatabase::setOptions(const QString &N, const QString &S) {
    // The cache is emptied before the write, so that even if SetValue throws, the next read goes
    // to the database. The whole cache goes, not just the entry for N.
    fOptionsCacheA.clear();
    fOptionsCacheB.clear();
    SetValue(QStringLiteral("dk_configs"), QStringLiteral("wartosc"), S, QStringLiteral("nazwa"), N);
}

void TQamDatabase::setOptionsBool(const QString &N, bool V) {
    setOptions(N, MBoolToStr(V));
}

QString TQamDatabase::GetRaport() const {
    return QamDBGetRaport(idDB);
}

QString TQamDatabase::getDirectoryAttachment() const {
    // The constructors here set fDirectory only for the file-based protocols.
    return MiejsceZapisuZalacznikow != 0 ? SerwerFTP.DIR2 : fDirectory;
}

QString TQamDatabase::CompanyInfoToXML() const {
    QString xml = QStringLiteral("<row>\r\n");
    for (int i = 0; i < FirmaInfo.getCount(); ++i) {
        const QString name = FirmaInfo.GetIndexName(i);
        xml += QLatin1Char('<') + name + QLatin1Char('>') + FirmaInfo.GetIndexValue(i) +
               QStringLiteral("</") + name + QStringLiteral(">\r\n");
    }
    return xml + QStringLiteral("</row>\r\n");
}

// ---- Schema -------------------------------------------------------------------------------------------

bool TQamDatabase::CreateTable(const QString &fTableName, const QString &fTableBody) {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        return engine.CreateTable(fTableName, fTableBody);
    });
}

bool TQamDatabase::AlterTable(const QString &fTableName, const QString &fTableBody) {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        return engine.AlterTable(fTableName, fTableBody);
    });
}

bool TQamDatabase::CreateTrigger(const QString &Table, const QString &Name, const QString &Query) {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        return engine.CreateTrigger(Table, Name, Query);
    });
}

bool TQamDatabase::RenameTable(const QString &OldName, const QString &NewName) {
    return Forward<bool>(
        idDB, false, [&](TQamDatabaseDB &engine) -> bool { return engine.RenameTable(OldName, NewName); });
}

bool TQamDatabase::EmptyTable(const QString &TableName, bool Empty) {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.EmptyTable(TableName, Empty); });
}

bool TQamDatabase::TableExists(const QString &TableName) {
    return Forward<bool>(idDB, false,
                         [&](TQamDatabaseDB &engine) -> bool { return engine.TableExists(TableName); });
}

QStringList &TQamDatabase::Tables(QStringList &L) {
    // Forward raises an error before the assignment takes place, so on failure L keeps its earlier
    // content. On success the content is replaced, not added to.
    L = Forward<QStringList>(idDB, QStringList(), [](TQamDatabaseDB &engine) { return engine.Tables(); });
    return L;
}

void TQamDatabase::RefreshTables() {
    Forward<bool>(idDB, false, [](TQamDatabaseDB &engine) {
        engine.RefreshTables();
        // Forward needs a value to return, so this lambda supplies one for a call that has none;
        // the result is ignored and errors are still raised.
        return true;
    });
}

bool TQamDatabase::ClearBuffers() {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        engine.ClearBuffers();
        return true;
    });
}

bool TQamDatabase::FieldExists(const QString &TableField, const QString &TableName) {
    return Forward<bool>(idDB, false, [&](TQamDatabaseDB &engine) -> bool {
        return engine.FieldExists(TableField, TableName);
    });
}

QString TQamDatabase::FieldType(const QString &TableField, const QString &TableName) {
    return Forward<QString>(idDB, QString(), [&](TQamDatabaseDB &engine) -> QString {
        return engine.FieldType(TableField, TableName);
    });
}

QString TQamDatabase::GetFields(const QString &fTableName) {
    return Forward<QString>(idDB, QString(), [&](TQamDatabaseDB &engine) {
        QString joined;
        // Each name is followed by a semicolon, the last one too: columns id and pnaz give
        // "id;pnaz;". No columns give an empty text.
        for (const QString &name : engine.GetFields(fTableName))
            joined += name + QLatin1Char(';');
        return joined;
    });
}

QStringList &TQamDatabase::GetTableInfo(const QString &table, QStringList &L1, bool Dostosuj,
                                        QStringList &L2) {
    Q_UNUSED(Dostosuj);
    // Cleared before the query, so that after an error the caller is left with empty lists and not
    // with the columns of another table.
    L1.clear();
    L2.clear();
    const TQamTableColumns columns = Forward<TQamTableColumns>(
        idDB, TQamTableColumns(), [&](TQamDatabaseDB &engine) { return engine.Columns(table); });
    // Entry i of both lists describes the same column, which DuplicateRow relies on. L1 and L2
    // must be different lists, or the types would overwrite the names.
    L1 = columns.names;
    L2 = columns.types;
    return L1;
}

qint64 TQamDatabase::SetCounterTable(const QString &table, qint64 Value) {
    return Forward<qint64>(
        idDB, -1, [&](TQamDatabaseDB &engine) -> qint64 { return engine.SetCounterTable(table, Value); });
}
