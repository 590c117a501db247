// Tests of the schema operations (tables from a table body, the caches, the column change rebuilt on
// SQLite) and of the row writer's INSERT and UPDATE texts, on temporary database files.
#include "db/QamDatabases.h"
#include "util/QamError.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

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
    QString meaning = QString();
};

} // namespace

Q_DECLARE_METATYPE(QList<TValue>)

class TestDbSchema : public QObject {
    Q_OBJECT

private slots:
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
    void writerStoredValues();
    void writerBlobAndDuplicate();

private:
    // The CREATE text the engine keeps for a table.
    QString CreateText(const QString &table);

    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TQamDatabase> fDb;
};

void TestDbSchema::init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fDb = std::make_unique<TQamDatabase>("sqlite", "", "", "", fDir->filePath("s.db"));
}

void TestDbSchema::cleanup() {
    fDb.reset();
    fDir.reset();
}

QString TestDbSchema::CreateText(const QString &table) {
    return fDb->GetValue("SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "'", "");
}

void TestDbSchema::columnTypes_data() {
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QString>("column"); // empty: refused
    QTest::newRow("varchar default length") << "c;varchar;;;0"
                                            << "c VARCHAR(250)";
    QTest::newRow("length in type") << "c;varchar(40);;;0"
                                    << "c VARCHAR(40)";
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
    QTest::newRow("other, length dropped") << "c;numeric(10);;;0"
                                           << "c NUMERIC";
    QTest::newRow("quoted default") << "c;varchar;;x;0"
                                    << "c VARCHAR(250) default 'x'";
    QTest::newRow("unquoted default") << "c;int;;0;0"
                                      << "c INT default 0";
    QTest::newRow("empty date moved") << "c;date;;1899-12-30;0"
                                      << "c DATE default '1900-12-30'";
    QTest::newRow("too few parts") << "c;int;;0"
                                   << "";
    QTest::newRow("length not a number") << "c;varchar;1) x;;0"
                                         << "";
    QTest::newRow("type with punctuation") << "c;int,d int;;;0"
                                           << "";
}

void TestDbSchema::columnTypes() {
    QFETCH(QString, descriptor);
    QFETCH(QString, column);
    const QString error = ErrorOf([&] { fDb->CreateTable("t", descriptor + "@"); });
    if (column.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QVERIFY(!fDb->TableExists("t"));
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(CreateText("t"), "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT," + column + ")");
}

void TestDbSchema::createTableFromServerBody() {
    QVERIFY(fDb->CreateTable("T", "a;varchar;250;;0@b;int;;;1@c;double;;;1@"));
    QCOMPARE(CreateText("t"),
             QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250),b INT,c DOUBLE)"));
    QCOMPARE(fDb->GetValue(
                 "SELECT group_concat(name || ':' || sql, '|') FROM sqlite_master WHERE type='index'", ""),
             QString("it0:CREATE INDEX it0 ON t (b)|it1:CREATE INDEX it1 ON t (c)"));
    QVERIFY(fDb->TableExists("t"));
    // The table list holds the engine's own table, sorted in.
    fDb->CreateTable("abc", "x;int;;;0@");
    QStringList tables;
    QCOMPARE(fDb->Tables(tables), QStringList({"abc", "sqlite_sequence", "t"}));
}

void TestDbSchema::alterTableAddsOnlyMissing() {
    QVERIFY(fDb->AlterTable("T", "a;varchar;;;0@"));
    const QString created = CreateText("t");
    QCOMPARE(created, QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250))"));
    fDb->ExecSQL("INSERT INTO t (a) VALUES ('kept')");
    QVERIFY(fDb->AlterTable("t", "a;varchar;;;0@"));
    QCOMPARE(CreateText("t"), created);
    // An existing column is never changed, a missing one is added with its mapped type.
    QVERIFY(fDb->AlterTable("t", "A;int;;;0@b;int;;5;0@"));
    QCOMPARE(
        CreateText("t"),
        QString("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,a VARCHAR(250), b INT default 5)"));
    QCOMPARE(fDb->GetFields("t"), QString("id;a;b;"));
    QCOMPARE(fDb->GetValue("SELECT a || b FROM t", ""), QString("kept5"));
}

void TestDbSchema::columnInfo() {
    fDb->CreateTable("t", "a;varchar;;;0@b;int;;;0@c;double;;;0@d;datetime;;;0@");
    QCOMPARE(fDb->GetFields("t"), QString("id;a;b;c;d;"));
    QCOMPARE(fDb->FieldType("A", "T"), QString("varchar(250)"));
    QCOMPARE(fDb->FieldType("id", "t"), QString("int"));
    QCOMPARE(fDb->FieldType("c", "t"), QString("double"));
    QCOMPARE(fDb->FieldType("x", "t"), QString());
    QVERIFY(fDb->FieldExists("D", "t"));
    QVERIFY(!fDb->FieldExists("x", "t"));
    QStringList names{"old"};
    QStringList types{"old"};
    fDb->GetTableInfo("t", names, true, types);
    QCOMPARE(names, QStringList({"id", "a", "b", "c", "d"}));
    QCOMPARE(types, QStringList({"int", "varchar(250)", "int", "double", "datetime"}));
    fDb->GetTableInfo("nowhere", names, true, types);
    QVERIFY(names.isEmpty() && types.isEmpty());
    QCOMPARE(fDb->GetFields("nowhere"), QString());
}

void TestDbSchema::cacheStaleAfterDrop() {
    fDb->CreateTable("t", "a;int;;;0@");
    QVERIFY(fDb->TableExists("t"));
    fDb->ExecSQL("DROP TABLE t");
    QVERIFY(fDb->TableExists("t"));
    fDb->RefreshTables();
    QVERIFY(!fDb->TableExists("t"));
    // The column cache is stale the same way until the buffers are cleared.
    fDb->ExecSQL("CREATE TABLE u (id INTEGER PRIMARY KEY, a INT)");
    QVERIFY(fDb->FieldExists("a", "u"));
    fDb->ExecSQL("DROP TABLE u");
    fDb->ExecSQL("CREATE TABLE u (id INTEGER PRIMARY KEY, b INT)");
    QVERIFY(fDb->FieldExists("a", "u"));
    fDb->ClearBuffers();
    QVERIFY(!fDb->FieldExists("a", "u"));
    QVERIFY(fDb->FieldExists("b", "u"));
}

void TestDbSchema::dropAndModifyKeepRows() {
    fDb->CreateTable("t", "ab;varchar;;;0@b;int;;;0@c;text;;;0@");
    for (int i = 1; i <= 3; ++i)
        fDb->ExecSQL(QString("INSERT INTO t (ab, b, c) VALUES ('a%1', %1, 'c%1')").arg(i));
    fDb->ExecSQL("DELETE FROM t WHERE id=2");
    QVERIFY(fDb->FieldExists("b", "t"));

    // "b" is removed, not the "ab" whose name ends with it.
    QCOMPARE(fDb->ExecSQL("alter table t drop b"), 0);
    QCOMPARE(fDb->GetFields("t"), QString("id;ab;c;"));
    QVERIFY(!fDb->FieldExists("b", "t"));
    QCOMPARE(fDb->GetValue("SELECT group_concat(id || ab || c, ',') FROM t", ""), QString("1a1c1,3a3c3"));
    fDb->RefreshTables();
    QVERIFY(!fDb->TableExists("tmp_t"));

    QCOMPARE(fDb->ExecSQL("ALTER TABLE t MODIFY ab varchar(500)"), 0);
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    QCOMPARE(fDb->FieldType("ab", "t"), QString("varchar(500)"));
    QCOMPARE(fDb->GetValue("SELECT group_concat(id || ab || c, ',') FROM t", ""), QString("1a1c1,3a3c3"));
    QVERIFY(!fDb->InTransaction());

    // An unknown column changes nothing; an added one goes through as it is.
    fDb->ExecSQL("alter table t drop nothing");
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    fDb->ExecSQL("alter table t add d int");
    fDb->ClearBuffers();
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;d;"));
    // Inside an open transaction the rebuild leaves committing to its owner.
    fDb->BeginTransaction();
    fDb->ExecSQL("alter table t drop d");
    QVERIFY(fDb->InTransaction());
    fDb->Commit();
    QCOMPARE(fDb->GetFields("t"), QString("id;c;ab;"));
    QCOMPARE(fDb->CountSQL("SELECT count(*) FROM t"), 2);
}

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
    QTest::newRow("column with parenthesis") << "t"
                                             << "a;int;;;0@x)--;int;;;0@"
                                             << "Niedozwolona nazwa: x)--";
    QTest::newRow("digit first") << "1t"
                                 << "a;int;;;0@"
                                 << "Niedozwolona nazwa: 1t";
    QTest::newRow("non-ASCII") << "tabelą"
                               << "a;int;;;0@"
                               << "Niedozwolona nazwa: tabelą";
}

void TestDbSchema::refusedNames() {
    QFETCH(QString, table);
    QFETCH(QString, body);
    QFETCH(QString, error);
    QCOMPARE(ErrorOf([&] { fDb->AlterTable(table, body); }), error);
    QCOMPARE(ErrorOf([&] { fDb->CreateTable(table, body); }), error);
    fDb->CreateTable("t", "a;int;;;0@");
    QCOMPARE(ErrorOf([&] { fDb->AlterTable(table, body); }), error);
    QCOMPARE(fDb->GetFields("t"), QString("id;a;"));
}

void TestDbSchema::smallOperations() {
    fDb->CreateTable("t", "a;int;;;0@");
    fDb->ExecSQL("INSERT INTO t (a) VALUES (1)");
    QVERIFY(!fDb->RenameTable("t", "t"));
    QVERIFY(!fDb->RenameTable("none", "u"));
    QVERIFY(fDb->RenameTable("t", "u"));
    fDb->RefreshTables();
    QVERIFY(fDb->TableExists("u"));
    QVERIFY(!fDb->EmptyTable("u", false));
    QVERIFY(fDb->EmptyTable("u", true));
    QVERIFY(fDb->EmptyTable("none", false));

    fDb->CreateTable("log", "a;int;;;0@");
    QVERIFY(fDb->CreateTrigger("u", "u", "INSERT INTO log (a) VALUES (:OldId:)"));
    QVERIFY(!fDb->CreateTrigger("u", "u", "INSERT INTO log (a) VALUES (:oldid:)"));
    fDb->ExecSQL("INSERT INTO u (id, a) VALUES (42, 1)");
    fDb->ExecSQL("DELETE FROM u");
    QCOMPARE(fDb->GetValue("SELECT a FROM log", ""), QString("42"));
    QCOMPARE(fDb->SetCounterTable("u", -1), 0);
}

void TestDbSchema::writer_data() {
    QTest::addColumn<QList<TValue>>("values");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qint64>("result");
    const QList<TValue> oneil{{"id", "", "7"}, {"pnazwa", "", "O'Neil"}, {"pstatus", "", "2"}};
    QTest::newRow("import insert") << oneil << "0"
                                   << "insert into t (id,pnazwa,pstatus) values (7,'O''Neil',2)" << 7ll;
    QTest::newRow("import update") << oneil << "7"
                                   << "UPDATE t SET id=7,pnazwa='O''Neil',pstatus=2 where id=7" << 7ll;
    QTest::newRow("generated id") << QList<TValue>{{"pnazwa", "", " x "}} << ""
                                  << "insert into t (id,pnazwa) values (null,' x ')" << 1ll;
    QTest::newRow("explicit ID upper case")
        << QList<TValue>{{"ID", "", "9"}, {"PNAZWA", "varchar", " x "}} << "0"
        << "insert into t (id,pnazwa) values (9,'x')" << 9ll;
    QTest::newRow("where form") << QList<TValue>{{"pstatus", "", "3"}} << "where pnazwa='x'"
                                << "UPDATE t SET pstatus=3 where pnazwa='x'" << 0ll;
    QTest::newRow("datetime from Unix seconds")
        << QList<TValue>{{"pczas", "", "1357041600"}} << "0"
        << "insert into t (id,pczas) values (null,'2013-01-01 12:00:00')" << 1ll;
    QTest::newRow("datetime from date")
        << QList<TValue>{{"pczas", "", "2013-01-01"}} << "0"
        << "insert into t (id,pczas) values (null,'2013-01-01 00:00:00')" << 1ll;
    QTest::newRow("datetime update keeps text")
        << QList<TValue>{{"pczas", "", "2013-01-01 8:05"}} << "7"
        << "UPDATE t SET pczas='2013-01-01 08:05:00' where id=7" << 7ll;
    QTest::newRow("empty date and datetime")
        << QList<TValue>{{"pdzien", "", ""}, {"pczas", "", ""}} << "0"
        << "insert into t (id,pdzien,pczas) values (null,null,NULL)" << 1ll;
    QTest::newRow("int not a number") << QList<TValue>{{"pstatus", "", "abc"}} << "0"
                                      << "insert into t (id,pstatus) values (null,0)" << 1ll;
    QTest::newRow("double with comma") << QList<TValue>{{"pkwota", "", "1,5"}, {"pstatus", "", ""}} << "7"
                                       << "UPDATE t SET pkwota=0.00,pstatus=0 where id=7" << 7ll;
    QTest::newRow("double") << QList<TValue>{{"pkwota", "", "1 234.5"}} << "0"
                            << "insert into t (id,pkwota) values (null,1234.50000)" << 1ll;
    QTest::newRow("time meaning on int")
        << QList<TValue>{{"pstatus", "int", "2013-01-01 12:00", "datetime"}} << "0"
        << "insert into t (id,pstatus) values (null,1357041600)" << 1ll;
    QTest::newRow("empty time meaning") << QList<TValue>{{"pstatus", "", "NULL", "add_time"}} << "0"
                                        << "insert into t (id,pstatus) values (null,0)" << 1ll;
    QTest::newRow("stamp left out of update")
        << QList<TValue>{{"pstatus", "", "x", "add_idusers"}, {"pnazwa", "", "b"}} << "7"
        << "UPDATE t SET pnazwa='b' where id=7" << 7ll;
    QTest::newRow("other meaning as text") << QList<TValue>{{"pstatus", "", "a'b", "html"}} << "7"
                                           << "UPDATE t SET pstatus='a''b' where id=7" << 7ll;
    QTest::newRow("unknown type, text escaped")
        << QList<TValue>{{"pflag", "", "x') --"}, {"pstatus", "", "1"}} << "7"
        << "UPDATE t SET pflag='x'') --',pstatus=1 where id=7" << 7ll;
    QTest::newRow("unknown type, number as is") << QList<TValue>{{"pflag", "", "-1.5e3"}} << "0"
                                                << "insert into t (id,pflag) values (null,-1.5e3)" << 1ll;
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
    if (key != "0" && !key.isEmpty() && !key.startsWith("where"))
        fDb->ExecSQL("INSERT INTO t (id) VALUES (" + key + ")");
    const auto writer = fDb->InsertUpdateRow("t");
    for (const TValue &value : values)
        writer->Add(value.name, value.type, QByteArray(), false, value.value, value.meaning);
    QCOMPARE(writer->Execute(key), result);
    QCOMPARE(writer->Query(), statement);
}

void TestDbSchema::writerStoredValues() {
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pkrotki;varchar;5;;0@pstatus;int;;;0@");
    const auto writer = fDb->InsertUpdateRow("t");
    writer->Add("pnazwa", QString(300, 'x'));
    writer->Add("pkrotki", "  abcdefgh");                    // cut, not trimmed: the type came from the table
    writer->Add("pinny", "", QByteArray(), true, "skipped"); // the table lacks it
    writer->Add("pstatus", "int", QByteArray(), true, "12", "selectedit(5)");
    QCOMPARE(writer->Count(), 3);
    const qint64 id = writer->Execute("0");
    QCOMPARE(fDb->GetValue("SELECT length(pnazwa) || ':' || pkrotki || ':' || pstatus FROM t WHERE id=" +
                               QString::number(id),
                           ""),
             QString("250:  abc:12"));
    writer->Clear();
    writer->Add("pnazwa", "varchar", QByteArray(), false, QString(300, 'y'));
    writer->Execute(QString::number(id));
    QCOMPARE(fDb->GetValue("SELECT length(pnazwa) FROM t", ""), QString("253"));

    // A key that is not a number is refused instead of becoming a condition.
    QCOMPARE(ErrorOf([&] { writer->Execute("1 or 1=1"); }),
             QString("Niedozwolony identyfikator wiersza: 1 or 1=1"));
    writer->Add("pnazwa x", "varchar", QByteArray(), false, "v");
    QCOMPARE(ErrorOf([&] { writer->Execute("0"); }), QString("Niedozwolona nazwa: pnazwa x"));
    const auto dated = fDb->InsertUpdateRow("t");
    dated->Add("pstatus", "int", QByteArray(), false, "jutro", "datetime");
    QCOMPARE(ErrorOf([&] { dated->Execute("0"); }), QString("'jutro' is not a valid date and time"));
}

void TestDbSchema::writerBlobAndDuplicate() {
    fDb->CreateTable("t", "pnazwa;varchar;;;0@pdane;blob;;;0@pczas;datetime;;;0@");
    const QByteArray bytes("\x00\x01zażółć\xff", 14);
    const auto writer = fDb->InsertUpdateRow("t");
    writer->Add("pnazwa", "a");
    writer->Add("pdane", "", bytes, false, "ignored");
    writer->Add("pczas", "2013-05-01 08:05:00");
    const qint64 id = writer->Execute("0");
    QCOMPARE(writer->Query(),
             QString("insert into t (id,pnazwa,pdane,pczas) values (null,'a','','2013-05-01 08:05:00')"));
    QCOMPARE(fDb->GetTable("SELECT pdane FROM t")->FieldAsBlob(0), bytes);

    const qint64 copy = fDb->DuplicateRow("t", QString::number(id));
    QCOMPARE(copy, id + 1);
    const auto table = fDb->GetTable("SELECT pnazwa, pdane, pczas FROM t WHERE id=" + QString::number(copy));
    QCOMPARE(table->GetFields(0), QString("a"));
    QCOMPARE(table->FieldAsBlob(1), bytes);
    QCOMPARE(table->GetFields(2), QString("2013-05-01 08:05:00"));
    QCOMPARE(fDb->DuplicateRow("t", "99"), 0);
    QCOMPARE(fDb->DuplicateRow("none", "1"), 0);
}

QTEST_GUILESS_MAIN(TestDbSchema)
#include "tst_dbschema.moc"
