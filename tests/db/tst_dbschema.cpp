// Tests of the schema operations (tables from a table body, the caches, the column change rebuilt on
// SQLite) and of the row writer's INSERT and UPDATE texts, on temporary database files.
#include "db/QamDatabases.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the call and turns its outcome into a comparable string: the message of an EQamError, or an
// empty string when nothing was thrown. Any other exception type passes through to the test
// framework.
template <typename F>
QString ErrorOf(F &&call) {
    try {
        call();
    } catch (const EQamError &error) {
        return error.Message();
    }
    return QString();
}

// One column value handed to the row writer: name, type, value and meaning type.
struct TValue {
    QString name;
    QString type;
    QString value;
    // The default lets a row list just name, type and value in braces, which most rows with no
    // special meaning do.
    QString meaning = QString();
};

} // namespace

// Qt Test keeps data columns as meta types, so this list must be declared before addColumn and
// QFETCH can use it. The macro specialises a Qt template and therefore has to stand outside the
// anonymous namespace.
Q_DECLARE_METATYPE(QList<TValue>)

class TestDbSchema : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function and, for a function with a _data
    // partner, around every data row. No row can therefore see tables or cached names left by an
    // earlier one.
    void init();
    void cleanup();

    void columnTypes_data();
    void columnTypes();
    void createTableFromServerBody();
    void alterTableAddsOnlyMissing();
    void columnInfo();
    void cacheStaleAfterDrop();
    void dropAndModifyKeepRows();
    void refusedNames_data();
    void refusedNames();
    void smallOperations();

    void writer_data();
    void writer();
    void writerNumbers_data();
    void writerNumbers();
    void writerReusedAcrossRows();
    void writerStoredValues();
    void writerBlobAndDuplicate();
    void writerStoresAsText_data();
    void writerStoresAsText();
    void writerFailsAsText_data();
    void writerFailsAsText();

private:
    // The CREATE text the engine keeps for a table.
    QString CreateText(const QString &table);

    // Declared before the database on purpose: members are destroyed in reverse order, so the
    // database object goes before the directory that holds its file.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TQamDatabase> fDb;
};

// Gives the coming test a new directory and a new database file in it. The directory is checked
// first because the database path is built from it.
void TestDbSchema::init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fDb = std::make_unique<TQamDatabase>("sqlite", "", "", "", fDir->filePath("s.db"));
}

// The database is released first, because a file still open can keep the directory from being
// removed on some platforms.
void TestDbSchema::cleanup() {
    fDb.reset();
    fDir.reset();
}

// The name is compared with case and pasted into the SQL unescaped, so callers pass a literal in
// the lower case in which the table was stored.
QString TestDbSchema::CreateText(const QString &table) {
    return fDb->GetValue("SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "'", "");
}

// A descriptor has five parts split by semicolons: name, type, length, default and an index flag.
// The expected text is the column as it must appear in the CREATE statement.
void TestDbSchema::columnTypes_data() {
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QString>("column"); // empty: refused
    QTest::newRow("varchar default length") << "c;varchar;;;0"
                                            << "c VARCHAR(250)";
    QTest::newRow("length in type") << "c;varchar(40);;;0"
                                    << "c VARCHAR(40)";
    // Both places give a length here, 40 in the type and 80 in the length part, and the column
    // gets 80.
    QTest::newRow("length part wins") << "c;varchar(40);80;;0"
                                      << "c VARCHAR(80)";
    QTest::newRow("type any case") << "c;VarChar;12;;0"
                                   << "c VARCHAR(12)";
    QTest::newRow("int") << "c;int;;;0"
                         << "c INT";
    QTest::newRow("double") << "c;double;;;0"
                            << "c DOUBLE";
    QTest::newRow("float") << "c;float;;;0"
                           << "c DOUBLE";
    QTest::newRow("text") << "c;text;;;0"
                          << "c TEXT";
    QTest::newRow("longblob") << "c;longblob;;;0"
                              << "c BLOB";
    QTest::newRow("datetime") << "c;datetime;;;0"
                              << "c DATETIME";
    // Only the varchar rows keep a length; for a type without a mapping of its own the bracketed
    // part is removed and the name is put in upper case.
    QTest::newRow("other, length dropped") << "c;numeric(10);;;0"
                                           << "c NUMERIC";
    // The default x is quoted for a varchar, while the 0 of the int row below stays bare.
    QTest::newRow("quoted default") << "c;varchar;;x;0"
                                    << "c VARCHAR(250) default 'x'";
    QTest::newRow("unquoted default") << "c;int;;0;0"
                                      << "c INT default 0";
    // This one default is rewritten, from 1899-12-30 to 1900-12-30, and is quoted like text.
    QTest::newRow("empty date moved") << "c;date;;1899-12-30;0"
                                      << "c DATE default '1900-12-30'";
    // Four parts instead of five: the descriptor is refused as a whole rather than read with a
    // part assumed.
    QTest::newRow("too few parts") << "c;int;;0"
                                   << "";
    // Pasted into VARCHAR(...), this length would close the parenthesis early and add text of its
    // own to the statement.
    QTest::newRow("length not a number") << "c;varchar;1) x;;0"
                                         << "";
    // The comma would start a second column inside the CREATE statement.
    QTest::newRow("type with punctuation") << "c;int,d int;;;0"
                                           << "";
}

void TestDbSchema::columnTypes() {
    QFETCH(QString, descriptor);
    QFETCH(QString, column);
    // The @ ends a column descriptor in a table body, so each row tests a body of exactly one
    // column.
    const QString error = ErrorOf([&] { fDb->CreateTable("t", descriptor + "@"); });
    if (column.isEmpty()) {
        QVERIFY(!error.isEmpty());
        // A refusal must come before anything is created, so the table may not exist afterwards.
        QVERIFY(!fDb->TableExists("t"));
        return;
    }
    QCOMPARE(error, QString());
    // The id column is not part of the body; CreateTable puts it in front of the listed columns.
    QCOMPARE(CreateText("t"), "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT," + column + ")");
}

void TestDbSchema::createTableFromServerBody() {
    // The table name is given in upper case and stored in lower case, which the later lookups of t
    // rely on.
    QVERIFY(fDb->CreateTable("T", "a;varchar;250;;0@b;int;;;1@c;double;;;1@"));
    QCOMPARE(CreateText("t"),
             QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250),b INT,c DOUBLE)"));
    // Indexes are numbered by indexed columns, not by position: b is the second column of the body
    // but the first with flag 1, so it gets it0 and c gets it1.
    QCOMPARE(fDb->GetValue(
                 "SELECT group_concat(name || ':' || sql, '|') FROM sqlite_master WHERE type='index'", ""),
             QString("it0:CREATE INDEX it0 ON t (b)|it1:CREATE INDEX it1 ON t (c)"));
    QVERIFY(fDb->TableExists("t"));
    // The table list holds the engine's own table, sorted in.
    fDb->CreateTable("abc", "x;int;;;0@");
    QStringList tables;
    // SQLite creates sqlite_sequence by itself as soon as a table uses AUTOINCREMENT, so it
    // appears here without having been asked for.
    QCOMPARE(fDb->Tables(tables), QStringList({"abc", "sqlite_sequence", "t"}));
}

void TestDbSchema::alterTableAddsOnlyMissing() {
    // With no table t yet, AlterTable creates it, again under the lower-case name.
    QVERIFY(fDb->AlterTable("T", "a;varchar;;;0@"));
    const QString created = CreateText("t");
    QCOMPARE(created, QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250))"));
    fDb->ExecSQL("INSERT INTO t (a) VALUES ('kept')");
    // The same body a second time must be a no-op: the stored CREATE text stays identical to the
    // last character.
    QVERIFY(fDb->AlterTable("t", "a;varchar;;;0@"));
    QCOMPARE(CreateText("t"), created);
    // An existing column is never changed, a missing one is added with its mapped type.
    QVERIFY(fDb->AlterTable("t", "A;int;;;0@b;int;;5;0@"));
    QCOMPARE(
        CreateText("t"),
        QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250), b INT default 5)"));
    QCOMPARE(fDb->GetFields("t"), QString("id;a;b;"));
    // The row was inserted before b existed, so the 5 comes from the default of the added column,
    // while its old value in a is preserved.
    QCOMPARE(fDb->GetValue("SELECT a || b FROM t", ""), QString("kept5"));
}

void TestDbSchema::columnInfo() {
    fDb->CreateTable("t", "a;varchar;;;0@b;int;;;0@c;double;;;0@d;datetime;;;0@");
    QCOMPARE(fDb->GetFields("t"), QString("id;a;b;c;d;"));
    // Column and table names are looked up without regard to case, and the type comes back in
    // lower case.
    QCOMPARE(fDb->FieldType("A", "T"), QString("varchar(250)"));
    // The id column is declared INTEGER but reported as int, the same word as for an ordinary int
    // column.
    QCOMPARE(fDb->FieldType("id", "t"), QString("int"));
    QCOMPARE(fDb->FieldType("c", "t"), QString("double"));
    // An unknown column gives an empty type and no error, so callers have to check for it.
    QCOMPARE(fDb->FieldType("x", "t"), QString());
    QVERIFY(fDb->FieldExists("D", "t"));
    QVERIFY(!fDb->FieldExists("x", "t"));
    // Both lists start with an entry to prove that GetTableInfo replaces their contents and does
    // not append to them.
    QStringList names{"old"};
    QStringList types{"old"};
    fDb->GetTableInfo("t", names, true, types);
    QCOMPARE(names, QStringList({"id", "a", "b", "c", "d"}));
    QCOMPARE(types, QStringList({"int", "varchar(250)", "int", "double", "datetime"}));
    // A missing table empties the lists filled by the call before, so no columns of t can be
    // mistaken for its columns.
    fDb->GetTableInfo("nowhere", names, true, types);
    QVERIFY(names.isEmpty() && types.isEmpty());
    QCOMPARE(fDb->GetFields("nowhere"), QString());
}

void TestDbSchema::cacheStaleAfterDrop() {
    fDb->CreateTable("t", "a;int;;;0@");
    QVERIFY(fDb->TableExists("t"));
    // ExecSQL with a DROP does not update the cached table list, so the next check expects the
    // outdated answer on purpose. After raw schema SQL the caller must refresh.
    fDb->ExecSQL("DROP TABLE t");
    QVERIFY(fDb->TableExists("t"));
    fDb->RefreshTables();
    QVERIFY(!fDb->TableExists("t"));
    // The column cache is stale the same way until the buffers are cleared.
    fDb->ExecSQL("CREATE TABLE u (id INTEGER PRIMARY KEY, a INT)");
    // The first question about u loads its columns into the cache; without this line the check
    // after the second CREATE would read the new columns and show nothing.
    QVERIFY(fDb->FieldExists("a", "u"));
    fDb->ExecSQL("DROP TABLE u");
    fDb->ExecSQL("CREATE TABLE u (id INTEGER PRIMARY KEY, b INT)");
    // Column a no longer exists in the new u, yet the cached columns still report it.
    QVERIFY(fDb->FieldExists("a", "u"));
    fDb->ClearBuffers();
    QVERIFY(!fDb->FieldExists("a", "u"));
    QVERIFY(fDb->FieldExists("b", "u"));
}

void TestDbSchema::dropAndModifyKeepRows() {
    fDb->CreateTable("t", "ab;varchar;;;0@b;int;;;0@c;text;;;0@");
    for (int i = 1; i <= 3; ++i)
        fDb->ExecSQL(QString("INSERT INTO t (ab, b, c) VALUES ('a%1', %1, 'c%1')").arg(i));
    // Leaves a gap in the ids, 1 and 3, so a rebuild that renumbered the rows would show up in the
    // comparisons below.
    fDb->ExecSQL("DELETE FROM t WHERE id=2");
    // Loads the column cache before the change, so the check after the drop also proves that the
    // rebuild does not leave old columns in it.
    QVERIFY(fDb->FieldExists("b", "t"));

    // "b" is removed, not the "ab" whose name ends with it.
    QCOMPARE(fDb->ExecSQL("alter table t drop b"), 0);
    QCOMPARE(fDb->GetFields("t"), QString("id;ab;c;"));
    QVERIFY(!fDb->FieldExists("b", "t"));
    QCOMPARE(fDb->GetValue("SELECT group_concat(id || ab || c, ',') FROM t", ""), QString("1a1c1,3a3c3"));
    // The table list is read anew so that a leftover tmp_t could not hide behind an old cache.
    fDb->RefreshTables();
    QVERIFY(!fDb->TableExists("tmp_t"));

    // The modified column is rebuilt at the end of the table, hence id;c;ab afterwards. SQL that
    // relies on column order, such as an INSERT without names, is affected by this.
    QCOMPARE(fDb->ExecSQL("ALTER TABLE t MODIFY ab varchar(500)"), 0);
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    QCOMPARE(fDb->FieldType("ab", "t"), QString("varchar(500)"));
    QCOMPARE(fDb->GetValue("SELECT group_concat(id || ab || c, ',') FROM t", ""), QString("1a1c1,3a3c3"));
    // Outside a transaction of the caller, the rebuild must not leave one open.
    QVERIFY(!fDb->InTransaction());

    // An unknown column changes nothing; an added one goes through as it is.
    fDb->ExecSQL("alter table t drop nothing");
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    fDb->ExecSQL("alter table t add d int");
    // Clears the cached columns so that GetFields reads the table with the added d.
    fDb->ClearBuffers();
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;d;"));
    // Inside an open transaction the rebuild leaves committing to its owner.
    fDb->BeginTransaction();
    fDb->ExecSQL("alter table t drop d");
    // Had the rebuild committed by itself, the caller's transaction would already be over here and
    // its own Commit would have nothing to end.
    QVERIFY(fDb->InTransaction());
    fDb->Commit();
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 2);
}

// The message repeats the refused name exactly as it was passed, including blanks and punctuation,
// so the caller can see which part of the body was at fault.
void TestDbSchema::refusedNames_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("table with statement") << "t; drop table x"
                                          << "a;int;;;0@"
                                          << "Niedozwolona nazwa: t; drop table x";
    QTest::newRow("column with blank") << "t"
                                       << "a b;int;;;0@"
                                       << "Niedozwolona nazwa: a b";
    // The first column is valid and the second is not, which shows that the names of the whole
    // body are checked and not just the first.
    QTest::newRow("column with parenthesis") << "t"
                                             << "a;int;;;0@x)--;int;;;0@"
                                             << "Niedozwolona nazwa: x)--";
    QTest::newRow("digit first") << "1t"
                                 << "a;int;;;0@"
                                 << "Niedozwolona nazwa: 1t";
    // SQLite itself would accept this letter in a bare name; the rule here is narrower.
    QTest::newRow("non-ASCII") << "tabelą"
                               << "a;int;;;0@"
                               << "Niedozwolona nazwa: tabelą";
}

void TestDbSchema::refusedNames() {
    QFETCH(QString, table);
    QFETCH(QString, body);
    QFETCH(QString, error);
    // The table does not exist yet, so AlterTable takes its creating path here. The repeated call
    // after t was created covers the adding path for the rows that name t.
    QCOMPARE(ErrorOf([&] { fDb->AlterTable(table, body); }), error);
    QCOMPARE(ErrorOf([&] { fDb->CreateTable(table, body); }), error);
    fDb->CreateTable("t", "a;int;;;0@");
    QCOMPARE(ErrorOf([&] { fDb->AlterTable(table, body); }), error);
    // The existing table has gained no column from any refused call.
    QCOMPARE(fDb->GetFields("t"), QString("id;a;"));
}

void TestDbSchema::smallOperations() {
    fDb->CreateTable("t", "a;int;;;0@");
    fDb->ExecSQL("INSERT INTO t (a) VALUES (1)");
    // Renaming a table to itself or renaming a missing one is reported by false, not by an
    // exception.
    QVERIFY(!fDb->RenameTable("t", "t"));
    QVERIFY(!fDb->RenameTable("none", "u"));
    QVERIFY(fDb->RenameTable("t", "u"));
    fDb->RefreshTables();
    QVERIFY(fDb->TableExists("u"));
    // With false as second argument a table that still holds a row is left alone and the answer is
    // false; with true its rows are deleted. A missing table counts as empty.
    QVERIFY(!fDb->EmptyTable("u", false));
    QVERIFY(fDb->EmptyTable("u", true));
    QVERIFY(fDb->EmptyTable("none", false));

    fDb->CreateTable("log", "a;int;;;0@");
    // The placeholder :OldId: stands for the id of the deleted row. The second call, which differs
    // just in the letter case of the placeholder, returns false.
    QVERIFY(fDb->CreateTrigger("u", "u", "INSERT INTO log (a) VALUES (:OldId:)"));
    QVERIFY(!fDb->CreateTrigger("u", "u", "INSERT INTO log (a) VALUES (:oldid:)"));
    fDb->ExecSQL("INSERT INTO u (id, a) VALUES (42, 1)");
    fDb->ExecSQL("DELETE FROM u");
    // The 42 also confirms that EmptyTable removed the earlier row: had it remained, the trigger
    // would have logged its id 1 first.
    QCOMPARE(fDb->GetValue("SELECT a FROM log", ""), QString("42"));
    QCOMPARE(fDb->SetCounterTable("u", -1), 0);
}

// The key selects the statement: "0" or an empty key inserts, a number updates the row with that
// id, and a text starting with where is used as the condition. The result is the new id, the
// updated id, 0 for the where form, or -1 when there are no values.
void TestDbSchema::writer_data() {
    QTest::addColumn<QList<TValue>>("values");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qint64>("result");
    // The types are left empty, so the writer takes them from the table: pnazwa is quoted with its
    // quote doubled, and pstatus is written as a bare number.
    const QList<TValue> oneil{{"id", "", "7"}, {"pnazwa", "", "O'Neil"}, {"pstatus", "", "2"}};
    QTest::newRow("import insert") << oneil << "0"
                                   << "insert into t (id,pnazwa,pstatus) values (7,'O''Neil',2)" << 7ll;
    QTest::newRow("import update") << oneil << "7"
                                   << "UPDATE t SET id=7,pnazwa='O''Neil',pstatus=2 where id=7" << 7ll;
    // Without an id among the values the insert puts id first with null, so that SQLite assigns
    // it. With the type taken from the table the blanks of the text are kept.
    QTest::newRow("generated id") << QList<TValue>{{"pnazwa", "", " x "}} << ""
                                  << "insert into t (id,pnazwa) values (null,' x ')" << 1ll;
    // Here the caller names the type varchar, and then the text is trimmed to x. The names are put
    // in lower case, and the given id replaces the null.
    QTest::newRow("explicit ID upper case")
        << QList<TValue>{{"ID", "", "9"}, {"PNAZWA", "varchar", " x "}} << "0"
        << "insert into t (id,pnazwa) values (9,'x')" << 9ll;
    QTest::newRow("where form") << QList<TValue>{{"pstatus", "", "3"}} << "where pnazwa='x'"
                                << "UPDATE t SET pstatus=3 where pnazwa='x'" << 0ll;
    // The seconds are read as UTC: 1357041600 is noon on 2013-01-01, whatever the time zone of the
    // machine running the test.
    QTest::newRow("datetime from Unix seconds")
        << QList<TValue>{{"pczas", "", "1357041600"}} << "0"
        << "insert into t (id,pczas) values (null,'2013-01-01 12:00:00')" << 1ll;
    QTest::newRow("datetime from date")
        << QList<TValue>{{"pczas", "", "2013-01-01"}} << "0"
        << "insert into t (id,pczas) values (null,'2013-01-01 00:00:00')" << 1ll;
    QTest::newRow("datetime update keeps text")
        << QList<TValue>{{"pczas", "", "2013-01-01 8:05"}} << "7"
        << "UPDATE t SET pczas='2013-01-01 08:05:00' where id=7" << 7ll;
    // The two empty values differ in spelling, null for a date and NULL for a datetime; the
    // comparison is by exact text, so both forms matter here.
    QTest::newRow("empty date and datetime")
        << QList<TValue>{{"pdzien", "", ""}, {"pczas", "", ""}} << "0"
        << "insert into t (id,pdzien,pczas) values (null,null,NULL)" << 1ll;
    QTest::newRow("int not a number") << QList<TValue>{{"pstatus", "", "abc"}} << "0"
                                      << "insert into t (id,pstatus) values (null,0)" << 1ll;
    // A decimal comma is not understood: 1,5 becomes 0.00 and not 1.5, and an empty int becomes 0.
    QTest::newRow("double with comma") << QList<TValue>{{"pkwota", "", "1,5"}, {"pstatus", "", ""}} << "7"
                                       << "UPDATE t SET pkwota=0.00,pstatus=0 where id=7" << 7ll;
    // The blank between the thousands is dropped and the number is written with five decimals.
    QTest::newRow("double") << QList<TValue>{{"pkwota", "", "1 234.5"}} << "0"
                            << "insert into t (id,pkwota) values (null,1234.50000)" << 1ll;
    // The meaning datetime makes the writer turn a date text into Unix seconds for an int column;
    // the same noon gives 1357041600 again.
    QTest::newRow("time meaning on int")
        << QList<TValue>{{"pstatus", "int", "2013-01-01 12:00", "datetime"}} << "0"
        << "insert into t (id,pstatus) values (null,1357041600)" << 1ll;
    QTest::newRow("empty time meaning") << QList<TValue>{{"pstatus", "", "NULL", "add_time"}} << "0"
                                        << "insert into t (id,pstatus) values (null,0)" << 1ll;
    // A value with the meaning add_idusers is left out of an UPDATE, so an edit does not overwrite
    // it.
    QTest::newRow("stamp left out of update")
        << QList<TValue>{{"pstatus", "", "x", "add_idusers"}, {"pnazwa", "", "b"}} << "7"
        << "UPDATE t SET pnazwa='b' where id=7" << 7ll;
    // A meaning outside the special ones overrides the column type: the value is written as
    // escaped text even though pstatus is an int.
    QTest::newRow("other meaning as text") << QList<TValue>{{"pstatus", "", "a'b", "html"}} << "7"
                                           << "UPDATE t SET pstatus='a''b' where id=7" << 7ll;
    // The writer has no rule for bool, so it decides by the value: what is not a number is quoted
    // and escaped, and a number, as in the next row, goes in exactly as typed.
    QTest::newRow("unknown type, text escaped")
        << QList<TValue>{{"pflag", "", "x') --"}, {"pstatus", "", "1"}} << "7"
        << "UPDATE t SET pflag='x'') --',pstatus=1 where id=7" << 7ll;
    QTest::newRow("unknown type, number as is") << QList<TValue>{{"pflag", "", "-1.5e3"}} << "0"
                                                << "insert into t (id,pflag) values (null,-1.5e3)" << 1ll;
    // A blob column given only a text and no bytes leaves an UPDATE with nothing to set. No
    // statement is built, yet the key is returned as if the row had been updated.
    QTest::newRow("nothing to set") << QList<TValue>{{"pdane", "", "x"}} << "7"
                                    << "" << 7ll;
    QTest::newRow("no values") << QList<TValue>{} << "0"
                               << "" << -1ll;
}

void TestDbSchema::writer() {
    QFETCH(QList<TValue>, values);
    QFETCH(QString, key);
    QFETCH(QString, statement);
    QFETCH(qint64, result);
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pstatus;int;;;0@pkwota;double;;;0@pczas;datetime;;;0@"
                          "pdzien;date;;;0@pflag;bool;;;0@pdane;blob;;;0@");
    // An UPDATE by id gets a real row to work on; inserts and the where form start with an empty
    // table.
    if (key != "0" && !key.isEmpty() && !key.startsWith("where"))
        fDb->ExecSQL("INSERT INTO t (id) VALUES (" + key + ")");
    const auto writer = fDb->InsertUpdateRow("t");
    for (const TValue &value : values)
        writer->Add(value.name, value.type, QByteArray(), false, value.value, value.meaning);
    QCOMPARE(writer->Execute(key), result);
    QCOMPARE(writer->Query(), statement);
}

// Number columns are written as KorektaDS2S and KorektaIS2S give them, values already written that way
// included (they are taken directly).
void TestDbSchema::writerNumbers_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    // The list mixes values already in the written form with ones that need rewriting, such as
    // signs, leading zeros, a missing digit beside the point, or more than five decimals.
    for (const char *value : {"0.25",
                              "-2.75",
                              "5",
                              "0",
                              "1234567890.12345",
                              "-9999999999.99999",
                              "12345678901.5",
                              "0.1234567",
                              "0.015625",
                              "-0",
                              "-0.000",
                              "-0.5",
                              "007.5",
                              "+3",
                              "1e3",
                              ".5",
                              "5.",
                              "1,5",
                              "NULL",
                              "",
                              " 2.5",
                              "abc"})
        QTest::addRow("double %s", value) << "pkwota" << QString(value);
    // The long values surround the limits: 18 digits, 19 digits that still fit a signed 64-bit
    // integer, and 9223372036854775808, one more than fits.
    for (const char *value : {"0", "-0", "7", "-42", "007", "+5", "1 000", "123456789012345678",
                              "1234567890123456789", "9223372036854775808", "2.5", "NULL", "", "x"})
        QTest::addRow("int %s", value) << "pstatus" << QString(value);
}

void TestDbSchema::writerNumbers() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    fDb->CreateTable("t", "pkwota;double;;;0@pstatus;int;;;0@");
    // The expected text comes from the helper functions themselves, so this test proves that the
    // writer agrees with them and not that their rounding is right.
    const QString text = column == "pkwota" ? KorektaDS2S(value) : KorektaIS2S(value);
    const auto writer = fDb->InsertUpdateRow("t");
    writer->Add(column, value);
    QCOMPARE(writer->Execute("0"), 1);
    QCOMPARE(writer->Query(), "insert into t (id," + column + ") values (null," + text + ")");
    // There is no Clear in between: the values stay in the writer after Execute, and the same ones
    // are now written as an UPDATE of the row just inserted.
    QCOMPARE(writer->Execute("1"), 1);
    QCOMPARE(writer->Query(), "UPDATE t SET " + column + "=" + text + " where id=1");
}

// One writer emptied for every row, as an import uses it: each row's names are its own.
void TestDbSchema::writerReusedAcrossRows() {
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pstatus;int;;;0@");
    const auto writer = fDb->InsertUpdateRow("t");
    // Clears the writer, adds the values of one row and runs it, returning the error text or an
    // empty string. Types are not passed on, so they come from the table.
    const auto row = [&](const QList<TValue> &values, const QString &key) {
        writer->Clear();
        for (const TValue &value : values)
            writer->Add(value.name, value.value);
        return ErrorOf([&] { writer->Execute(key); });
    };
    QCOMPARE(row({{"pnazwa", "", "a"}, {"pstatus", "", "1"}}, "0"), QString());
    QCOMPARE(writer->Query(), QString("insert into t (id,pnazwa,pstatus) values (null,'a',1)"));
    QCOMPARE(row({{"pnazwa", "", "b"}, {"pstatus", "", "2"}}, "0"), QString());
    QCOMPARE(writer->Query(), QString("insert into t (id,pnazwa,pstatus) values (null,'b',2)"));
    // The refused name takes the place that pstatus had in the rows before, so a writer that
    // reused earlier names by position would miss it.
    QCOMPARE(row({{"pnazwa", "", "c"}, {"pstatus x", "", "3"}}, "0"),
             QString("Niedozwolona nazwa: pstatus x"));
    // After the refused row the same writer must work again with nothing left over from it.
    QCOMPARE(row({{"ID", "", "9"}, {"pnazwa", "", "d"}}, "0"), QString());
    QCOMPARE(writer->Query(), QString("insert into t (id,pnazwa) values (9,'d')"));
    QCOMPARE(row({{"pstatus", "", "4"}}, "9"), QString());
    QCOMPARE(writer->Query(), QString("UPDATE t SET pstatus=4 where id=9"));
    QCOMPARE(row({{"pnazwa", "", "e"}, {"pstatus", "", "5"}}, "0"), QString());
    QCOMPARE(writer->Query(), QString("insert into t (id,pnazwa,pstatus) values (null,'e',5)"));
    // Rows a, b, d and e were stored; c was refused and the UPDATE added none.
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 4);
}

void TestDbSchema::writerStoredValues() {
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pkrotki;varchar;5;;0@pstatus;int;;;0@");
    const auto writer = fDb->InsertUpdateRow("t");
    // 300 characters go into a VARCHAR(250). SQLite does not enforce that length, so the cut to
    // 250 seen below is made by the writer.
    writer->Add("pnazwa", QString(300, 'x'));
    writer->Add("pkrotki", "  abcdefgh");                    // cut, not trimmed: the type came from the table
    writer->Add("pinny", "", QByteArray(), true, "skipped"); // the table lacks it
    // The meaning selectedit(5) does not turn the value into text; 12 is still written as a
    // number.
    writer->Add("pstatus", "int", QByteArray(), true, "12", "selectedit(5)");
    // The column the table lacks was dropped when it was added, so it is not counted.
    QCOMPARE(writer->Count(), 3);
    const qint64 id = writer->Execute("0");
    QCOMPARE(fDb->GetValue("SELECT length(pnazwa) || ':' || pkrotki || ':' || pstatus FROM t WHERE id=" +
                               QString::number(id),
                           ""),
             QString("250:  abc:12"));
    writer->Clear();
    // With the type given by the caller as a plain varchar, the limit is not the 250 of the table:
    // 253 of the 300 characters are stored.
    writer->Add("pnazwa", "varchar", QByteArray(), false, QString(300, 'y'));
    writer->Execute(QString::number(id));
    QCOMPARE(fDb->GetValue("SELECT length(pnazwa) FROM t", ""), QString("253"));

    // A key that is not a number is refused instead of becoming a condition.
    QCOMPARE(ErrorOf([&] { writer->Execute("1 or 1=1"); }),
             QString("Niedozwolony identyfikator wiersza: 1 or 1=1"));
    // Add accepts the bad name without an error; the refusal comes from Execute, so callers must
    // be ready for it there.
    writer->Add("pnazwa x", "varchar", QByteArray(), false, "v");
    QCOMPARE(ErrorOf([&] { writer->Execute("0"); }), QString("Niedozwolona nazwa: pnazwa x"));
    const auto dated = fDb->InsertUpdateRow("t");
    // Where an unreadable number becomes 0, an unreadable date under a time meaning raises an
    // error when the row is executed.
    dated->Add("pstatus", "int", QByteArray(), false, "jutro", "datetime");
    QCOMPARE(ErrorOf([&] { dated->Execute("0"); }), QString("'jutro' is not a valid date and time"));
}

void TestDbSchema::writerBlobAndDuplicate() {
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pdane;blob;;;0@pczas;datetime;;;0@");
    // The length is given because the data starts with a zero byte, which would otherwise end it.
    // In UTF-8 the literal has 13 bytes, and the 14th is its closing zero.
    const QByteArray bytes("\x00\x01zażółć\xff", 14);
    const auto writer = fDb->InsertUpdateRow("t");
    writer->Add("pnazwa", "a");
    writer->Add("pdane", "", bytes, false, "ignored");
    writer->Add("pczas", "2013-05-01 08:05:00");
    const qint64 id = writer->Execute("0");
    // The bytes do not appear in the statement text, which shows '' for the blob, so Query()
    // cannot be used to repeat a row with blob data.
    QCOMPARE(writer->Query(),
             QString("insert into t (id,pnazwa,pdane,pczas) values (null,'a','','2013-05-01 08:05:00')"));
    QCOMPARE(fDb->GetTable("SELECT pdane FROM t")->FieldAsBlob(0), bytes);

    const qint64 copy = fDb->DuplicateRow("t", QString::number(id));
    QCOMPARE(copy, id + 1);
    const auto table = fDb->GetTable("SELECT pnazwa, pdane, pczas FROM t WHERE id=" + QString::number(copy));
    QCOMPARE(table->GetFields(0), QString("a"));
    QCOMPARE(table->FieldAsBlob(1), bytes);
    QCOMPARE(table->GetFields(2), QString("2013-05-01 08:05:00"));
    // A missing row and a missing table both give 0, which is not a valid new id.
    QCOMPARE(fDb->DuplicateRow("t", "99"), 0);
    QCOMPARE(fDb->DuplicateRow("none", "1"), 0);
}

// The row writer runs its statement prepared, with the values bound; what it stores must be exactly what
// its statement text stores. Each value goes through the writer into table b and, as the text of Query(),
// through ExecSQL into table x of the same columns; the two rows must hold the same value of the same type.
void TestDbSchema::writerStoresAsText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("meaning");
    QTest::addColumn<QString>("type"); // the engine's type of the stored value
    QTest::addColumn<bool>("updates"); // the value is taken by an UPDATE too

    // Names one case and fills the five columns; updates defaults to true, so only a value meant
    // for inserts alone has to say so.
    const auto row = [](const char *name, const char *column, const QString &value, const char *meaning,
                        const char *type, bool updates = true) {
        QTest::newRow(name) << QString(column) << value << QString(meaning) << QString(type) << updates;
    };
    row("quote", "pnazwa", "O'Neil", "", "text");
    row("unicode", "pnazwa", "zażółć gęślą jaźń 日本 🙂", "", "text");
    row("empty text", "pnazwa", "", "", "text");
    row("digits as text", "ptekst", "007", "", "text");
    row("int", "pstatus", "-42", "", "integer");
    row("int not a number", "pstatus", "abc", "", "integer");
    row("int beyond 18 digits", "pstatus", "9223372036854775807", "", "integer");
    row("int with time meaning", "pstatus", "2013-01-01 12:00", "datetime", "integer");
    // The text cannot be converted to a number, so SQLite stores it as text although the column is
    // an INT.
    row("int with other meaning", "pstatus", "a'b", "html", "text");
    row("double with comma", "pkwota", "1,5", "", "real");
    row("double", "pkwota", "1 234.5", "", "real");
    row("negative double", "pkwota", "-2.75", "", "real");
    row("negative zero", "pkwota", "-0", "", "real");
    row("long double", "pkwota", "123456789012.123", "", "real");
    row("tiny double", "pkwota", "0.1", "", "real");
    row("datetime from Unix seconds", "pczas", "1357041600", "", "text", false);
    row("datetime", "pczas", "2013-01-01 8:05", "", "text");
    row("empty datetime", "pczas", "", "", "null");
    row("date", "pdzien", "2013-05-01", "", "text");
    row("empty date", "pdzien", "", "", "null");
    // No bytes are given, so an empty text is stored, not an empty blob.
    row("blob", "pdane", "", "", "text");
    row("other type NULL", "pflag", "NULL", "", "null");
    row("other type null", "pflag", "null", "", "null");
    // SQLite gives a bool column numeric affinity, so a whole number is stored as an integer
    // whatever its spelling: 007 becomes 7, and -1.5e3 becomes -1500.
    row("other type whole", "pflag", "-5", "", "integer");
    row("other type leading zero", "pflag", "007", "", "integer");
    row("other type decimal", "pflag", "1.5", "", "real");
    row("other type exponent", "pflag", "-1.5e3", "", "integer"); // a whole number in a bool column
    row("other type plus", "pflag", "+3", "", "integer");
    row("other type text", "pflag", "x') --", "", "text");
}

void TestDbSchema::writerStoresAsText() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, meaning);
    QFETCH(QString, type);
    QFETCH(bool, updates);
    const QString body = "pnazwa;varchar;;;0@ptekst;text;;;0@pstatus;int;;;0@pkwota;double;;;0@"
                         "pczas;datetime;;;0@pdzien;date;;;0@pflag;bool;;;0@pdane;blob;;;0@";
    fDb->CreateTable("b", body);
    fDb->CreateTable("x", body);
    // Same value, same type, and the same answer to the engine's exact comparison.
    const auto same = [&](qint64 id) {
        const QString where = " WHERE id=" + QString::number(id);
        // The fallback none tells a missing row apart from a stored NULL, whose typeof is the text
        // null.
        const QString bound = fDb->GetValue("SELECT typeof(" + column + ") FROM b" + where, "none");
        const QString text = fDb->GetValue("SELECT typeof(" + column + ") FROM x" + where, "none");
        QCOMPARE(bound, text);
        QCOMPARE(bound, type);
        // IS is used instead of = because comparing two NULLs with = gives NULL, and the empty
        // date rows would fail.
        QCOMPARE(fDb->GetValue("SELECT (SELECT " + column + " FROM b" + where + ") IS (SELECT " + column +
                                   " FROM x" + where + ")",
                               ""),
                 QString("1"));
    };
    const auto writer = fDb->InsertUpdateRow("b");
    // The second insert repeats the first so that a statement kept from it is used again; the
    // third pass then updates row 2, which that insert created.
    for (const QString &key : {QString("0"), QString("0"), QString("2")}) {
        if (key == "2" && !updates)
            break;
        writer->Clear();
        writer->Add(column, "", QByteArray(), false, value, meaning);
        writer->Add("pnazwa", "", QByteArray(), false, key == "0" ? "first" : "again");
        const qint64 id = writer->Execute(key);
        QString text = writer->Query();
        QVERIFY(text.startsWith("insert into b ") || text.startsWith("UPDATE b "));
        // The pattern is tied to the start of the statement, so a value that happens to contain
        // the table's name is not changed.
        text.replace(QRegularExpression("^(insert into|UPDATE) b "), "\\1 x ");
        const qint64 textId = fDb->ExecSQL(text);
        // For an insert both ways must have given the same new id, which keeps the two tables in
        // step; for an update the writer returns the key.
        QCOMPARE(id, key == "0" ? textId : 2);
        same(id);
    }
    // The prepared statements do not outlive the table they were prepared on.
    fDb->ExecSQL("DROP TABLE b");
    // The extra first column shifts all the others by one, so a statement still bound to the old
    // table could not go unnoticed.
    fDb->CreateTable("b", "pnowa;text;;;0@" + body); // the columns move
    writer->Clear();
    writer->Add(column, "", QByteArray(), false, value, meaning);
    // SQLite forgets the AUTOINCREMENT counter of a dropped table, so the ids start at 1 again.
    QCOMPARE(writer->Execute("0"), 1);
    fDb->ExecSQL("DROP TABLE x");
    fDb->CreateTable("x", "pnowa;text;;;0@" + body);
    // The replacement works on a copy of the text because QString::replace changes the string it
    // is called on.
    fDb->ExecSQL(QString(writer->Query()).replace("insert into b ", "insert into x "));
    same(1);
}

// A row the engine refuses reports the error its statement text reports.
void TestDbSchema::writerFailsAsText_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error"); // how the message ends
    // Row 1 is inserted by the test before the writer runs, so an insert with id 1 breaks the
    // primary key.
    QTest::newRow("taken id") << "b"
                              << "id"
                              << "1"
                              << "0"
                              << "UNIQUE constraint failed: b.id";
    QTest::newRow("missing column") << "b"
                                    << "pbrak"
                                    << "v"
                                    << "0"
                                    << "table b has no column named pbrak";
    // SQLite words an unknown column differently in an UPDATE and in an INSERT, so both need their
    // own expected ending.
    QTest::newRow("missing column, update") << "b"
                                            << "pbrak"
                                            << "v"
                                            << "1"
                                            << "no such column: pbrak";
    QTest::newRow("missing table") << "brak"
                                   << "pnazwa"
                                   << "v"
                                   << "0"
                                   << "no such table: brak";
    // As statement text the SQL ends at the NUL, leaving the quote open after a. A bound value
    // would not fail that way by itself, so this row holds the writer to the same error.
    QTest::newRow("NUL in a text") << "b"
                                   << "pnazwa" << QString("a") + QChar(0) + "b"
                                   << "0"
                                   << "unrecognized token: \"'a\"";
}

void TestDbSchema::writerFailsAsText() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QString, error);
    fDb->CreateTable("b", "pnazwa;varchar;;;0@");
    fDb->ExecSQL("INSERT INTO b (id, pnazwa) VALUES (1, 'a')");
    const auto writer = fDb->InsertUpdateRow(table);
    for (int attempt = 0; attempt < 2; ++attempt) { // the second time with the statement kept
        writer->Clear();
        // The type is passed explicitly because the table or the column may not exist to supply
        // it.
        writer->Add(column, "varchar", QByteArray(), false, value);
        const QString bound = ErrorOf([&] { writer->Execute(key); });
        QVERIFY2(bound.startsWith("Error executing SQL"), qPrintable(bound));
        QVERIFY2(bound.endsWith(error), qPrintable(bound));
        // The database reports the readable statement with its values, not a form with
        // placeholders, so an error log shows what was tried.
        QCOMPARE(fDb->LastQuery(), writer->Query());
        QCOMPARE(fDb->LastError(), bound);
        // This must come last: running the text through ExecSQL sets the last query and the last
        // error again, and the two checks above would then no longer be about the writer.
        QCOMPARE(ErrorOf([&] { fDb->ExecSQL(writer->Query()); }), bound);
    }
}

// Supplies a main function with a core application and no GUI, so the tests also run where there
// is no display.
QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_dbschema.moc"
