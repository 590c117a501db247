// The server link against the real zorvek-server (started on a free loopback port with a temporary data
// folder and its demo account): login, then the first getalldata into a new local database, after which
// the 13 local tables exist; then the same user logs in offline against that copy. Then the same
// first synchronisation for an account of 42,000 rows, which must arrive whole within the client's
// time-out and pass its decompression check.
#include "LargeAccount.h"
#include "TestServerLink.h"

#include "util/QamGlobals.h"
#include "util/QamSettings.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the client against one server process that both tests share, together with its data folder.
// The server picks its own port, and initTestCase() reads it from the output into fAddress, which
// every later step depends on. Qt Test runs the slots in the order of their declaration: the first
// test works with the demo rows, the second adds many rows to the same account in the server's
// store. Each builds its own link and writes to its own local database file.
class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    // Declared after fDir, so the process object goes before the folder its log and data are in.
    QProcess fServer;
    QString fAddress; // http://127.0.0.1:PORT

private slots:
    void initTestCase() {
        QVERIFY(fDir.isValid());
        qputenv("XDG_CONFIG_HOME", fDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", fDir.filePath(QStringLiteral("share")).toUtf8());
        QVERIFY(QDir(fDir.path()).mkpath(QStringLiteral("client")));
        QVERIFY(QDir(fDir.path()).mkpath(QStringLiteral("server")));
        _VERSION = QStringLiteral("1.2.0.11");
        _PATHDB = fDir.filePath(QStringLiteral("client")) + QLatin1Char('/');

        fServer.setStandardErrorFile(fDir.filePath(QStringLiteral("server.log")));
        // Port 0 asks the system for a free port, so runs side by side do not collide. The real
        // port is known only from what the server prints.
        fServer.start(QStringLiteral(ZORVEK_SERVER_BIN),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                       fDir.filePath(QStringLiteral("server")), QStringLiteral("--demo")});
        static const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)"));
        QByteArray output;
        // The output is collected because the line may arrive in several pieces. The loop ends
        // with the address, or when a wait brings nothing within 20 seconds or the process has
        // ended.
        while (fAddress.isEmpty() && fServer.waitForReadyRead(20000)) {
            output += fServer.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch())
                fAddress = QStringLiteral("http://") + match.captured(1);
        }
        // Shows what the server printed until then. A failure here makes Qt Test skip the tests,
        // which could do nothing without an address.
        QVERIFY2(!fAddress.isEmpty(), output.constData());
    }
    void cleanupTestCase() {
        fServer.terminate();
        // Waits for the exit so that the server no longer uses its data folder when fDir removes
        // it.
        fServer.waitForFinished(20000);
    }

    void loginAndFirstSynchronisation() {
        TQamSettings settings(fDir.filePath(QStringLiteral("Zorvek.conf")));
        settings.SetToConfigString(QStringLiteral("ApiAddress"), fAddress);
        TTestServerLink link(settings);
        TTestLinkHost &host = link.Host;
        TCommandClient &client = link.Client;
        const QString email = QStringLiteral("demo@zorvek.local");

        QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=demo")};
        QString userId;
        QCOMPARE(client.SendCommand(nullptr, QStringLiteral("login"), &params, userId), 10);
        // The login answer brings one line, kept below as name, and the user's id as the value.
        // Both are compared again with the offline login at the end.
        QCOMPARE(params.size(), 1);
        QVERIFY(!userId.isEmpty());
        const QString name = params.first();

        // What the main window's LogIn does next: the session and its database, then getalldata.
        host.Email = email;
        host.Password = QStringLiteral("demo");
        // The session database has to be open before getalldata, since the interpreter writes the
        // answer's tables into host.QamDB. The file is new and carries the user's e-mail as its
        // name.
        host.QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                                    _PATHDB + email + QStringLiteral(".db"));
        params.clear();
        QString value;
        QVERIFY(client.SendCommand(nullptr, QStringLiteral("getalldata"), &params, value) > 0);
        const QStringList tables = {"zv_users",   "zv_subkonta",   "zv_kontakty",   "zv_projekty",
                                    "zv_zadania", "zv_uczestnicy", "zv_kalendarz",  "zv_kalendarz_org",
                                    "zv_notatki", "zv_zalaczniki", "zv_wiadomosci", "zv_powiadomienia",
                                    "zv_radio"};
        for (const QString &table : tables)
            QVERIFY2(host.QamDB->TableExists(table), qPrintable(table));
        // Ties the two sides together: the id the server gave at login must be the id in the
        // copied row of the same user.
        QCOMPARE(host.QamDB->GetValue(QStringLiteral("SELECT id FROM zv_users WHERE pemail='") + email +
                                          QStringLiteral("'"),
                                      QString()),
                 userId);
        QVERIFY(host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_kontakty")) > 0);
        // The import of zv_kontakty also has to ask for a refresh of the list that shows it.
        QVERIFY(host.Events.contains(QStringLiteral("refresh:Kontakty")));

        // Offline, the same user logs in against the copy just made.
        host.QamDB.reset();
        host.TrybOffline = true;
        params = QStringList{QStringLiteral("email=") + email, QStringLiteral("password=demo")};
        QCOMPARE(client.SendCommand(nullptr, QStringLiteral("login"), &params, value), 10);
        QCOMPARE(params, QStringList{name});
        QCOMPARE(value, userId);
    }

    void largeAccountFirstSynchronisation() {
        const TLargeAccountSize size;
        const QString email = QStringLiteral("demo@zorvek.local");
        // The store inside the folder given to the server with --data. The rows are written
        // straight into this file while the server is running, without going through its commands.
        const QString store = fDir.filePath(QStringLiteral("server/zorvek.sqlite"));
        const QString seeded = seedLargeAccount(store, email, size);
        // An empty text means success. Otherwise it holds the error, which is printed.
        QVERIFY2(seeded.isEmpty(), qPrintable(seeded));

        TQamSettings settings(fDir.filePath(QStringLiteral("Zorvek.conf")));
        settings.SetToConfigString(QStringLiteral("ApiAddress"), fAddress);
        // A new link starts with a host that is online and has no session, whatever the first test
        // left in its own.
        TTestServerLink link(settings);
        TTestLinkHost &host = link.Host;
        TCommandClient &client = link.Client;
        QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=demo")};
        QString value;
        QCOMPARE(client.SendCommand(nullptr, QStringLiteral("login"), &params, value), 10);

        host.Email = email;
        host.Password = QStringLiteral("demo");
        // A file of its own, so the counts below start from an empty database and not from the
        // first test's copy.
        host.QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                                    _PATHDB + QStringLiteral("large.db"));
        params.clear();
        const int result = client.SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
        // The events may be very many after a large answer, so only the first 2000 characters are
        // printed.
        QVERIFY2(result > 0, qPrintable(host.Events.join(QLatin1Char('\n')).left(2000)));
        // With TrybOffline set the simulator would answer, so this confirms that the code above
        // came from the server.
        QVERIFY(!host.TrybOffline);
        // Everything the server holds for him arrived: the seeded rows and the demo rows beside them.
        QVERIFY(host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_kontakty")) >= size.contacts);
        QVERIFY(host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_projekty")) >= size.projects);
        QVERIFY(host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_zadania")) >= size.tasks);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
