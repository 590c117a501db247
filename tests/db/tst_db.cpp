// Tests of the database layer on temporary files: opening, statements and their error texts, result
// tables (declared-type reading, windows, XML rows), literals, the handle registry's limits and the
// retry of a locked database.
#include "db/QamDatabases.h"
#include "util/QamError.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <sqlite3.h>
#include <thread>
#include <vector>

// Raises the error text of a call, or an empty text when it succeeds.
template <typename F>
QString ErrorOf(F &&call) {
    // Catches the layer's own exception type and lets others through, so an unexpected one still
    // fails the test. As an empty text stands for success, tests that expect a failure compare the
    // text or check that it is not empty.
    try {
        call();
    } catch (const EQamError &error) {
        return error.Message();
    }
    return QString();
}

// Each test function and each data row gets its own folder and a fresh a.db with an empty table t,
// so ids start at 1 and the expected numbers can be written out.
class TestDb : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openFailures_data();
    void openFailures();
    void execResults();
    void statementErrors_data();
    void statementErrors();
    void utf8RoundTrip();
    void declaredTypes_data();
    void declaredTypes();
    void cursorAndNames();
    void resultsKeepTheirRowsAcrossWrites_data();
    void resultsKeepTheirRowsAcrossWrites();
    void windows_data();
    void windows();
    void values();
    void boundParameters();
    void idExists_data();
    void idExists();
    void convertToXml_data();
    void convertToXml();
    void literals();
    void badHandles_data();
    void badHandles();
    void databaseSlotLimit();
    void tableSlotLimit();
    void tablesDieWithTheirDatabase();
    void keptErrorNotRaisedByTableRead();
    void lockedDatabaseFails();
    void lockedDatabaseRetried();

private:
    QString Path(const QString &name) const { return fDir->filePath(name); }
    // The query a table was built from, as the registry reports it.
    QString BuiltQuery(const TQamTable &table) const;

    // Declared before fDb, and members are destroyed in reverse order, so the database is closed
    // before its folder is deleted.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TQamDatabase> fDb;
};

// The column types matter to later tests. INTEGER and INT are read differently, and AUTOINCREMENT
// makes SQLite add its own sqlite_sequence table, which "show tables" then counts.
void TestDb::init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fDb = std::make_unique<TQamDatabase>("sqlite", "", "", "", Path("a.db"));
    fDb->ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, pnazwa VARCHAR(250), pstatus INT, "
                 "pkwota DOUBLE, pdata BLOB)");
}

// The database goes first, so that no open file is left in the folder when it is removed.
void TestDb::cleanup() {
    fDb.reset();
    fDir.reset();
}

// Looks up the table's slot in the registry report by its handle and captures the text up to the
// line end. The table must still be open; without a matching line the result is empty. The "="
// after the number keeps slot 1 from matching slot 12.
QString TestDb::BuiltQuery(const TQamTable &table) const {
    const QString raport = QamDBGetRaport(fDb->Handle());
    const QRegularExpression line("Tab_" + QString::number(table.Handle()) + "=NOT NULL >Query:(.*)\r\n");
    return line.match(raport).captured(1);
}

void TestDb::openFailures_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("other protocol") << "MySQL"
                                    << "x.db"
                                    << "Nieobsługiwany protokół bazy danych: MySQL";
    // SQLite creates a missing file but not a missing folder, so here the open itself fails. The
    // test puts the full path in place of %1.
    QTest::newRow("missing folder") << "sqlite"
                                    << "no/such/x.db"
                                    << "Failed to open database \"%1\" : unable to open database file";
    QTest::newRow("not a database") << "sqlite"
                                    << "junk.db"
                                    << "Error executing SQL \"PRAGMA SYNCHRONOUS=NORMAL;\" : "
                                       "file is not a database";
}

void TestDb::openFailures() {
    QFETCH(QString, protocol);
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFile junk(Path("junk.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const QString before = QamDBGetRaport(0);
    const QString path = Path(file);
    // The constructor throws, so no object exists and no destructor can give the slot back; the
    // failing open has to do that itself.
    QCOMPARE(ErrorOf([&] { TQamDatabase db(protocol, "", "", "", path); }),
             QString(error).replace("%1", path));
    // No slot stays taken: the next open gets the slot after the fixture's database.
    TQamDatabase next("sqlite", "", "", "", Path("b.db"));
    // Had the failed open kept its slot, this handle would be the fixture's plus 2.
    QCOMPARE(next.Handle(), fDb->Handle() + 1);
}

void TestDb::execResults() {
    QCOMPARE(fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('x')"), 1);
    // Leading blanks and small letters do not hide the INSERT: the new row id comes back as
    // before.
    QCOMPARE(fDb->ExecSQL("  insert into t (pnazwa) values ('y')"), 2);
    QCOMPARE(fDb->GetLastInsertRowID(), 2);
    // The statement changes two rows and still returns 0, so the result is a row id for inserts
    // and not a count of changed rows.
    QCOMPARE(fDb->ExecSQL("UPDATE t SET pstatus=1"), 0);
    // Only the first of two statements runs.
    QCOMPARE(fDb->ExecSQL("DELETE FROM t WHERE id=1; DELETE FROM t WHERE id=2"), 0);
    // Shows which DELETE ran: row 1 is gone, while row 2, named in the second statement, is still
    // there.
    QCOMPARE(fDb->GetValue("SELECT group_concat(id) FROM t", "none"), QString("2"));
    // Unlike ExecSQL, the inline form returns 0 for an insert as well; the count on the next line
    // shows that the row was added.
    QCOMPARE(fDb->ExecSQLInline("insert into t (pnazwa) values ('z')"), 0);
    QCOMPARE(fDb->GetTable("SELECT count(*) FROM t")->GetFields(0), QString("2"));
    QVERIFY(QRegularExpression("^\\d+\\.\\d\\d s$").match(fDb->GetLastTime()).hasMatch());
    QCOMPARE(fDb->LastQuery(), QString("SELECT count(*) FROM t"));
    QVERIFY(fDb->Version().endsWith(" / QamDatabases 5.0"));
    QCOMPARE(fDb->Protocol(), QString("sqlite"));
    // The list holds more names than can be opened: openFailures has "MySQL" refused although it
    // is listed here.
    QCOMPARE(TQamDatabase::Protocols(),
             QStringList({"SQLite", "MySQL", "PostgreSQL", "Firebird", "MSSQL", "MSSQL-ADO"}));
    QVERIFY(!fDb->SupportEncryptSQLite());

    QVERIFY(fDb->BeginTransaction());
    QVERIFY(fDb->InTransaction());
    QVERIFY(fDb->BeginTransaction()); // a second begin does nothing
    fDb->ExecSQL("DELETE FROM t");
    QVERIFY(fDb->Rollback());
    QVERIFY(!fDb->InTransaction());
    // Rows 2 and 3 are back, so the DELETE belonged to the transaction, and the ignored second
    // begin did not open another level.
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 2);
}

// The wording tells the stage of a failure: "Error executing SQL" when the text cannot be
// prepared, "Error executing SQL statement" when a prepared one fails as it runs, and "Could not
// retrieve data" when a query fails while its row is read.
void TestDb::statementErrors_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("asQuery");
    QTest::addColumn<QString>("error");
    QTest::newRow("misspelt statement")
        << "selec 1" << false << "Error executing SQL \"selec 1\" : near \"selec\": syntax error";
    // The table is empty at first; the second value of the same statement collides with the first,
    // so the text prepares well and fails only when run.
    QTest::newRow("failing step") << "INSERT INTO t (id) VALUES (1), (1)" << false
                                  << "Error executing SQL statement \"INSERT INTO t (id) VALUES (1), (1)\" : "
                                     "UNIQUE constraint failed: t.id";
    // For a lone semicolon SQLite reports no error and returns no statement. The layer has to
    // notice this itself, and its message carries no SQL text.
    QTest::newRow("no statement") << " ; " << false << "Could not prepare SQL statement";
    QTest::newRow("unknown table in query")
        << "SELECT * FROM nowhere" << true
        << "Error executing SQL \"SELECT * FROM nowhere\" : no such table: nowhere";
    // The argument is the smallest 64-bit integer, -9223372036854775808. Its absolute value is one
    // more than the largest, so abs() overflows when the row is computed, not when the query is
    // prepared.
    QTest::newRow("failing row read") << "SELECT abs(-9223372036854775807 - 1)" << true
                                      << "Could not retrieve data \"SELECT abs(-9223372036854775807 - 1)\" : "
                                         "integer overflow";
}

void TestDb::statementErrors() {
    QFETCH(QString, sql);
    QFETCH(bool, asQuery);
    QFETCH(QString, error);
    if (asQuery)
        QCOMPARE(ErrorOf([&] { fDb->GetTable(sql); }), error);
    else
        QCOMPARE(ErrorOf([&] { fDb->ExecSQL(sql); }), error);
    // The thrown text is also kept in the database object until a later statement succeeds and
    // clears it.
    QCOMPARE(fDb->LastError(), error);
    fDb->ExecSQL("SELECT 1");
    QCOMPARE(fDb->LastError(), QString());
}

void TestDb::utf8RoundTrip() {
    fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('zażółć')");
    // The 6 letters are stored as 10 bytes: z and a take one each, and ż (C5BC), ó (C3B3), ł
    // (C582) and ć (C487) take two each. This shows UTF-8 in the file itself and not merely a
    // matching conversion on the way back.
    QCOMPARE(fDb->GetValue("SELECT hex(pnazwa) FROM t", ""), QString("7A61C5BCC3B3C582C487"));
    const auto table = fDb->GetTable("SELECT pnazwa FROM t WHERE pnazwa='zażółć'");
    QCOMPARE(table->GetFields(0), QString("zażółć"));
    // In spite of its name the method returns the UTF-8 bytes, not a text in a local code page.
    QCOMPARE(table->GetAnsiFields(0), QByteArray("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"));
}

// The declared type of a column decides how its value becomes text. An expression has no declared
// type, so its kind is taken from the first row and kept for the rows after it.
void TestDb::declaredTypes_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("INTEGER id reads as integer") << "SELECT id FROM t" << QStringList{"1", "2"};
    // Ids 1 and 2 look for partners 6 and 7, which do not exist, so u.id is NULL in both rows. An
    // INTEGER column turns that into "0".
    QTest::newRow("NULL id reads 0") << "SELECT u.id FROM t LEFT JOIN t AS u ON u.id = t.id + 5"
                                     << QStringList{"0", "0"};
    // INT is not handled like INTEGER: a NULL here gives an empty text and not "0".
    QTest::newRow("INT reads stored text") << "SELECT pstatus FROM t" << QStringList{"7", ""};
    QTest::newRow("VARCHAR NULL is empty") << "SELECT pnazwa FROM t" << QStringList{"a", ""};
    QTest::newRow("DOUBLE reads as float") << "SELECT pkwota FROM t" << QStringList{"1", "0"};
    // 1.0 / 2 + 0.25 is 0.75, which makes the column a float. The NULL in the second row is then
    // read as a float too and gives "0".
    QTest::newRow("float without trailing zeros")
        << "SELECT pkwota / 2 + 0.25 FROM t" << QStringList{"0.75", "0"};
    QTest::newRow("expression kind from first row") << "SELECT count(*) FROM t" << QStringList{"2"};
    // The first row is NULL and settles no kind, so even the "x" of the second row reads as empty.
    // Code that needs such a column has to make sure its first row has a value.
    QTest::newRow("NULL first row gives no kind")
        << "SELECT CASE WHEN id=1 THEN NULL ELSE 'x' END FROM t ORDER BY id" << QStringList{"", ""};
    QTest::newRow("BLOB empty reads empty") << "SELECT pdata FROM t" << QStringList{"ab", ""};
}

void TestDb::declaredTypes() {
    QFETCH(QString, query);
    QFETCH(QStringList, texts);
    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus, pkwota, pdata) VALUES ('a', 7, 1.0, x'6162')");
    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus, pkwota, pdata) VALUES (NULL, NULL, NULL, x'')");
    const auto table = fDb->GetTable(query);
    QStringList read;
    // The end is tested before the first read, since GetFields raises an error there. A new table
    // already stands on its first row, so Next() comes after the read.
    for (; !table->GetEOF(); table->Next())
        read += table->GetFields(0);
    QCOMPARE(read, texts);
}

void TestDb::cursorAndNames() {
    const auto empty = fDb->GetTable("SELECT id, pnazwa FROM t");
    QVERIFY(empty->GetEOF());
    // A result without rows reports no columns either, although the query names two. That is why
    // FieldExists is false below and the lookup has its own message about an empty dataset.
    QCOMPARE(empty->RColCount(), 0);
    QCOMPARE(empty->RRowCount(), 0);
    QVERIFY(!empty->Next());
    QVERIFY(!empty->MoveFirst());
    QVERIFY(!empty->FieldExists("pnazwa"));
    QCOMPARE(ErrorOf([&] { empty->GetFieldByName("PNAZWA"); }),
             QString("Field PNAZWA Not found. Empty dataset"));

    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus, pdata) VALUES ('a', 1, x'00ff')");
    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus) VALUES ('b', 2)");
    const auto table = fDb->GetTable("SELECT id, pnazwa, pdata, pkwota FROM t ORDER BY id");
    QCOMPARE(table->RColCount(), 4);
    QCOMPARE(table->RRowCount(), 2);
    // Column names come out in capitals whatever the query wrote, and lookups by name ignore case.
    QCOMPARE(table->GetColumns(0), QString("ID"));
    QCOMPARE(table->GetColumns(1), QString("PNAZWA"));
    QCOMPARE(table->GetFieldByName("pnazwa"), QString("a"));
    QVERIFY(table->FieldExists("PNazwa"));
    QCOMPARE(table->FieldAsInteger(0), 1);
    // The length is given because the first byte is zero; as a plain C string the expected value
    // would be empty.
    QCOMPARE(table->FieldAsBlob(2), QByteArray("\x00\xff", 2));
    QCOMPARE(table->GetAsImageStram(2)->readAll(), QByteArray("\x00\xff", 2));
    // The typed readers go by the column's type and refuse others instead of converting: pnazwa is
    // a VARCHAR, so it is neither a blob nor an integer.
    QCOMPARE(ErrorOf([&] { table->FieldAsBlob(1); }), QString("Not a Blob field"));
    QCOMPARE(ErrorOf([&] { table->FieldAsInteger(1); }), QString("Not an integer or numeric field"));
    // The whole name has to match; "nazwa" does not find "pnazwa".
    QCOMPARE(ErrorOf([&] { table->GetFieldByName("nazwa"); }), QString("Field not found in dataset: nazwa"));
    // Columns run from 0 to 3, so 4 is the first index past the end. The test asks for some error
    // and leaves the wording open.
    QVERIFY(!ErrorOf([&] { table->GetFields(4); }).isEmpty());

    QVERIFY(table->Next());
    QCOMPARE(table->GetFieldByName("PNAZWA"), QString("b"));
    QVERIFY(table->Next()); // from the last row to the end
    QVERIFY(table->GetEOF());
    // Next() returns true when it steps from the last row to the end and false once it is already
    // there. The end is thus a position of its own, and Previous() leads from it back to the last
    // row.
    QVERIFY(!table->Next());
    QCOMPARE(ErrorOf([&] { table->GetFields(0); }), QString("Table is at End of File"));
    QVERIFY(table->Previous());
    QCOMPARE(table->GetFields(1), QString("b"));
    QVERIFY(table->MoveFirst());
    QCOMPARE(table->GetFields(1), QString("a"));
    QVERIFY(table->MoveLast());
    QCOMPARE(table->GetFields(1), QString("b"));
}

// A result's rows come from the engine as it is read; every write, through any database of the process,
// first reads the open results into memory. Each case writes while two results are open: one not read
// yet and one already past its first row.
void TestDb::resultsKeepTheirRowsAcrossWrites_data() {
    // The number picks the branch of the switch in the test below.
    QTest::addColumn<int>("write");
    QTest::newRow("statement") << 0;
    QTest::newRow("row writer") << 1;
    QTest::newRow("other database on the file") << 2;
    QTest::newRow("transaction rolled back") << 3;
    QTest::newRow("table dropped") << 4;
}

void TestDb::resultsKeepTheirRowsAcrossWrites() {
    QFETCH(int, write);
    for (const char *name : {"a", "b", "c"})
        fDb->ExecSQL(QString("INSERT INTO t (pnazwa) VALUES ('%1')").arg(name));
    const QString query = "SELECT pnazwa FROM t ORDER BY id";
    const auto unread = fDb->GetTable(query);
    const auto passed = fDb->GetTable(query);
    // Moves this result to "b", so its remaining rows differ from those of the unread one and the
    // position itself is put to the test.
    QVERIFY(passed->Next());
    TQamDatabase other("sqlite", "", "", "", Path("a.db"));
    switch (write) {
    case 0:
        fDb->ExecSQL("UPDATE t SET pnazwa='z'");
        break;
    case 1: {
        const auto writer = fDb->InsertUpdateRow("t");
        writer->Add("pnazwa", "d");
        // "0" asks for a new row; a, b and c have ids 1 to 3, so the returned id is 4.
        QCOMPARE(writer->Execute("0"), 4);
        break;
    }
    case 2:
        // The write comes from a second connection. A half-read query of the first could still
        // hold a lock on the file, so the empty error text matters as much as the rows checked
        // later.
        QCOMPARE(ErrorOf([&] { other.ExecSQL("DELETE FROM t WHERE pnazwa='a'"); }), QString());
        break;
    case 3:
        fDb->BeginTransaction();
        fDb->ExecSQL("DELETE FROM t");
        fDb->Rollback();
        break;
    case 4:
        // SQLite refuses to drop a table while a query on the same connection is still running, so
        // this works only if both results were read to the end beforehand.
        QCOMPARE(ErrorOf([&] { fDb->ExecSQL("DROP TABLE t"); }), QString());
        break;
    }
    // Reads from the current position, not from the first row, and leaves the table at its end.
    const auto rows = [](TQamTable &table) {
        QStringList read;
        for (; !table.GetEOF(); table.Next())
            read += table.GetFields(0);
        return read;
    };
    QCOMPARE(rows(*unread), QStringList({"a", "b", "c"}));
    QCOMPARE(rows(*passed), QStringList({"b", "c"}));
    // The count covers the whole result, including the row already passed, and not just the two
    // read above.
    QCOMPARE(passed->RRowCount(), 3);
    QVERIFY(passed->MoveFirst());
    QCOMPARE(passed->GetFields(0), QString("a"));
}

// With one of minA and minB set, that one is the number of rows. With both set, minA is the number
// to skip and minB the number to read, which is SQLite's "LIMIT offset,count".
void TestDb::windows_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("minA");
    QTest::addColumn<qint64>("minB");
    QTest::addColumn<QString>("built");
    QTest::addColumn<int>("rows");
    QTest::newRow("no window") << "SELECT * FROM t" << 0ll << 0ll << "SELECT * FROM t" << 20;
    QTest::newRow("first rows") << "SELECT * FROM t" << 5ll << 0ll << "SELECT * FROM t LIMIT 5" << 5;
    QTest::newRow("count only") << "SELECT * FROM t" << 0ll << 3ll << "SELECT * FROM t LIMIT 3" << 3;
    QTest::newRow("offset and count")
        << "SELECT * FROM t" << 10ll << 5ll << "SELECT * FROM t LIMIT 10,5" << 5;
    // Of 20 rows 18 are skipped, which leaves 2 although 5 were asked for; a short window is no
    // error.
    QTest::newRow("past the end") << "SELECT * FROM t" << 18ll << 5ll << "SELECT * FROM t LIMIT 18,5" << 2;
    // A LIMIT already in the query, in any letter case, wins over the window, because a second one
    // would be a syntax error.
    QTest::newRow("own limit kept") << "SELECT * FROM t LiMiT 2" << 5ll << 0ll << "SELECT * FROM t LiMiT 2"
                                    << 2;
    // The two rows are t and sqlite_sequence, which SQLite made for the AUTOINCREMENT column.
    QTest::newRow("show tables") << "Show Tables" << 0ll << 0ll
                                 << "SELECT name FROM sqlite_master WHERE type='table'" << 2;
    QTest::newRow("describe") << "describe t" << 0ll << 0ll << "PRAGMA table_info (t)" << 5;
}

void TestDb::windows() {
    QFETCH(QString, query);
    QFETCH(qint64, minA);
    QFETCH(qint64, minB);
    QFETCH(QString, built);
    QFETCH(int, rows);
    for (int i = 0; i < 20; ++i)
        fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('r')");
    const auto table = fDb->GetTable(query, false, minA, minB);
    // Asked while the table is open, as the registry reports the query of a slot in use. The row
    // count alone would not show how the window was written.
    QCOMPARE(BuiltQuery(*table), built);
    QCOMPARE(table->RRowCount(), rows);
}

void TestDb::values() {
    QCOMPARE(fDb->GetValue("SELECT pnazwa FROM t", "def"), QString("def"));
    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus, pkwota) VALUES (NULL, 'x', 2.34567)");
    // The default stands in for a missing row, not for a NULL: here a row exists, so the answer is
    // an empty text.
    QCOMPARE(fDb->GetValue("SELECT pnazwa FROM t", "def"), QString());
    QCOMPARE(fDb->GetValue("SELECT id, pkwota FROM t", "def", 1), QString("2.34567"));
    // The overload with a numeric default rounds to four decimals, so 2.34567 becomes 2.3457,
    // while the text form above keeps all the digits.
    QCOMPARE(fDb->GetValue("SELECT pkwota FROM t", 0, false, 9.0), 2.3457);
    // An INT column in SQLite keeps "x" as text because it cannot be converted. Such a value is no
    // number, so the default comes back; CountSQL gives 0 for it.
    QCOMPARE(fDb->GetValue("SELECT pstatus FROM t", 0, false, 9.0), 9.0);
    QCOMPARE(fDb->GetAnsiValue("SELECT pdata FROM t WHERE id=5", "d"), QByteArray("d"));
    QCOMPARE(fDb->CountSQL("SELECT pstatus FROM t"), 0);
    // An empty condition asks whether the table has any row at all.
    QVERIFY(fDb->RowExists("t", ""));
    QVERIFY(!fDb->RowExists("t", "id=2"));

    // Upsert: inserted with an id of the engine's choosing, then updated in place; texts escaped.
    QVERIFY(fDb->SetValue("t", "pnazwa", "O'Neil", "pstatus", "k'1"));
    // The new row gets id 2, as row 1 exists already. The doubled quotes in the query stand for
    // single ones, so both the value and the key were stored with their apostrophes.
    QCOMPARE(fDb->GetValue("SELECT id || ':' || pnazwa FROM t WHERE pstatus='k''1'", ""),
             QString("2:O'Neil"));
    // The same key is found again, so the row keeps id 2 and only its text changes.
    QVERIFY(fDb->SetValue("t", "pnazwa", "new", "pstatus", "k'1"));
    QCOMPARE(fDb->GetValue("SELECT id || ':' || pnazwa FROM t WHERE pstatus='k''1'", ""), QString("2:new"));

    QVERIFY(fDb->DeleteRow("t", "2"));
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 1);
    // The id is checked before it becomes part of a statement. Pasted in as it is, "1 OR 1=1"
    // would match every row; the count that follows shows that none was deleted.
    QCOMPARE(ErrorOf([&] { fDb->DeleteRow("t", "1 OR 1=1"); }),
             QString("Niedozwolony identyfikator wiersza: 1 OR 1=1"));
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 1);

    fDb->ExecSQL("CREATE TABLE dk_configs (id INTEGER PRIMARY KEY, nazwa VARCHAR(50), wartosc TEXT)");
    // No option is stored yet, so the given default comes back. The table has to be created first,
    // because init() makes only t.
    QCOMPARE(fDb->GetOptions("tryb", "a"), QString("a"));
    fDb->setOptionsBool("tryb", true);
    QVERIFY(fDb->GetOptionsBool("tryb", false));
}

void TestDb::boundParameters() {
    fDb->ExecSQL("INSERT INTO t (pnazwa, pstatus) VALUES ('a''b@x.pl', 'd1')");
    // The values are passed raw, with the apostrophe not doubled, and fill the question marks from
    // left to right.
    const auto found =
        fDb->GetTableBound("SELECT id FROM t WHERE pnazwa=? AND pstatus=?", {"a'b@x.pl", "d1"});
    QCOMPARE(found->RRowCount(), 1);
    // Pasted into the query, this text would make the condition true for the one stored row. As a
    // bound value it is compared as a whole with pnazwa and finds nothing.
    const auto injected = fDb->GetTableBound("SELECT id FROM t WHERE pnazwa=?", {"x' OR '1'='1"});
    QCOMPARE(injected->RRowCount(), 0);
}

// IdExists answers as RowExists(table, "id=" + id) does, errors included, before and after the table
// changes under its kept query.
void TestDb::idExists_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("id");
    QTest::newRow("present") << "t" << 2ll;
    QTest::newRow("missing") << "t" << 3ll;
    QTest::newRow("negative") << "t" << -1ll;
    // 9223372036854775807 is among the inserted ids, so the full 64-bit range has to reach the
    // engine unshortened.
    QTest::newRow("largest") << "t" << std::numeric_limits<qint64>::max();
    QTest::newRow("no such table") << "nowhere" << 1ll;
    QTest::newRow("no id column") << "bez" << 1ll;
    // Placed after FROM, this text could be read as table t with the alias t. Whatever RowExists
    // makes of it, IdExists must give the same answer.
    QTest::newRow("not a plain name") << "t t" << 1ll;
}

void TestDb::idExists() {
    QFETCH(QString, table);
    QFETCH(qint64, id);
    fDb->ExecSQL("INSERT INTO t (id) VALUES (2), (-1), (9223372036854775807)");
    fDb->ExecSQL("CREATE TABLE bez (a INT)");
    // For "present" the answers run true, false, true: the rows exist, then are deleted, then row
    // 2 returns in a remade table. A query kept from an earlier round must not answer from the old
    // layout.
    for (int round = 0; round < 3; ++round) {
        bool expected = false;
        const QString error = ErrorOf([&] { expected = fDb->RowExists(table, "id=" + QString::number(id)); });
        // Starts as the opposite of the expected answer, so a call that returns nothing useful
        // cannot pass by chance.
        bool found = !expected;
        QCOMPARE(ErrorOf([&] { found = fDb->IdExists(table, id); }), error);
        // IdExists must leave the same kept error as RowExists, which is empty when it succeeds.
        QCOMPARE(fDb->LastError(), error);
        if (error.isEmpty())
            QCOMPARE(found, expected);
        // The rows go, then the table is made again with its id elsewhere.
        if (round == 0)
            fDb->ExecSQL("DELETE FROM t");
        if (round == 1) {
            fDb->ExecSQL("DROP TABLE t");
            // The id is now the second column and no longer the first, so a kept query has to be
            // prepared again for the new table.
            fDb->ExecSQL("CREATE TABLE t (a INT, id INTEGER PRIMARY KEY)");
            fDb->ExecSQL("INSERT INTO t (id) VALUES (2)");
        }
    }
}

// A cell stays plain text up to 300 characters. A longer one, or one with an angle bracket, is
// written as the capital hex digits of its UTF-8 bytes after a %binary% mark, inside CDATA.
void TestDb::convertToXml_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("attachments");
    QTest::addColumn<QString>("cell");
    const QString long300(300, 'x');
    const QString long301(301, 'x');
    // Ampersands, quotes and line breaks pass unchanged, so a reader of these rows must not expect
    // strict XML escaping.
    QTest::newRow("plain, unescaped") << "A&B \"q\"\r\nz" << true << "A&B \"q\"\r\nz";
    QTest::newRow("300 characters") << long300 << true << long300;
    QTest::newRow("301 characters") << long301 << true
                                    << "<![CDATA[%binary%" + QString(long301.toLatin1().toHex().toUpper()) +
                                           "]]>";
    // Without attachments the long value is left out and its element stays empty; it is not cut to
    // 300 characters.
    QTest::newRow("301 without attachments") << long301 << false << "";
    // One bracket turns the whole cell into hex: ż is C5BC and "<" is 3C.
    QTest::newRow("angle bracket") << "ż<" << true << "<![CDATA[%binary%C5BC3C]]>";
}

void TestDb::convertToXml() {
    QFETCH(QString, value);
    QFETCH(bool, attachments);
    QFETCH(QString, cell);
    fDb->ExecSQL("INSERT INTO t (id, pnazwa) VALUES (5, '" + fDb->AddSlashes(value) + "')");
    const auto table = fDb->GetTable("SELECT id, pnazwa FROM t");
    // The first argument is put in as it stands, after the last column and before the closing row
    // tag, so it has to be finished XML with its own line end.
    QCOMPARE(table->ConvertToXML("<x>1</x>\r\n", attachments),
             "<row>\r\n <ID>5</ID>\r\n <PNAZWA>" + cell + "</PNAZWA>\r\n<x>1</x>\r\n</row>\r\n");
    // RowToXML is called without an attachments flag and gives the form with them, so it is
    // compared in those rows alone.
    if (attachments)
        QCOMPARE(fDb->RowToXML("SELECT id, pnazwa FROM t"), table->ConvertToXML("", true));
}

void TestDb::literals() {
    // Quotes are doubled and the backslash is left alone, since SQLite does not treat it as an
    // escape character.
    QCOMPARE(fDb->AddSlashes("O'Brien \\n"), QString("O''Brien \\n"));
    // A time of exactly midnight is dropped and leaves a bare date, while 08:05 on the next line
    // is written with its seconds.
    QCOMPARE(fDb->addDateTime(QDateTime(QDate(2013, 5, 1), QTime(0, 0))), QString("'2013-05-01'"));
    QCOMPARE(fDb->addDateTime(QDateTime(QDate(2013, 5, 1), QTime(8, 5))), QString("'2013-05-01 08:05:00'"));
    // A date given as text is only quoted. No seconds are added, so it can differ in form from a
    // literal made from a QDateTime.
    QCOMPARE(fDb->addDateTime(QString("2013-05-01 08:05")), QString("'2013-05-01 08:05'"));
    QCOMPARE(fDb->addDate(QDate(2013, 5, 1)), QString("'2013-05-01'"));
    QCOMPARE(fDb->addDate(QString("2013-05-01"), "date"), QString("'2013-05-01'"));
    QVERIFY(QRegularExpression("^\\(\\d+\\)$").match(fDb->CzasLast(60)).hasMatch());
}

// Three ways for a handle to be unusable: no slot at all, a number beyond the registry, and a
// valid number whose slot holds no database.
void TestDb::badHandles_data() {
    QTest::addColumn<QString>("handle");
    QTest::newRow("none") << "0";
    QTest::newRow("past the last slot") << "101";
    QTest::newRow("free slot") << "99";
}

void TestDb::badHandles() {
    QFETCH(QString, handle);
    // Attaches to an existing handle instead of opening a file. A bad handle is accepted here, and
    // the error is raised when a statement is run.
    TQamDatabase attached(handle);
    QCOMPARE(ErrorOf([&] { attached.ExecSQL("SELECT 1"); }), QString("Niewłaściwy przedział!"));
    QCOMPARE(ErrorOf([&] { attached.GetTable("SELECT 1"); }), QString("Niewłaściwy przedział!"));
    // Version() does not raise an error. It leaves out the engine part that stands before the
    // slash for an open database.
    QCOMPARE(attached.Version(), QString("QamDatabases 5.0"));
}

void TestDb::databaseSlotLimit() {
    std::vector<qint64> opened;
    // The loop bound keeps the test finite even if the limit did not hold; normally a zero handle
    // ends it one round early.
    for (int i = 0; i < QamMaxDatabases; ++i) {
        const qint64 handle = QamDBCreateExt("sqlite", "", "", "", Path("a.db"), 0, "");
        if (handle == 0)
            break;
        opened.push_back(handle);
    }
    QCOMPARE(int(opened.size()), QamMaxDatabases - 1); // the fixture holds one slot
    QCOMPARE(QamDBCreateExt("sqlite", "", "", "", Path("a.db"), 0, ""), 0);
    // A failed open has no handle to ask, so its error is read under handle 0. The class form
    // below turns the same text into an exception.
    QCOMPARE(QamDBLastErrorStr(0), QString("Przekroczono limit otwartych baz danych!"));
    QCOMPARE(ErrorOf([&] { TQamDatabase db("sqlite", "", "", "", Path("b.db")); }),
             QString("Przekroczono limit otwartych baz danych!"));
    // Slots are shared by the whole process, so each must be given back or later tests could not
    // open a database.
    for (qint64 handle : opened)
        QVERIFY(QamDBFree(handle));
    // With all of them free again, the lowest slot is handed out first, and that is the first one
    // opened here.
    QCOMPARE(QamDBCreateExt("sqlite", "", "", "", Path("a.db"), 0, ""), opened.front());
    QVERIFY(QamDBFree(opened.front()));
}

void TestDb::tableSlotLimit() {
    std::vector<std::unique_ptr<TQamTable>> tables;
    // Each table holds its slot as long as it lives, so they are kept in the vector. The test also
    // relies on no other table being open.
    for (int i = 0; i < QamMaxTables; ++i)
        tables.push_back(fDb->GetTable("SELECT 1"));
    QCOMPARE(ErrorOf([&] { fDb->GetTable("SELECT 1"); }), QString("Przekroczono limit otwartych tabel!"));
    const qint64 freed = tables[500]->Handle();
    tables[500].reset();
    // The freed slot is the only one left, so the new table must get the same handle. It is a
    // temporary and gives the slot back at once.
    QCOMPARE(fDb->GetTable("SELECT 2")->Handle(), freed);
    // The error about the limit is gone, because opening a table successfully clears it.
    QCOMPARE(fDb->LastError(), QString());
}

void TestDb::tablesDieWithTheirDatabase() {
    fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('a')");
    // A second connection to the same file, so it can be closed while the fixture's database stays
    // open.
    auto other = std::make_unique<TQamDatabase>("sqlite", "", "", "", Path("a.db"));
    auto stale = other->GetTable("SELECT pnazwa FROM t");
    const qint64 slot = stale->Handle();
    other.reset();
    // Closing the database took the table's data, but the object is still there. It acts as an
    // empty result and returns an empty text, where a live table at its end would raise an error.
    QVERIFY(stale->GetEOF());
    QCOMPARE(stale->RRowCount(), 0);
    QCOMPARE(stale->GetFields(0), QString());
    // The slot goes to a new table, which the stale one must neither read nor free.
    auto fresh = fDb->GetTable("SELECT pnazwa FROM t");
    // The two objects now carry the same number, so the handle alone cannot tell which of them
    // owns the slot.
    QCOMPARE(fresh->Handle(), slot);
    QCOMPARE(stale->RRowCount(), 0);
    // Destroying the stale object must leave the slot alone; the read that follows would fail if
    // the new table had been freed with it.
    stale.reset();
    QCOMPARE(fresh->GetFields(0), QString("a"));
}

void TestDb::keptErrorNotRaisedByTableRead() {
    fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('a')");
    const auto table = fDb->GetTable("SELECT pnazwa FROM t");
    // Leaves an error in the database object while the table, opened earlier, is still good.
    // Reading a field must not mistake this kept error for one of its own.
    QVERIFY(!ErrorOf([&] { fDb->ExecSQL("bad"); }).isEmpty());
    QVERIFY(!fDb->LastError().isEmpty());
    QCOMPARE(table->GetFields(0), QString("a"));
    QCOMPARE(table->GetFieldByName("PNAZWA"), QString("a"));
}

void TestDb::lockedDatabaseFails() {
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(Path("a.db").toUtf8().constData(), &holder), SQLITE_OK);
    // The row writer's statement is prepared and kept before the lock.
    const auto writer = fDb->InsertUpdateRow("t");
    writer->Add("pnazwa", "x");
    // Running it once makes sure the statement is prepared, so the later failure comes from
    // running a kept statement and not from preparing it.
    QCOMPARE(writer->Execute("0"), 1);
    // A plain SQLite connection outside the layer takes the exclusive lock, which keeps the
    // layer's connection from writing until it is released.
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString sql = "INSERT INTO t (pnazwa) VALUES ('x')";
    QCOMPARE(ErrorOf([&] { fDb->ExecSQL(sql); }),
             "Error executing SQL statement \"" + sql + "\" : database is locked");
    // The kept statement takes another path than ExecSQL but must report the lock in the same
    // words, with its own SQL text.
    QCOMPARE(ErrorOf([&] { writer->Execute("0"); }),
             "Error executing SQL statement \"" + writer->Query() + "\" : database is locked");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Ids 2 and 3 show that the failed attempts left no rows behind and that the writer still
    // works after its failure.
    QCOMPARE(fDb->ExecSQL(sql), 2);
    QCOMPARE(writer->Execute("0"), 3);
}

void TestDb::lockedDatabaseRetried() {
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(Path("a.db").toUtf8().constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The other connection lets go while the layer waits between its tries.
    std::thread release([holder] {
        // The pause must be shorter than the time the layer goes on trying, or the insert would
        // give up before the lock is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    // ErrorOf keeps a failure from leaving the function here, which matters because destroying a
    // thread that was not joined ends the whole program.
    const QString error = ErrorOf([&] { fDb->ExecSQL("INSERT INTO t (pnazwa) VALUES ('x')"); });
    // The thread still uses the connection, so it is joined before the connection is closed. The
    // comparisons come last, since a failing QCOMPARE returns at once and would skip both steps.
    release.join();
    sqlite3_close(holder);
    QCOMPARE(error, QString());
    // One row and not more: the tries made during the lock added nothing.
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 1);
}

// Starts a QCoreApplication without a graphical part, so the tests run on a machine with no
// display.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
