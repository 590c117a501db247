// The local database as the program sees it: TQamDatabase (one open database) and TQamTable (one query
// result, fixed when it is built), both holding only a handle into the process-wide handle registry,
// whose functions (QamDB*, QamTB*) catch engine errors and keep their texts. TQamDatabase raises a kept
// text again as EQamError, so callers see the engine's or the layer's own message. Only the protocol
// "sqlite" opens.
#pragma once

#include "db/QamIdentifiers.h"
#include "db/QamInsertUpdateRow.h"
#include "util/QamInlineClasses.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class TQamDatabase;

// ---- Handle registry --------------------------------------------------------------------------------
// Up to 100 open databases (handles 1..100) and 1000 open result tables (handles 1..1000) per process.

inline constexpr int QamMaxDatabases = 100;
inline constexpr int QamMaxTables = 1000;

// Opens an engine object in the first free database slot; 0 on failure (the text in slot 0).
qint64 QamDBCreateExt(const QString &Protokol, const QString &Serwer, const QString &Login,
                      const QString &Pass, const QString &DataBase, int Port, const QString &Specjalne);
// Frees a database with every result table still open on it.
bool QamDBFree(qint64 handle);
// Frees every table, then every database.
bool QamDBAllFree();
// Runs a statement; 0 on a bad handle or an engine error (its text kept for the database).
qint64 QamDBExecSQL(const QString &sql, qint64 handle);
// Builds a result table in the first free table slot; 0 on failure.
qint64 QamDBGetTable(const QString &sql, qint64 handle, qint64 MinA, qint64 MinB);
// The error text of slot i (0 = the last call as a whole); "Niewłaściwy przedział!" outside 0..100.
QString QamDBLastErrorStr(qint64 i);
// Diagnostic text: the handle, the limits and the query of every open table.
QString QamDBGetRaport(qint64 handle);
QString QamDBProtocols();
bool QamTBFree(qint64 handle);
bool QamTBAllFree();

// ---- Result table -----------------------------------------------------------------------------------

// A query result with a row cursor. Column names are upper case; field reads follow the reading rules
// of the engine table (integers and floats as decimal text, NULL as "0" or empty). Reads raise only
// their own errors ("Table is at End of File", "Field not found in dataset: " + name, ...). A table
// whose database is gone reads as empty.
class TQamTable {
public:
    ~TQamTable();
    TQamTable(const TQamTable &) = delete;
    TQamTable &operator=(const TQamTable &) = delete;

    qint64 Handle() const { return idTB; }
    bool GetEOF() const;
    bool Next();
    bool Previous();
    bool MoveFirst();
    bool MoveLast();
    int RColCount() const;
    int RRowCount() const;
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
    // A read-only buffer over FieldAsBlob(i), positioned at its start.
    std::unique_ptr<QBuffer> GetAsImageStram(int i) const;
    // The current row as "<row>" lines: one " <NAME>value</NAME>" per column; values over 300
    // characters or holding "<" or ">" become CDATA "%binary%" + hex bytes (empty without Attachments).
    QString ConvertToXML(const QString &Add, bool Attachments) const;

private:
    friend class TQamDatabase;
    TQamTable(qint64 handle, TQamDatabase *db);

    qint64 idTB;       // handle in the table registry
    quint64 fSerial;   // identifies this table's occupancy of its slot
    TQamDatabase *fDB; // the database it came from; not owned
};

// ---- Database ---------------------------------------------------------------------------------------

// FTP settings kept with the database; only DIR2 is read here.
struct TSerwerFTP {
    QString USER;
    QString PASSWORD;
    QString DIR;
    QString DIRZAL;
    QString DIR2;
};

class TQamDatabase {
public:
    // Attaches to a database already open under the handle (decimal text); does not close it.
    explicit TQamDatabase(const QString &handle);
    // Opens a database; the program passes "sqlite" and the file name as DataBase (created when
    // missing). Raises EQamError with the open's error text; any other protocol is refused.
    TQamDatabase(const QString &Protokol, const QString &Serwer, const QString &Login, const QString &Pass,
                 const QString &DataBase, int Port = 0, const QString &SSLCaCert = QString(),
                 const QString &SSLCert = QString(), const QString &SSLChipherList = QString(),
                 const QString &SSLKey = QString(), const QString &KeyAuth = QString(),
                 const QString &Specjalne = QString());
    // Closes the database (and every table still open on it) unless it was only attached.
    ~TQamDatabase();
    TQamDatabase(const TQamDatabase &) = delete;
    TQamDatabase &operator=(const TQamDatabase &) = delete;

    qint64 Handle() const { return idDB; }
    bool getConnected() const { return idDB > 0; }

    // Runs one statement (only the first of several); the new row's id for "insert into", else 0.
    // A locked database is tried again 5 times, 400 ms apart. "alter table t drop c" and
    // "alter table t modify c ..." rebuild the table keeping every row.
    qint64 ExecSQL(const QString &sql, bool Cache = false);
    // Runs one statement unchanged, with no analysis; always 0.
    qint64 ExecSQLInline(const QString &sql);
    // Our addition, for the row writer: runs the INSERT or UPDATE text sql as the same statement with
    // placeholders (shape) bound with values, prepared once and kept. Everything else is as ExecSQL(sql)
    // does: the answer, the last statement and table, the retry, and the error texts, which name sql.
    qint64 ExecSQLBound(const QString &sql, const QString &shape, const std::vector<TQamBoundValue> &values);
    // Runs a query. The window: MinA > 0 with MinB < 1 takes the first MinA rows, else MinB rows from
    // offset MinA (" LIMIT ..." appended unless the query has one). "describe t" and "show tables" are
    // rewritten for SQLite. Null when the engine reports a "violation".
    std::unique_ptr<TQamTable> GetTable(const QString &sql, bool Cache = false, qint64 MinA = 0,
                                        qint64 MinB = 0, int CacheTime = 0);
    std::unique_ptr<TQamTable> GetTableInline(const QString &sql);
    // Our addition: runs the query with params bound in order to its "?" placeholders (as texts), so
    // that outside values never become part of the SQL text.
    std::unique_ptr<TQamTable> GetTableBound(const QString &sql, const QStringList &params);
    // Field NrPola of the first row as text; Def when there is no row.
    QString GetValue(const QString &sql, const QString &Def, int NrPola = 0, bool Cache = false);
    // Field NrPola of the first row as a number rounded to 4 decimals; Def when there is no row or
    // the field is not a number.
    double GetValue(const QString &sql, int NrPola, bool Cache, double Def);
    QByteArray GetAnsiValue(const QString &sql, const QByteArray &Def, int NrPola = 0);
    // Field 0 of the first row as an integer; 0 when there is none or it is not an integer.
    int CountSQL(const QString &sql);
    // Upsert: column N1 = W1 in the row where N2 = W2 (inserted when missing); W1, W2 escaped.
    bool SetValue(const QString &Tab, const QString &N1, const QString &W1, const QString &N2,
                  const QString &W2, bool Cache = false);
    bool RowExists(const QString &Table, const QString &Where);
    // Our addition: RowExists(Table, "id=" + id) without building a result table.
    bool IdExists(const QString &Table, qint64 id);
    // "DELETE FROM table WHERE id=" + ID; ID must be a whole number.
    bool DeleteRow(const QString &table, const QString &ID);
    std::unique_ptr<TQamInsertUpdateRow> InsertUpdateRow(const QString &table);
    // Copies the row with the given id into a new row; the new id, 0 when there is no such row/table.
    qint64 DuplicateRow(const QString &table, const QString &ID);
    // The whole result of the query as ConvertToXML rows (with attachments).
    QString RowToXML(const QString &sql);

    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    bool InTransaction();
    qint64 GetLastInsertRowID();

    QString Protocol();
    static QStringList Protocols();
    static void Protocols(QStringList &list);
    QString Version();
    // Duration of the last statement, "%.2f s".
    QString GetLastTime();
    // An SQL expression for the moment TM seconds ago: "(" + Unix seconds of now - TM + ")".
    QString CzasLast(qint32 TM);
    // Date and date-time literals: '2013-05-01 08:05:00', '2013-05-01' (no time at midnight).
    QString addDateTime(const QDateTime &value);
    QString addDateTime(const QString &value);
    QString addDate(const QDate &value);
    QString addDate(const QString &N, const QString &MT);
    // Every "'" doubled; backslashes stay.
    QString AddSlashes(const QString &text);
    // Writes the bytes (or the file's content) into column Pole of the rows matching Where.
    bool UpdateBlobSQL(const QString &Tabela, const QString &Pole, const QString &fmType,
                       const QString &fType, const QByteArray &Bufor, const QString &FileName,
                       const QString &Where);
    bool Ping();
    int MAX_ALLOWED_PACKET();
    bool SupportEncryptSQLite();
    // Keys need an encrypting engine, which is not linked: nothing happens.
    bool SetKey(const QString &password);
    bool SetReKey(const QString &password);

    // The option store in the table dk_configs, cached until the next write.
    QString GetOptions(const QString &N, const QString &S = QString());
    bool GetOptionsBool(const QString &N, bool V);
    void setOptions(const QString &N, const QString &S);
    void setOptionsBool(const QString &N, bool V);

    QString LastError() const;
    QString GetRaport() const;
    QString getDirectoryAttachment() const;
    QString CompanyInfoToXML() const;
    const QString &LastQuery() const { return fLastQuery; }
    const QString &FileName() const { return fFilename; }
    const QString &Directory() const { return fDirectory; }

    // Schema operations. A table body is column descriptors joined by "@", each
    // name;type;length;default;index ("a;varchar;250;;0@b;int;;;0@"). Table and column names must be
    // plain identifiers; others are refused with "Niedozwolona nazwa: " + name.
    bool CreateTable(const QString &fTableName, const QString &fTableBody);
    // Creates the table, or adds the columns of the body it lacks; never changes or drops a column.
    bool AlterTable(const QString &fTableName, const QString &fTableBody);
    bool CreateTrigger(const QString &Table, const QString &Name, const QString &Query);
    bool RenameTable(const QString &OldName, const QString &NewName);
    bool EmptyTable(const QString &TableName, bool Empty);
    // Answered from the table cache, filled once; statements such as "DROP TABLE" run through ExecSQL
    // leave it as it is until RefreshTables or ClearBuffers.
    bool TableExists(const QString &TableName);
    QStringList &Tables(QStringList &L);
    QStringList Tables() {
        QStringList list;
        return Tables(list);
    }
    void RefreshTables();
    bool ClearBuffers();
    bool FieldExists(const QString &TableField, const QString &TableName);
    QString FieldType(const QString &TableField, const QString &TableName);
    // The column names, each followed by ";" ("id;a;").
    QString GetFields(const QString &fTableName);
    // L1 the column names, L2 their adjusted types ("int", "varchar(250)", ...).
    QStringList &GetTableInfo(const QString &table, QStringList &L1, bool Dostosuj, QStringList &L2);
    qint64 SetCounterTable(const QString &table, qint64 Value);

    TMLista ListaTabel; // table names to display names (the search window's titles)
    QStringList ListaMainTabel;
    TMLista ListaUserow;
    TMLista FirmaInfo; // written by CompanyInfoToXML
    TSerwerFTP SerwerFTP;
    qint32 MiejsceZapisuZalacznikow = 0; // non-zero: attachments live in SerwerFTP.DIR2

private:
    std::unique_ptr<TQamTable> WrapTable(qint64 handle);

    qint64 idDB = 0;        // handle in the database registry; 0 = none
    bool NoFree = false;    // attached only: the handle is not ours to close
    QString fLongBaseName;  // file name with extension
    QString fShortBaseName; // file name without extension
    QString fDirectory;     // folder of the file, with trailing separator
    QString fLogin, fPass, fBase, fPort;
    QString fHost;
    QString fFilename;          // full file name
    QString fLastQuery;         // last statement or query passed to ExecSQL/GetTable
    QStringList fOptionsCacheA; // option names read so far
    QStringList fOptionsCacheB; // their values, index-aligned
};
