// The offline simulator: login against the user's local database (right and wrong password, no
// database, an e-mail that would lead out of the data folder), its answer texts byte for byte, the codes
// of the other commands (getrow of a missing row included) and Getparam's matching rules.
#include "TestLinkHost.h"

#include "server/AnaliseXML.h"
#include "server/mSymulatorSerwera.h"
#include "util/QamGlobals.h"
#include "xml/QamXMLBuffer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixed time handed to the simulator in place of the real clock. It is what makes whole answers
// comparable: QTime(8, 5) leaves the seconds at zero, so the root element must read
// datetime="2013-05-01 08:05:00".
const QDateTime Clock(QDate(2013, 5, 1), QTime(8, 5));
// Expected both as an answer line of a refused login and inside the CDATA of its XML, so the
// Polish letters must survive both routes unchanged.
const QString Refused = QStringLiteral("Podano nieprawidłowy e-mail i/lub hasło");

// Lower-case hex, 32 characters, which just fills the ppass column. The digest is taken over UTF-8
// bytes, not characters: "Zażółć1" has 7 characters but 11 bytes, and hashing any other encoding
// would give a different stored value.
QString Md5(const QString &password) {
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

// The databases are made once and live in one temporary folder for the whole run, while the host,
// buffers, interpreter and simulator are rebuilt for every data row. A row therefore starts
// without a session left over from the one before, but it does see what earlier rows wrote into
// the database files.
class TestSimulator : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is destroyed last, and the folder is deleted with it.
    QTemporaryDir fDir;
    std::unique_ptr<TTestLinkHost> fHost;
    std::unique_ptr<TXMLBuffers> fBuffers;
    std::unique_ptr<TResponseInterpreter> fInterpreter;
    std::unique_ptr<TSymulatorSerwera> fSimulator;

    // A user database file holding one zv_users row.
    static void MakeUserDatabase(const QString &file, const QString &email, const QString &password,
                                 const QString &id, const QString &name, const QString &surname) {
        // A local object, so it is gone when the function returns and before a test opens the same
        // file.
        TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(), file);
        // The column list does not name id, yet the INSERT below fills it, so AlterTable has to
        // supply that column itself.
        db.AlterTable(QStringLiteral("zv_users"),
                      QStringLiteral("pemail;varchar;250;;0@ppass;varchar;32;;0@pname;varchar;100;;0@"
                                     "psurname;varchar;100;;0@"));
        // The five-argument arg() replaces all places in one pass, so a percent sign with a digit
        // in a value is not expanded again. The texts go between quotes as given and id goes in
        // bare, so test data must hold no apostrophe and id must be a number.
        db.ExecSQL(QStringLiteral("INSERT INTO zv_users (id, pemail, ppass, pname, psurname) "
                                  "VALUES (%1, '%2', '%3', '%4', '%5')")
                       .arg(id, email, Md5(password), name, surname));
    }
    // Gives the host an open database, which is what the tests here count as a session. It is
    // always Jan's file, so zv_users then holds the one row with id 12.
    void OpenSession() {
        fHost->QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(),
                                                      QString(), _PATHDB + QStringLiteral("jan@x.pl.db"));
    }

private slots:
    void initTestCase() {
        QVERIFY(fDir.isValid());
        // Both variables point into the temporary folder so that settings and data looked up
        // through the XDG paths stay out of the home directory of whoever runs the tests. They are
        // set before any host or simulator exists.
        qputenv("XDG_CONFIG_HOME", fDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", fDir.filePath(QStringLiteral("share")).toUtf8());
        QVERIFY(QDir(fDir.path()).mkpath(QStringLiteral("data")));
        _PATHDB = fDir.filePath(QStringLiteral("data")) + QLatin1Char('/');
        MakeUserDatabase(_PATHDB + "jan@x.pl.db", "jan@x.pl", "tajne", "12", "Jan", "Kowalski");
        MakeUserDatabase(_PATHDB + "ola@x.pl.db", "ola@x.pl", "Zażółć1", "14", "Ola", "Nowak");
        // Files that hold a matching user but lie outside the data folder or are hidden.
        MakeUserDatabase(fDir.filePath("outside.db"), "../outside", "tajne", "66", "Obcy", "Plik");
        MakeUserDatabase(_PATHDB + ".hidden.db", ".hidden", "tajne", "67", "Ukryty", "Plik");
    }
    // Qt Test calls this before each data row as well as before each plain test. The order follows
    // the references: buffers record into the host, the interpreter uses both, and the simulator
    // uses the host and the interpreter.
    void init() {
        fHost = std::make_unique<TTestLinkHost>();
        fBuffers = std::make_unique<TXMLBuffers>(&fHost->Recorder);
        fInterpreter = std::make_unique<TResponseInterpreter>(*fHost, *fBuffers);
        fSimulator = std::make_unique<TSymulatorSerwera>(*fHost, *fInterpreter, [] { return Clock; });
    }
    // Reverse of init(), so no object outlives one it refers to.
    void cleanup() {
        fSimulator.reset();
        fInterpreter.reset();
        fBuffers.reset();
        fHost.reset();
    }

    void login_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("value");
        QTest::newRow("right password") << "jan@x.pl"
                                        << "tajne" << 10 << QStringList{"Jan Kowalski"} << "12";
        QTest::newRow("digest of the UTF-8 bytes") << "ola@x.pl"
                                                   << "Zażółć1" << 10 << QStringList{"Ola Nowak"} << "14";
        // Differs from the stored password only in the case of the first letter.
        QTest::newRow("wrong password") << "jan@x.pl"
                                        << "Tajne" << -300 << QStringList{Refused} << "";
        QTest::newRow("no local database") << "anna@x.pl"
                                           << "tajne" << -300 << QStringList{Refused} << "";
        // With ".db" appended, this path leads from the data folder to outside.db, whose row
        // matches both e-mail and password. Following it would log in as 66, so the refusal can
        // only come from the check of the name.
        QTest::newRow("out of the data folder") << "../outside"
                                                << "tajne" << -300 << QStringList{Refused} << "";
        QTest::newRow("hidden file") << ".hidden"
                                     << "tajne" << -300 << QStringList{Refused} << "";
        QTest::newRow("empty e-mail") << ""
                                      << "tajne" << -300 << QStringList{Refused} << "";
    }
    void login() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(QStringList, lines);
        QFETCH(QString, value);
        // The list works both ways: it carries name=value lines in, and SendCommand replaces them
        // with the lines of the answer, which is why it is compared with lines afterwards.
        QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=") + password};
        QString resultValue;
        QCOMPARE(fSimulator->SendCommand(nullptr, QStringLiteral("login"), &params, resultValue), code);
        QCOMPARE(params, lines);
        QCOMPARE(resultValue, value);
    }

    void answerText_data() {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QStringList>("lines"); // between the root's opening and closing lines
        // Values are escaped first and then wrapped in CDATA, so "a>b" is sent as a&gt;b inside
        // the section. Column names come out in upper case, and the data fragment precedes the
        // Result line.
        QTest::newRow("getrow, values escaped and wrapped")
            << "getrow" << QStringList{"table=zv_kontakty", "rowid=5"}
            << QStringList{
                   "<results><data><ID><![CDATA[5]]></ID><PNAZWA><![CDATA[&lt;b&gt;Firma&lt;/b&gt; &amp; Co]]>"
                   "</PNAZWA><PEMAIL><![CDATA[a&gt;b]]></PEMAIL></data></results>",
                   "<Result>10</Result>"};
        QTest::newRow("login") << "login" << QStringList{"email=jan@x.pl", "password=tajne"}
                               << QStringList{"<Result>10</Result>",
                                              "<Results><![CDATA[Jan Kowalski]]></Results>",
                                              "<ResultValue>12</ResultValue>"};
        // Unlike a successful login, a refusal has no ResultValue line at all, rather than an
        // empty one.
        QTest::newRow("login refused")
            << "login" << QStringList{"email=jan@x.pl", "password=x"}
            << QStringList{"<Result>-300</Result>", "<Results><![CDATA[" + Refused + "]]></Results>"};
        QTest::newRow("ping") << "ping" << QStringList() << QStringList{"<Result>10</Result>"};
        QTest::newRow("addcontact") << "addcontact" << QStringList{"rowid=0"}
                                    << QStringList{"<Result>0</Result>"};
    }
    void answerText() {
        QFETCH(QString, cmd);
        QFETCH(QStringList, params);
        QFETCH(QStringList, lines);
        OpenSession();
        fHost->QamDB->AlterTable(QStringLiteral("zv_kontakty"),
                                 QStringLiteral("pnazwa;varchar;50;;0@pemail;varchar;50;;0@"));
        // The file outlives the data row, so the contact with id 5 inserted by the previous row
        // has to go before it is inserted again.
        fHost->QamDB->ExecSQL(QStringLiteral("DELETE FROM zv_kontakty"));
        fHost->QamDB->ExecSQL(QStringLiteral(
            "INSERT INTO zv_kontakty (id, pnazwa, pemail) VALUES (5, '<b>Firma</b> & Co', 'a>b')"));
        // Lines end in CR LF, including the last one after the closing root tag.
        const QString expected =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<root version=\"1.0\" datetime=\"2013-05-01 08:05:00\">\r\n") +
            lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n</root>\r\n");
        QCOMPARE(fSimulator->Answer(cmd, &params), expected);
        // The same answer through the interpreter: getrow's lines are the data fragment as written.
        QString value;
        // Uses the same params again, so getrow works here only because Answer left table and
        // rowid in the list.
        const int code = fSimulator->SendCommand(nullptr, cmd, &params, value);
        if (cmd == QLatin1String("getrow")) {
            QCOMPARE(code, 10);
            // Cuts the wrapper off the expected line: "<results>" is 9 characters and "</results>"
            // is 10, so the text starts at 9 and is 19 shorter.
            QCOMPARE(params, QStringList{lines.first().mid(9, lines.first().size() - 19)});
        }
    }

    void commands_data() {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("session");
        QTest::addColumn<int>("code");
        QTest::newRow("ping") << "ping" << QStringList() << true << 10;
        QTest::newRow("getalldata") << "getalldata" << QStringList{"idmax_zv_users=12"} << true << 10;
        QTest::newRow("refreshdatabase") << "refreshdatabase" << QStringList() << true << 10;
        QTest::newRow("logout") << "logout" << QStringList() << false << 10;
        QTest::newRow("addcontact refused")
            << "addcontact" << QStringList{"pnazwa=X", "rowid=0"} << true << 0;
        // An unknown name gives 0, the same code as the refused addcontact.
        QTest::newRow("names compared exactly") << "Ping" << QStringList() << true << 0;
        QTest::newRow("getrow of a missing id")
            << "getrow" << QStringList{"table=zv_users", "rowid=999"} << true << -900;
        // Row 12 exists in Jan's database, so here the -900 comes from the absent session, and in
        // the next row from the table name, not from a missing record.
        QTest::newRow("getrow without session")
            << "getrow" << QStringList{"table=zv_users", "rowid=12"} << false << -900;
        QTest::newRow("getrow of a refused table name")
            << "getrow" << QStringList{"table=zv_users WHERE 1=1 --", "rowid=12"} << true << -900;
    }
    void commands() {
        QFETCH(QString, cmd);
        QFETCH(QStringList, params);
        QFETCH(bool, session);
        QFETCH(int, code);
        if (session)
            OpenSession();
        // Filled beforehand to prove that SendCommand clears the value even when the command
        // returns none.
        QString value = QStringLiteral("stale");
        QCOMPARE(fSimulator->SendCommand(nullptr, cmd, &params, value), code);
        QVERIFY(params.isEmpty());
        QVERIFY(value.isEmpty());
        // The answers carry no directives: nothing but the message analysis happens.
        QCOMPARE(fHost->Events, session && code != -900 ? QStringList{"analysis"} : QStringList());
    }

    void getparam_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("first match") << QStringList{"a=1", "a=2"} << "a"
                                     << "1";
        QTest::newRow("case-sensitive") << QStringList{"A=1"} << "a"
                                        << "";
        QTest::newRow("name not trimmed") << QStringList{" a=1"} << "a"
                                          << "";
        QTest::newRow("value not trimmed") << QStringList{"a= 1"} << "a"
                                           << " 1";
        QTest::newRow("lines without = skipped") << QStringList{"a", "a=2"} << "a"
                                                 << "2";
        // Only the first = separates name from value, so "q=a=b" gives "a=b".
        QTest::newRow("value keeps later =") << QStringList{"q=a=b"} << "q"
                                             << "a=b";
        QTest::newRow("no line") << QStringList() << "a"
                                 << "";
    }
    void getparam() {
        QFETCH(QStringList, list);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // A missing name and an empty value look alike here, since QString compares null and empty
        // as equal.
        QCOMPARE(TSymulatorSerwera::Getparam(&list, name), value);
        QCOMPARE(TSymulatorSerwera::Getparam(nullptr, name), QString());
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
