// The response interpreter against a real session database: result code, lines and value; directives;
// presence; createtable and import with their clear flags, update-or-insert and refused names; list
// refreshes by table name; the order that a logout directive cuts short; and an error half-way through
// an answer, after which what came before it is committed; answers whose rows are applied while they are
// parsed against the same answers read whole.
#include "TestLinkHost.h"

#include "server/AnaliseXML.h"
#include "util/QamError.h"
#include "xml/QamXMLBuffer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A response document around the given children of its root.
QString Answer(const QString &children) {
    // The children go in as raw markup. A caller has to wrap special characters in CDATA itself,
    // and may pass unbalanced elements on purpose, as rowsWhileParsing_data() does.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root version=\"1.0\">") + children +
           QStringLiteral("</root>");
}

// One interpretation of an answer on a session of its own: the interpreter reads the answer whole, or
// applies its rows while parsing it.
class TIsolatedRun {
public:
    explicit TIsolatedRun(bool applyRowsWhileParsing)
        : fBuffers(&fHost.Recorder), fInterpreter(fHost, fBuffers, applyRowsWhileParsing) {
        // The database is opened after the interpreter has been built. That works because the
        // interpreter holds a reference to the host and finds the session there when an answer
        // arrives.
        fHost.QamDB =
            std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(), File());
        // t (a varchar, b int) with two rows, zv_kontakty with one, zv_notatki with a date.
        TQamDatabase &db = *fHost.QamDB;
        // In the table description each column ends with "@" and has its parts separated by ";".
        // For "a;varchar;50;;0@" these are the name, the type and the size, then an empty part and
        // 0. The id column is not listed, but the table gets one, as the inserts below show.
        db.AlterTable(QStringLiteral("t"), QStringLiteral("a;varchar;50;;0@b;int;;;0@"));
        db.AlterTable(QStringLiteral("zv_kontakty"), QStringLiteral("pnazwa;varchar;50;;0@"));
        db.AlterTable(QStringLiteral("zv_notatki"), QStringLiteral("a;varchar;20;;0@d;date;;;0@"));
        db.ExecSQL(QStringLiteral("INSERT INTO t (id, a, b) VALUES (1, 'x', 1)"));
        db.ExecSQL(QStringLiteral("INSERT INTO t (id, a, b) VALUES (2, 'w', 2)"));
        // One existing contact makes it visible whether an import with clear="true" emptied the
        // table.
        db.ExecSQL(QStringLiteral("INSERT INTO zv_kontakty (id, pnazwa) VALUES (4, 'Jan')"));
        // Contact 4 has a label because the presence row of rowsWhileParsing_data() sends a status
        // for user 4.
        fHost.ContactsWithLabel = QStringList{"4"};
    }

    // Everything the answer did that its caller, the user or the next answer can see: the code, lines,
    // value and error; the messages and directives in order, and the lists refreshed (once each: a
    // refresh reads the database, so one more shows the same); every committed table; whether a
    // transaction was left open.
    QStringList Interpret(const QString &text) {
        QStringList outcome;
        // A known line in the list shows what the answer did to it: it stays when there are no
        // results and is replaced or removed otherwise.
        QStringList params{QStringLiteral("before")};
        QString value;
        // An error becomes a line of the outcome. The rest is still collected after it, so two
        // runs must agree on the message and on what was left in the database.
        try {
            outcome << QStringLiteral("code %1").arg(fInterpreter.AnaliseXML(nullptr, text, &params, value));
        } catch (const EQamError &error) {
            outcome << QStringLiteral("error ") + error.Message();
        }
        outcome << QStringLiteral("lines ") + params.join(u'|') << QStringLiteral("value ") + value;
        QStringList refreshed;
        // as_const keeps the range loop from detaching a copy of the shared list.
        for (const QString &event : std::as_const(fHost.Events)) {
            // Only refreshes are reduced to their first occurrence: "calendar", "calendar",
            // "analysis" becomes "calendar", "analysis". A message or directive that comes twice
            // stays twice, since the user would notice it.
            const bool refresh =
                event.startsWith(QLatin1String("refresh:")) || event == QLatin1String("calendar");
            if (!refresh || !refreshed.contains(event))
                outcome << event;
            if (refresh)
                refreshed << event;
        }
        // The two lists run in parallel, ids and their codes. User 4 with status 1 gives "presence
        // 4=1".
        outcome << QStringLiteral("presence ") + fHost.StatusyA.join(u',') + u'=' + fHost.StatusyB.join(u',');
        outcome << QStringLiteral("open transaction %1").arg(fHost.QamDB && fHost.QamDB->InTransaction());
        // A connection of its own reads the file, so rows of a transaction still open in the
        // session do not show up.
        TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(), File());
        // Sorting by name makes the outcome independent of the order in which tables were created.
        // The filter leaves out SQLite's internal tables.
        const auto tables = db.GetTable(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                           "ORDER BY name"));
        for (; !tables->GetEOF(); tables->Next()) {
            const QString table = tables->GetFields(0);
            const auto rows =
                db.GetTable(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY id"));
            // Column names are listed in table order, so a column that is missing or was added in
            // another place makes the outcomes differ even where there are no rows.
            QStringList columns;
            for (int c = 0; c < rows->RColCount(); ++c)
                columns << rows->GetColumns(c);
            outcome << table + u':' + columns.join(u',');
            for (; !rows->GetEOF(); rows->Next()) {
                QStringList cells;
                for (int c = 0; c < rows->RColCount(); ++c)
                    cells << rows->GetFields(c);
                outcome << QStringLiteral("  ") + cells.join(u'|');
            }
        }
        return outcome;
    }

private:
    QString File() const { return fDir.filePath(QStringLiteral("jan@x.pl.db")); }

    // Declared first and therefore destroyed last, after the host has closed the database file
    // inside it. The other three follow in the order in which they refer to each other.
    QTemporaryDir fDir;
    TTestLinkHost fHost;
    TXMLBuffers fBuffers;
    TResponseInterpreter fInterpreter;
};

} // namespace

// Feeds answers as text to the interpreter and checks the returned code, the host's list of events
// and the database. Every test gets a new folder, host and interpreter from init(), but no
// database: tests that need one open it with OpenSession() or OpenSessionWithRows(), and the
// others show how an answer is handled without a session. Table contents are mostly read through
// SecondConnection(), so a change that was made but not committed counts as missing.
class TestInterpreter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TTestLinkHost> fHost;
    std::unique_ptr<TXMLBuffers> fBuffers;
    std::unique_ptr<TResponseInterpreter> fInterpreter;

    QString DatabaseFile() const { return fDir->filePath(QStringLiteral("jan@x.pl.db")); }
    void OpenSession() {
        fHost->QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(),
                                                      QString(), DatabaseFile());
    }
    // Opens the session with the table t (a varchar, b int) holding rows given as "id|a|b".
    void OpenSessionWithRows(const QStringList &rows) {
        OpenSession();
        // The database file is new, so AlterTable() creates t here. On an existing table it would
        // add the columns that are missing.
        fHost->QamDB->AlterTable(QStringLiteral("t"), QStringLiteral("a;varchar;50;;0@b;int;;;0@"));
        for (const QString &row : rows) {
            // Every row needs three fields. The values are put into the SQL as they are, so they
            // must not contain a quote or the separator.
            const QStringList v = row.split(QLatin1Char('|'));
            fHost->QamDB->ExecSQL(QStringLiteral("INSERT INTO t (id, a, b) VALUES (%1, '%2', %3)")
                                      .arg(v.at(0), v.at(1), v.at(2)));
        }
    }
    // Drops the answer's value. Tests that check it call AnaliseXML() themselves.
    int Run(const QString &text, QStringList *params = nullptr) {
        QString value;
        return fInterpreter->AnaliseXML(nullptr, text, params, value);
    }
    // Rows of t as "id|a|b", by id, read over the given connection.
    static QStringList Rows(TQamDatabase &db, const QString &table = QStringLiteral("t")) {
        QStringList rows;
        const auto result =
            db.GetTable(QStringLiteral("SELECT id, a, b FROM ") + table + QStringLiteral(" ORDER BY id"));
        for (; !result->GetEOF(); result->Next())
            rows << result->GetFields(0) + QLatin1Char('|') + result->GetFields(1) + QLatin1Char('|') +
                        result->GetFields(2);
        return rows;
    }
    QStringList Columns(const QString &table) {
        QStringList names;
        const auto info =
            fHost->QamDB->GetTable(QStringLiteral("PRAGMA table_info(\"") + table + QStringLiteral("\")"));
        for (; !info->GetEOF(); info->Next())
            names << info->GetFieldByName(QStringLiteral("name"));
        return names;
    }
    // A second connection to the session's file: it sees only what has been committed.
    std::unique_ptr<TQamDatabase> SecondConnection() const {
        return std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                              DatabaseFile());
    }

private slots:
    void init() {
        fDir = std::make_unique<QTemporaryDir>();
        QVERIFY(fDir->isValid());
        fHost = std::make_unique<TTestLinkHost>();
        fBuffers = std::make_unique<TXMLBuffers>(&fHost->Recorder);
        fInterpreter = std::make_unique<TResponseInterpreter>(*fHost, *fBuffers);
    }
    void cleanup() {
        // The reverse of init(): the interpreter goes before the objects it refers to, and the
        // host closes its database before the folder is removed.
        fInterpreter.reset();
        fBuffers.reset();
        fHost.reset();
        fDir.reset();
    }

    void resultCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("lower case") << Answer("<result>10</result>") << 10;
        QTest::newRow("capitalised") << Answer("<Result>10</Result>") << 10;
        QTest::newRow("upper case, negative") << Answer("<RESULT>-305</RESULT>") << -305;
        QTest::newRow("CDATA") << Answer("<Result><![CDATA[-400]]></Result>") << -400;
        // Text that is not a number gives 0, the same as a missing element or an answer that is
        // not XML at all. A caller cannot tell these cases apart by the code.
        QTest::newRow("not a number") << Answer("<Result>abc</Result>") << 0;
        QTest::newRow("missing") << Answer("<Results>tekst</Results>") << 0;
        QTest::newRow("first one counts") << Answer("<Result>10</Result><Result>-300</Result>") << 10;
        // The element is looked for among the direct children of the root. The name of the root
        // itself does not matter, as the next row shows.
        QTest::newRow("not a direct child") << Answer("<x><result>10</result></x>") << 0;
        QTest::newRow("root name free") << "<odpowiedz><result>12</result></odpowiedz>" << 12;
        QTest::newRow("empty text") << "" << 0;
        QTest::newRow("no markup") << "Internal Server Error" << 0;
    }
    void resultCode() {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(Run(text), code);
        // No session is open in these rows, so even the "analysis" event that ends an answer on an
        // open database does not appear.
        QVERIFY(fHost->Events.isEmpty());
    }

    void resultLines_data() {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("value");
        // The text is trimmed as a whole, and both a bare line feed and CRLF separate lines, so no
        // empty entries arise from the blank lines around it.
        QTest::newRow("three lines, blank lines around")
            << "<Results>\r\n\r\n Jan\nAnna\r\nOla \r\n\r\n</Results>" << QStringList()
            << QStringList{"Jan", "Anna", "Ola"} << "";
        // An absent element and an empty one differ: without Results the caller's list stays as it
        // was, while an empty Results, in the next row, clears it.
        QTest::newRow("no results: list unchanged")
            << "<Result>10</Result>" << QStringList{"keep"} << QStringList{"keep"} << "";
        QTest::newRow("empty results empties the list")
            << "<Results></Results>" << QStringList{"keep"} << QStringList() << "";
        // Child elements are handed over as markup, with the CDATA marks kept, so the caller can
        // parse the row itself.
        QTest::newRow("row fragment as one line")
            << "<results><data><id>5</id><pnazwa><![CDATA[A]]></pnazwa></data></results>" << QStringList()
            << QStringList{"<data><id>5</id><pnazwa><![CDATA[A]]></pnazwa></data>"} << "";
        QTest::newRow("value trimmed")
            << "<ResultValue> 42 \r\n</ResultValue>" << QStringList() << QStringList() << "42";
        QTest::newRow("first value counts") << "<resultvalue>1</resultvalue><resultvalue>2</resultvalue>"
                                            << QStringList() << QStringList() << "1";
    }
    void resultLines() {
        QFETCH(QString, children);
        QFETCH(QStringList, before);
        QFETCH(QStringList, lines);
        QFETCH(QString, value);
        QStringList params = before;
        // Rows without a ResultValue expect an empty text, so this shows that the interpreter
        // resets the value and does not leave the caller's old one.
        QString resultValue = QStringLiteral("left over");
        fInterpreter->AnaliseXML(nullptr, Answer(children), &params, resultValue);
        QCOMPARE(params, lines);
        QCOMPARE(resultValue, value);
    }

    void directives_data() {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("showmessage, name in any case")
            << "<command name=\"ShowMessage\"><param name=\"caption\">Uwaga</param></command>"
            << QStringList{"plain:Uwaga"};
        // Unlike the directive's own name, the name of a parameter must match in case. "Caption"
        // is not found, so there is nothing to show.
        QTest::newRow("param names are exact")
            << "<command name=\"showmessage\"><param name=\"Caption\">Uwaga</param></command>"
            << QStringList();
        QTest::newRow("myshowmessage with HTML body")
            << "<Command name=\"myshowmessage\"><param name=\"caption\">Tytuł</param>"
               "<param name=\"body\"><![CDATA[<b>Treść</b>]]></param></Command>"
            << QStringList{"message:Tytuł|<b>Treść</b>"};
        // This message needs both parameters. With the body missing it is dropped altogether
        // instead of being shown with an empty text.
        QTest::newRow("myshowmessage without body")
            << "<command name=\"myshowmessage\"><param name=\"caption\">Tytuł</param></command>"
            << QStringList();
        QTest::newRow("run http")
            << "<command name=\"run\"><param name=\"param\">http://zorvek.local/a?b=1</param>"
               "</command>"
            << QStringList{"open:http://zorvek.local/a?b=1"};
        QTest::newRow("run https")
            << "<command name=\"run\"><param name=\"param\">https://zorvek.local/</param>"
               "</command>"
            << QStringList{"open:https://zorvek.local/"};
        // The directive opens http and https addresses. This row and the two after it cover what a
        // server must not be able to start on the user's machine: a program, a local file and a
        // script.
        QTest::newRow("run program refused")
            << "<command name=\"run\"><param name=\"param\">/bin/sh</param></command>" << QStringList();
        QTest::newRow("run file refused")
            << "<command name=\"run\"><param name=\"param\">file:///etc/passwd</param></command>"
            << QStringList();
        QTest::newRow("run script refused")
            << "<command name=\"run\"><param name=\"param\">javascript:alert(1)</param></command>"
            << QStringList();
        // Parameters are taken by name, not by position: they come as modal, url, height, and the
        // event lists the url, an empty text, 300, another empty text and true.
        QTest::newRow("showie, missing parameters empty")
            << "<command name=\"showie\"><param name=\"modal\">true</param><param "
               "name=\"url\">http://x/k</param>"
               "<param name=\"height\">300</param></command>"
            << QStringList{"showie:http://x/k||300||true"};
        QTest::newRow("unknown directive ignored") << "<command name=\"format\"/>" << QStringList();
        QTest::newRow("document order, other elements skipped")
            << "<command name=\"showmessage\"><param name=\"caption\">1</param></command><result>10</result>"
               "<command name=\"run\"><param name=\"param\">http://x/</param></command>"
            << QStringList{"plain:1", "open:http://x/"};
        QTest::newRow("logout") << "<command name=\"logout\"/>" << QStringList{"logout"};
    }
    void directives() {
        QFETCH(QString, children);
        QFETCH(QStringList, events);
        Run(Answer(children));
        // The whole list is compared, so a directive that has to be ignored must not leave any
        // event behind, and the order of the others counts.
        QCOMPARE(fHost->Events, events);
    }

    void runsql() {
        // The first statement names a table that does not exist and is bound to fail. The row
        // deleted by the second proves that the session went on working.
        OpenSessionWithRows({"1|x|1"});
        Run(Answer("<command name=\"runsql\"><param name=\"param\">DELETE FROM nosuch</param></command>"
                   "<command name=\"runsql\"><param name=\"param\">DELETE FROM t WHERE id=1</param></command>"
                   "<command name=\"showmessage\"><param name=\"caption\">dalej</param></command>"));
        // The failing statement is swallowed; the next one and the rest of the answer still run.
        QCOMPARE(Rows(*SecondConnection()), QStringList());
        QCOMPARE(fHost->Events, (QStringList{"plain:dalej", "analysis"}));
    }

    void tableBody() {
        const auto document = fBuffers->ParseXMLCode(
            "<createtable name=\"t\"><field name=\"a\" type=\"int\" size=\"11\"/><x/>"
            "<field name=\"b\" type=\"varchar\" size=\"50\"/><field name=\"c\" type=\"double\" size=\"8\"/>"
            "<field name=\"d e\" type=\"text\" size=\"\"/></createtable>");
        // The size is kept for varchar and dropped for int and double, so 11 and 8 disappear while
        // 50 stays. The element x is no field and is skipped, and "d e" is left out because its
        // name contains a blank.
        QCOMPARE(TResponseInterpreter::TableBody(*document->fDocumentElement),
                 QStringLiteral("a;int;;;0@b;varchar;50;;0@c;double;;;0@"));
    }

    void createTable_data() {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rowsLeft"); // rows of t afterwards
        // Lists a, which t already has, and c, which it lacks. The column b is not listed, so its
        // presence afterwards tells an extended table from a re-created one.
        const QString ac =
            "<field name=\"a\" type=\"varchar\" size=\"50\"/><field name=\"c\" type=\"text\" size=\"\"/>";
        QTest::newRow("new table") << "<createtable name=\"n\"><field name=\"a\" type=\"int\" size=\"11\"/>"
                                      "<field name=\"b\" type=\"varchar\" size=\"50\"/></createtable>"
                                   << "n" << QStringList{"id", "a", "b"} << 1;
        QTest::newRow("element names in any case")
            << "<CreateTable name=\"n\"><Field name=\"a\" type=\"int\" size=\"\"/></CreateTable>"
            << "n" << QStringList{"id", "a"} << 1;
        // Without clear the missing c is added behind the existing columns, and b and the row stay
        // although the answer does not mention b.
        QTest::newRow("extend keeps columns and rows") << "<createtable name=\"t\">" + ac + "</createtable>"
                                                       << "t" << QStringList{"id", "a", "b", "c"} << 1;
        // The table is built anew from the list: b is gone, and so is the one row.
        QTest::newRow("clear re-creates with the listed columns")
            << "<createtable name=\"t\" clear=\"true\">" + ac + "</createtable>"
            << "t" << QStringList{"id", "a", "c"} << 0;
        // The flag is compared exactly with "true". Any other spelling must not lead to the loss
        // of rows.
        QTest::newRow("clear TRUE only extends")
            << "<createtable name=\"t\" clear=\"TRUE\">" + ac + "</createtable>"
            << "t" << QStringList{"id", "a", "b", "c"} << 1;
        // An answer without fields must not destroy a table: clear takes effect only when there is
        // something to re-create it from.
        QTest::newRow("no field, even with clear") << "<createtable name=\"t\" clear=\"true\"></createtable>"
                                                   << "t" << QStringList{"id", "a", "b"} << 1;
        QTest::newRow("empty name ignored") << "<createtable clear=\"true\">" + ac + "</createtable>"
                                            << "t" << QStringList{"id", "a", "b"} << 1;
        // A name with a blank is refused by itself, and the table is still created with the
        // columns that remain.
        QTest::newRow("refused column skipped, rest created")
            << "<createtable name=\"n\"><field name=\"x y\" type=\"int\" size=\"\"/>"
               "<field name=\"z\" type=\"int\" size=\"\"/></createtable>"
            << "n" << QStringList{"id", "z"} << 1;
        // The refusal of one table must not stop the next, so t still gets its column c.
        QTest::newRow("refused table skipped, next one applied")
            << "<createtable name=\"n x\"><field name=\"a\" type=\"int\" size=\"\"/></createtable>"
               "<createtable name=\"t\">" +
                   ac + "</createtable>"
            << "t" << QStringList{"id", "a", "b", "c"} << 1;
    }
    void createTable() {
        QFETCH(QString, children);
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QFETCH(int, rowsLeft);
        OpenSessionWithRows({"1|x|1"});
        Run(Answer(children));
        QCOMPARE(Columns(table), columns);
        // Matters for the row with the refused table and holds for the others as well.
        QVERIFY(!fHost->QamDB->TableExists(QStringLiteral("n x")));
        // Counts over a second connection, so the rows left are the ones committed to the file.
        QCOMPARE(SecondConnection()->CountSQL(QStringLiteral("SELECT count(*) FROM t")), rowsLeft);
    }

    void import_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("children");
        QTest::addColumn<QStringList>("after");
        // A template for one row with the id, a and b in this order.
        const QString row = "<row><id>%1</id><a>%2</a><b>%3</b></row>";
        // Id 1 exists and is updated, id 7 does not and is inserted under that number, and row 2,
        // which the answer leaves out, stays untouched.
        QTest::newRow("update existing, insert new with its id")
            << QStringList{"1|x|1", "2|w|2"}
            << "<import table=\"t\">" + row.arg("1", "y", "5") + row.arg("7", "z", "3") + "</import>"
            << QStringList{"1|y|5", "2|w|2", "7|z|3"};
        // Without an id there is nothing to look for, so both rows are inserted and the database
        // numbers them: after the existing 1 they become 2 and 3.
        QTest::newRow("row without id always inserted")
            << QStringList{"1|x|1"}
            << "<import table=\"t\"><row><a>n</a><b>4</b></row><row><a>m</a><b>6</b></row></import>"
            << QStringList{"1|x|1", "2|n|4", "3|m|6"};
        // The old rows go first, then the new ones are written under the ids 5 and 9 instead of
        // being numbered from 1.
        QTest::newRow("clear empties, rows keep the server's ids")
            << QStringList{"1|x|1", "2|w|2"}
            << "<import table=\"t\" clear=\"true\">" + row.arg("5", "p", "1") + row.arg("9", "q", "2") +
                   "</import>"
            << QStringList{"5|p|1", "9|q|2"};
        QTest::newRow("clear TRUE does not clear")
            << QStringList{"1|x|1"}
            << "<import table=\"t\" clear=\"TRUE\">" + row.arg("2", "p", "1") + "</import>"
            << QStringList{"1|x|1", "2|p|1"};
        // One unknown column does not cost the row: zzz is left out, and the b that follows it is
        // still written.
        QTest::newRow("unknown column dropped, rest written")
            << QStringList{"1|x|1"}
            << "<import table=\"t\"><row><id>1</id><a>y</a><zzz>1</zzz><b>4</b></row></import>"
            << QStringList{"1|y|4"};
        QTest::newRow("element names in any case")
            << QStringList{"1|x|1"} << "<Import table=\"t\"><ROW><ID>1</ID><A>y</A><B>4</B></ROW></Import>"
            << QStringList{"1|y|4"};
        // The quote in the text has to reach the table as data, so the value cannot simply be
        // placed between quotes in the SQL.
        QTest::newRow("CDATA and markup characters")
            << QStringList()
            << "<import table=\"t\">" + row.arg("3", "<![CDATA[a<b>'c']]>", "1") + "</import>"
            << QStringList{"3|a<b>'c'|1"};
        // A cell that is one CDATA section gives its content: "a]" for row 4 and an empty text for
        // row 5. In row 3 the section is mixed with other text, and the cell is stored as it was
        // written, marks included. Row 6 keeps the blanks of the text column, while " 7 " is
        // stored in the int column as 7.
        QTest::newRow("cell texts with and without CDATA")
            << QStringList()
            << "<import table=\"t\">" + row.arg("1", "<![CDATA[x]]>", "1") +
                   row.arg("3", "p<![CDATA[q]]>r", "1") + row.arg("4", "<![CDATA[a]]]>", "1") +
                   row.arg("5", "<![CDATA[]]>", "1") + row.arg("6", " s ", "<![CDATA[ 7 ]]>") + "</import>"
            << QStringList{"1|x|1", "3|p<![CDATA[q]]>r|1", "4|a]|1", "5||1", "6| s |7"};
        // The import does not create a table, and clear on a missing one is no error.
        QTest::newRow("missing table skipped")
            << QStringList{"1|x|1"}
            << "<import table=\"nosuch\" clear=\"true\">" + row.arg("1", "y", "2") + "</import>"
            << QStringList{"1|x|1"};
        QTest::newRow("refused table skipped, next import applied")
            << QStringList{"1|x|1"}
            << "<import table=\"t x\" clear=\"true\">" + row.arg("1", "y", "2") +
                   "</import><import table=\"t\">" + row.arg("1", "z", "3") + "</import>"
            << QStringList{"1|z|3"};
        // The key counts as the number 0. No row has that id, so a new row 0 is inserted and row 1
        // keeps its values. Put into the SQL as text, "1 or 1=1" would be a condition that is true
        // for every row.
        QTest::newRow("key that is not a number never becomes a condition")
            << QStringList{"1|x|1"} << "<import table=\"t\">" + row.arg("1 or 1=1", "y", "2") + "</import>"
            << QStringList{"0|y|2", "1|x|1"};
    }
    void import() {
        QFETCH(QStringList, before);
        QFETCH(QString, children);
        QFETCH(QStringList, after);
        OpenSessionWithRows(before);
        // A table whose name the import must refuse, made by the server's own SQL.
        fHost->QamDB->ExecSQL(QStringLiteral("CREATE TABLE \"t x\" (id INTEGER PRIMARY KEY, a TEXT, b INT)"));
        // The table was created by plain SQL, so the list of known tables is read again. Otherwise
        // the import could skip "t x" as missing, and its name would not be tested.
        fHost->QamDB->RefreshTables();
        Run(Answer(children));
        QCOMPARE(Rows(*SecondConnection()), after);
    }

    void refreshByTableName_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("zv_projekty") << "zv_projekty" << QStringList{"refresh:Projekty", "analysis"};
        QTest::newRow("zv_kontakty") << "zv_kontakty" << QStringList{"refresh:Kontakty", "analysis"};
        QTest::newRow("zv_powiadomienia")
            << "zv_powiadomienia" << QStringList{"refresh:Powiadomienia", "analysis"};
        QTest::newRow("zv_notatki") << "zv_notatki" << QStringList{"refresh:Notatki", "analysis"};
        QTest::newRow("zv_zadania") << "zv_zadania" << QStringList{"refresh:Zadania", "analysis"};
        QTest::newRow("zv_kalendarz") << "zv_kalendarz" << QStringList{"calendar", "analysis"};
        QTest::newRow("empty zv_kalendarz_org") << "zv_kalendarz_org" << QStringList{"calendar", "analysis"};
        QTest::newRow("zv_users refreshes nothing") << "zv_users" << QStringList{"analysis"};
        // SQLite itself ignores case in table names, but the choice of the list to refresh does
        // not.
        QTest::newRow("names compared exactly") << "ZV_KONTAKTY" << QStringList{"analysis"};
    }
    void refreshByTableName() {
        QFETCH(QString, table);
        QFETCH(QStringList, events);
        OpenSession();
        // Only zv_kontakty exists in this database. The other rows expect their refresh all the
        // same, so it depends on the table name in the answer and not on a table or on written
        // rows.
        fHost->QamDB->AlterTable(QStringLiteral("zv_kontakty"), QStringLiteral("pnazwa;varchar;50;;0@"));
        Run(Answer("<import table=\"" + table + "\"></import>"));
        QCOMPARE(fHost->Events, events);
    }

    void presence() {
        OpenSession();
        // Contacts 1 and 2 have a label, and user 3 of the answer below does not, so he is left
        // out of the recorded presence.
        fHost->ContactsWithLabel = QStringList{"1", "2"};
        Run(Answer(
            "<status><user id=\"1\" status=\"1\"/><user id=\"3\" status=\"1\"/><user id=\"2\" status=\"2\"/>"
            "</status><status><user id=\"2\" status=\"1\"/></status>"));
        QCOMPARE(fHost->StatusyA, (QStringList{"1", "2"}));
        // User 2 keeps code 2 although the second status element says 1: the first status element
        // of an answer is the one that counts.
        QCOMPARE(fHost->StatusyB, (QStringList{"1", "2"}));
        QCOMPARE(fHost->LabelTexts.value("1"), QStringLiteral("online"));
        QCOMPARE(fHost->LabelTexts.value("2"), QStringLiteral("offline"));
        // A later answer replaces the code in place; an unknown code is recorded, the label keeps its text.
        Run(Answer("<status><user id=\"2\" status=\"3\"/><user id=\"1\" status=\"9\"/></status>"));
        QCOMPARE(fHost->StatusyA, (QStringList{"1", "2"}));
        // The codes stay at the position of their id, so the answer's order, 2 before 1, does not
        // matter: 9 belongs to user 1 and 3 to user 2.
        QCOMPARE(fHost->StatusyB, (QStringList{"9", "3"}));
        QCOMPARE(fHost->LabelTexts.value("1"), QStringLiteral("online"));
        QCOMPARE(fHost->LabelTexts.value("2"), QStringLiteral("--"));
    }

    void presenceLook_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rgb");
        QTest::newRow("1 online yellow") << "1" << true << "online" << 0xFFFF00;
        QTest::newRow("2 offline grey") << "2" << true << "offline" << 0x808080;
        QTest::newRow("3 unknown grey") << "3" << true << "--" << 0x808080;
        // An unknown code returns false and leaves the look as it was passed in. Here that is a
        // new one, with an empty text and all colours 0.
        QTest::newRow("other unchanged") << "4" << false << "" << 0;
        QTest::newRow("empty unchanged") << "" << false << "" << 0;
    }
    void presenceLook() {
        QFETCH(QString, code);
        QFETCH(bool, known);
        QFETCH(QString, text);
        QFETCH(int, rgb);
        TPresenceLook look;
        QCOMPARE(PresenceLook(code, look), known);
        QCOMPARE(look.Text, text);
        // Packs the three colours into one number so that a row can state them together: 255, 255
        // and 0 become 0xFFFF00.
        QCOMPARE((look.Red << 16) | (look.Green << 8) | look.Blue, rgb);
    }

    void logoutStopsDataSteps() {
        OpenSessionWithRows({"1|x|1"});
        fHost->ContactsWithLabel = QStringList{"1"};
        const int code =
            Run(Answer("<Result>10</Result><command name=\"logout\"/><status><user id=\"1\" status=\"1\"/>"
                       "</status><createtable name=\"n\"><field name=\"a\" type=\"int\" size=\"\"/>"
                       "</createtable><import table=\"t\">"
                       "<row><id>1</id><a>y</a><b>2</b></row></import>"));
        // The result code is still delivered, although everything after the logout is dropped:
        // presence, the new table and the import.
        QCOMPARE(code, 10);
        QCOMPARE(fHost->Events, QStringList{"logout"});
        QVERIFY(fHost->StatusyA.isEmpty());
        // The file is read over a connection of its own, which does not depend on what the logout
        // did to the session.
        const auto db = SecondConnection();
        QCOMPARE(Rows(*db), QStringList{"1|x|1"});
        QVERIFY(!db->TableExists(QStringLiteral("n")));
    }

    void errorCommitsWhatCameBefore() {
        OpenSession();
        QStringList params;
        QString value;
        QString error;
        // AnaliseXML() passes the database error on to its caller instead of returning a code, so
        // the message is caught here and compared below.
        try {
            fInterpreter->AnaliseXML(
                nullptr,
                Answer("<result>10</result><resultvalue>7</resultvalue>"
                       "<createtable name=\"zv_notatki\"><field name=\"a\" type=\"varchar\" size=\"20\"/>"
                       "<field name=\"b\" type=\"date\" size=\"\"/></createtable>"
                       "<import table=\"zv_notatki\"><row><id>1</id><a>ok</a><b>2013-05-01</b></row>"
                       "<row><id>2</id><a>zła data</a><b>zzz</b></row><row><id>3</id><a>po</a><b></b></row>"
                       "</import>"),
                &params, value);
        } catch (const EQamError &e) {
            error = e.Message();
        }
        QCOMPARE(error, QStringLiteral("'zzz' is not a valid date and time"));
        // The value was already set when the error came, and it reaches the caller through the
        // reference although the return code is lost.
        QCOMPARE(value, QStringLiteral("7"));
        // Created table and first row are committed; the interpretation stopped at the failing row.
        QVERIFY(!fHost->QamDB->InTransaction());
        // Row 2 with the invalid date is not stored, and neither is row 3, which would have been
        // valid.
        QCOMPARE(Rows(*SecondConnection(), QStringLiteral("zv_notatki")), QStringList{"1|ok|2013-05-01"});
        // The refresh of the notes and the closing "analysis" do not happen after an error, even
        // though row 1 was committed.
        QCOMPARE(fHost->Events, QStringList());
    }

    // Rows applied while the answer is parsed leave everything as the whole tree read first does: in the
    // order our server answers in, and in the orders that make the interpreter take back what it applied
    // and go the whole-tree way (schema, directive or presence after an import, an error of the
    // database, a text too complex to parse).
    void rowsWhileParsing_data() {
        QTest::addColumn<QString>("text");
        const QString row = "<row><id>%1</id><a>%2</a><b>%3</b></row>";
        // Three kinds of row against the prepared table: id 1 exists, id 7 is new, and the third
        // has an id element that is empty.
        const QString rows = row.arg("1", "y", "5") + row.arg("7", "z", "3") + row.arg("", "n", "4");
        // Creates n and adds the column c to t.
        const QString schema = "<createtable name=\"n\"><field name=\"a\" type=\"varchar\" size=\"9\"/>"
                               "</createtable><createtable name=\"t\"><field name=\"c\" type=\"int\" "
                               "size=\"\"/></createtable>";
        // Until the schema above is applied t has no column c, and an unknown column is dropped.
        // Whether the 8 is stored therefore shows which of the two was applied first.
        const QString withC = "<import table=\"t\"><row><id>2</id><a>v</a><c>8</c></row></import>";
        // The second row fails on its date, so the third must not be written, whichever way the
        // answer is read.
        const QString notes = "<import table=\"zv_notatki\"><row><id>1</id><a>ok</a><d>2013-05-01</d></row>"
                              "<row><id>2</id><a>zła data</a><d>zzz</d></row><row><id>3</id><a>po</a></row>"
                              "</import>";
        QTest::newRow("the server's order") << Answer(
            "<result>10</result><results>a\r\nb</results><resultvalue>7</resultvalue>" + schema +
            "<import table=\"t\">" + rows + "</import><import table=\"n\">" + row.arg("3", "q", "") +
            "</import><import table=\"zv_kontakty\" clear=\"true\"><row><id>5</id>"
            "<pnazwa>Ola</pnazwa></row></import>" +
            withC);
        // The table t is filled and then cleared again within one answer, and zv_kontakty is
        // cleared without new rows, so its prepared contact has to disappear.
        QTest::newRow("clear imports, one empty, one twice")
            << Answer("<result>10</result><import table=\"t\" clear=\"true\">" + rows +
                      "</import><import table=\"zv_kontakty\" clear=\"true\"/><import table=\"t\" "
                      "clear=\"true\">" +
                      row.arg("9", "k", "1") + "</import>");
        QTest::newRow("schema after an import") << Answer("<result>10</result>" + withC + schema);
        QTest::newRow("schema between imports")
            << Answer("<import table=\"t\">" + rows + "</import>" + schema + withC);
        // The UPDATE touches whatever rows are in t when it runs, so the values of b afterwards
        // reveal whether it came before or after the imported rows.
        QTest::newRow("directive after an import")
            << Answer("<result>10</result><import table=\"t\">" + rows +
                      "</import><command name=\"runsql\"><param name=\"param\">UPDATE t SET b = 6"
                      "</param></command><command name=\"showmessage\"><param name=\"caption\">Hej"
                      "</param></command>");
        // When the logout is seen, the rows have already been read. The tables in the outcome show
        // whether applying them early left a trace.
        QTest::newRow("logout after an import") << Answer("<result>10</result><import table=\"t\">" + rows +
                                                          "</import><command name=\"logout\"/>");
        QTest::newRow("directive before an import")
            << Answer("<command name=\"runsql\"><param name=\"param\">DELETE FROM t</param></command>"
                      "<import table=\"t\">" +
                      rows + "</import>");
        QTest::newRow("presence after an import") << Answer(
            "<import table=\"t\">" + rows + "</import><status><user id=\"4\" status=\"1\"/></status>");
        // The value stands behind the failing row. Reading the whole tree finds it before any row
        // is written, so the other way must deliver it too, despite the error.
        QTest::newRow("database error half-way, value after it")
            << Answer("<result>10</result><import table=\"t\">" + rows + "</import>" + notes +
                      "<resultvalue>7</resultvalue>");
        QTest::newRow("database error half-way, schema after it") << Answer(
            "<import table=\"t\">" + rows + "</import>" + notes +
            "<createtable name=\"zv_notatki\"><field name=\"e\" type=\"int\" size=\"\"/></createtable>");
        // Cutting 7 characters removes exactly the closing "</root>", so the text ends inside an
        // open row of an open import.
        QTest::newRow("row and import unclosed")
            << Answer("<result>10</result><import table=\"t\">" + rows + "<row><id>8</id><a>u</a>")
                   .chopped(7);
        // The import is closed before the 40 nested elements begin, so its rows have gone by when
        // the trouble starts.
        QTest::newRow("too complex after the rows") << Answer(
            "<result>10</result><import table=\"t\">" + rows + "</import>" + QString("<a>").repeated(40));
    }
    void rowsWhileParsing() {
        QFETCH(QString, text);
        // Each run has its own folder, host and prepared tables, so the second starts from the
        // same state as the first. The test compares the two ways with each other, and what the
        // right result is has to come from the other tests.
        const QStringList whole = TIsolatedRun(false).Interpret(text);
        const QStringList streamed = TIsolatedRun(true).Interpret(text);
        QCOMPARE(streamed, whole);
    }

    // No database has been opened, so the statement and the import have nothing to work on. They
    // are passed over without an error, the code still arrives, and neither the refresh of the
    // contacts nor "analysis" is recorded.
    void noSessionDatabase() {
        QStringList params;
        const int code =
            Run(Answer("<Result>10</Result><command name=\"runsql\"><param name=\"param\">"
                       "CREATE TABLE x (a INT)</param></command><status><user id=\"1\" status=\"1\"/>"
                       "</status><import table=\"zv_kontakty\"/>"),
                &params);
        QCOMPARE(code, 10);
        QCOMPARE(fHost->Events, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestInterpreter)
#include "tst_interpreter.moc"
