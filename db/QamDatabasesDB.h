// The engine level of the local database layer: TQamDatabaseDB owns one SQLite connection and its
// schema caches, TQamTableDB holds one query result as a snapshot of the database. Errors are raised as
// EQamError with the engine's or the layer's text; the handle layer (QamDatabases.h) catches them.
// Every engine action runs under one process-wide recursive lock.
#pragma once

#include "db/QamIdentifiers.h"
#include "db/QamInsertUpdateRow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TQamDatabaseDB;

// The engine lock: held around every statement, result build, table read and transaction step.
QRecursiveMutex &QamEngineLock();
// A statement or query text as the engine takes it (UTF-8).
QByteArray ConvertToSQLite(const QString &text);
// The protocol text as the layer keeps it: lower case, known prefixes shortened to their protocol
// ("sqlite-uni", "sqlite", "mssql-ado", "mssql", "firebird", "oracle"), anything else as it is.
QString QamNormaliseProtocol(const QString &protocol);

// Before a statement that may write runs on any connection, every result still read from the engine
// is read to its end into memory, so that a result never sees later changes and holds no lock.
void QamSettleTables();

// One query result. Its rows come straight from the engine as the cursor moves forward; the whole result
// is read into memory when something needs it (a count, a move back or to the last row, a statement
// that may write), while the open statement still keeps the database as the result saw it. Rows a
// forward reading has passed are not kept: after the end, a move back runs the query again.
// Column names are upper-cased; each column has a value kind fixed by its declared type or, without
// one, by the first row's value.
class TQamTableDB {
public:
    enum TKind { KindNone, KindInteger, KindFloat, KindText, KindBlob };

    // Runs the query (params bound as texts to its "?" placeholders, in order) and reads its first row;
    // a failure of either is raised.
    TQamTableDB(TQamDatabaseDB *db, sqlite3 *connection, const QString &query,
                const QStringList &params = QStringList());
    ~TQamTableDB();
    TQamTableDB(const TQamTableDB &) = delete;
    TQamTableDB &operator=(const TQamTableDB &) = delete;

    TQamDatabaseDB *Database() const { return fDB; }
    const QString &Query() const { return sQuery; }

    bool GetEOF() const { return !fStream && fRow >= fEnd; }
    bool Next();
    bool Previous();
    bool MoveFirst();
    bool MoveLast();
    int RColCount() const { return static_cast<int>(fColumns.size()); }
    int RRowCount();

    QString GetColumns(int i) const;
    QString GetFields(int i) const;
    QByteArray GetAnsiFields(int i) const;
    QString GetFieldByName(const QString &name) const;
    QByteArray GetAnsiFieldByName(const QString &name) const;
    bool FieldExists(const QString &name) const;
    qint64 FieldAsInteger(int i) const;
    double FieldAsDouble(int i) const;
    QString FieldAsString(int i) const;
    QByteArray FieldAsBlob(int i) const;
    QString ConvertToXML(const QString &Add, bool Attachments) const;

    // Reads the rest of the rows into memory and lets the statement go.
    void Settle();

private:
    struct TColumn {
        QString name; // upper-cased
        TKind kind = KindNone;
        std::vector<qint64> ints;    // KindInteger values
        std::vector<double> doubles; // KindFloat values
        QByteArray bytes;            // KindText/KindBlob values, one after another
        std::vector<qsizetype> ends; // KindText/KindBlob: end of each row's value in bytes
        std::vector<char> nulls;     // 1 where the row holds SQL NULL (or an empty blob)
    };
    // One value of the current row as the reading rules see it; data is borrowed.
    struct TCell {
        TKind kind = KindNone;
        bool null = true;
        qint64 integer = 0;
        double real = 0;
        const char *data = nullptr;
        qsizetype size = 0;
    };

    // Prepares the query, binds the parameters and steps to the first row; the statement when there is
    // one, null for an empty result.
    sqlite3_stmt *Start();
    void ReadFirstRowShape(sqlite3_stmt *statement);
    // Steps the open statement; false (and the statement let go) at the end or on a failure.
    bool StepStream();
    void CloseStream();
    // Holds in memory the row the statement is on, as row first, and every row after it.
    void Hold(sqlite3_stmt *statement, qsizetype first);
    void AppendRow(sqlite3_stmt *statement);
    // Runs the query again and holds all of its rows; for a move back after the end.
    void ReadAgain();
    // Reads the whole result from its first row into memory; false (logged) when the query fails.
    bool HoldFromStart();
    // The column for a read of the current row: raises on a bad index or at the end.
    const TColumn &CellColumn(int i) const;
    TCell Cell(int i) const;
    int ColumnByName(const QString &name) const;
    static QByteArray CellBytes(const TCell &cell);
    static QString CellText(const TCell &cell);

    TQamDatabaseDB *fDB;             // the engine object the result came from; not owned
    sqlite3 *fConnection;            // its connection
    QString sQuery;                  // the query text as run
    QStringList fParams;             // the values bound to it
    std::vector<TColumn> fColumns;   // empty when there are no rows
    sqlite3_stmt *fStream = nullptr; // open while rows come from the engine; positioned at row fRow
    qsizetype fRow = 0;              // current row index
    qsizetype fBase = 0;             // rows held in memory: fBase .. fEnd - 1
    qsizetype fEnd = 0;              // the row count once the statement is let go
    // Names asked so far with their column positions; readers ask the same names in the same order
    // row after row, so the entry after the last one found is tried first.
    mutable std::vector<std::pair<QString, int>> fAskedNames;
    mutable size_t fNextAsked = 0;
};

// Columns of one table as the engine declares them, names and types adjusted (see GetTableInfo).
struct TQamTableColumns {
    QString description; // name + "@" + type + ";" for each column
    QStringList names;   // lower case, engine order
    QStringList types;   // adjusted type texts, index-aligned with names

    // The position of a column (any case), -1 when the table has none.
    int Find(const QString &name) const;
};

class TQamDatabaseDB {
public:
    // Opens a database. Only the protocol "sqlite" opens (DataBase is the file, created when
    // missing); any other protocol fails. Raises EQamError with the open's error text.
    TQamDatabaseDB(const QString &Protokol, const QString &Serwer, const QString &Login, const QString &Pass,
                   const QString &DataBase, int Port, const QString &Specjalne);
    ~TQamDatabaseDB();
    TQamDatabaseDB(const TQamDatabaseDB &) = delete;
    TQamDatabaseDB &operator=(const TQamDatabaseDB &) = delete;

    // Statements and queries.
    qint64 ExecSQL(const QString &sql);
    qint64 ExecSQLInline(const QString &sql);
    std::unique_ptr<TQamTableDB> GetTable(const QString &sql, qint64 MinA, qint64 MinB);
    std::unique_ptr<TQamTableDB> GetTableInline(const QString &sql);
    std::unique_ptr<TQamTableDB> GetTableBound(const QString &sql, const QStringList &params);
    int CountSQL(const QString &sql);
    QByteArray GetAnsiValue(const QString &sql, const QByteArray &Def, int NrPola);
    bool RowExists(const QString &Table, const QString &Where);
    // RowExists(Table, "id=" + id) through a kept prepared query; a failure is reported by RowExists.
    bool IdExists(const QString &Table, qint64 id);
    // ExecSQL(sql) run as the prepared statement shape (kept until the schema changes) with values bound;
    // a failure is reported as ExecSQL(sql) reports it.
    qint64 ExecBound(const QString &sql, const QString &shape, const std::vector<TQamBoundValue> &values);
    bool SetValue(const QString &Tab, const QString &N1, const QString &W1, const QString &N2,
                  const QString &W2);
    bool DeleteRow(const QString &table, const QString &ID);
    bool UpdateBlobSQL(const QString &Tabela, const QString &Pole, const QString &fmType,
                       const QString &fType, const QByteArray &Bufor, const QString &FileName,
                       const QString &Where);
    QString AddSlashes(const QString &text) const;

    // Transactions.
    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    bool InTransaction() const { return fInTransaction; }

    qint64 GetLastInsertRowID();
    const QString &Protocol() const { return fProtokol; }
    QString Version();
    QString GetLastTime() const;
    const QString &LastTable() const { return fLastTable; }
    bool SupportEncryptSQLite() const { return fSupportEncryptSQlite; }
    int MAX_ALLOWED_PACKET() const { return fMAX_ALLOWED_PACKET; }
    void SetAdminMode(bool value) { fAdminMode = value; }

    // Schema operations and their caches (QamDatabasesSchema.cpp).
    bool CreateTable(const QString &fTableName, const QString &fTableBody, bool temporary = false);
    bool AlterTable(const QString &fTableName, const QString &fTableBody);
    bool CreateTrigger(const QString &Table, const QString &Name, const QString &Query);
    bool RenameTable(const QString &OldName, const QString &NewName);
    bool EmptyTable(const QString &TableName, bool Empty);
    bool TableExists(const QString &TableName);
    QStringList Tables();
    void RefreshTables();
    bool ClearBuffers();
    bool FieldExists(const QString &TableField, const QString &TableName);
    QString FieldType(const QString &TableField, const QString &TableName);
    QStringList GetFields(const QString &fTableName);
    // The adjusted column description of a table, read once and then served from the cache.
    const TQamTableColumns &Columns(const QString &table);
    QString GetTableInfo(const QString &table) { return Columns(table).description; }
    qint64 SetCounterTable(const QString &table, qint64 Value);

private:
    // What ExecSQL makes of a statement's beginning; it notes the table named in fLastTable.
    struct TStatementKind {
        bool insert = false;
        bool alter = false;
        bool schema = false; // it may change the schema: the kept statements go
    };
    TStatementKind NoteStatement(const QString &statement);
    // Runs one statement (its first, if the text holds several), retrying while the database is locked.
    void RunStatement(const QString &sql);
    // The kept prepared statement of sql, prepared now when it is not kept yet; null when it does not
    // prepare. It is reset and has no values bound.
    sqlite3_stmt *KeptStatement(const QString &sql);
    // Finalises the kept statements (the schema they were prepared on may change).
    void DropKeptStatements();
    // The column change emulated on SQLite; true when it took the statement over.
    bool AlterColumn(const QString &sql, const QString &table);
    void RebuildWithoutColumn(const QString &table, const QString &column, const QString &action,
                              const QString &definition);
    void FillTableCache();
    void ClearColumnCache();

    sqlite3 *SQLiteDB = nullptr; // the open connection
    QString fBazaDanych;         // database file as passed
    QString fProtokol;           // normalised protocol
    QString fLastTable;          // table named by the last write statement
    qint32 fLastTime = 0;        // duration of the last statement, milliseconds
    QStringList fListaTabel;     // table cache: lower-case names, in engine order
    QSet<QString> fTabelSet;     // the same names, for lookups
    // Column descriptions by lower-case table name; shared pointers keep the last one found valid.
    QHash<QString, std::shared_ptr<const TQamTableColumns>> fListaPol;
    QString fLastColumnsTable;                            // table name last asked of Columns, as asked
    std::shared_ptr<const TQamTableColumns> fLastColumns; // and its description
    qint32 fMAX_ALLOWED_PACKET = 0;                       // server engines only
    bool fSupportEncryptSQlite = false;                   // SQLite is linked without the key entry points
    bool fInTransaction = false;
    bool fAdminMode = false;              // stored for the admin-mode call; nothing reads it
    QHash<QString, sqlite3_stmt *> fKept; // prepared statements by their text; owned, finalised on close
    QString fIdTable;                     // the table IdExists asked about last
    sqlite3_stmt *fIdStatement = nullptr; // and its kept query; null when not kept
};
