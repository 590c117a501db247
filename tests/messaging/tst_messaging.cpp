// Messaging in the main window on the offscreen platform, logged in as Anna of the real companion
// server's demo data while Jan (the demo account) speaks through the service tests' client: a
// message becomes a notification, the notification opens the thread, the next message lands in the
// open window, Anna's answer reaches Jan; hostile message texts stay text and fetch nothing;
// invitations accepted and refused; the server's web-page window.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "../service/ServiceClient.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "messaging/mKomunikat.h"
#include "messaging/mWiadomosc.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

const QString Jan = QStringLiteral("demo@zorvek.local");
const QString Anna = QStringLiteral("anna.nowak@zorvek.local");
const QString Password = QStringLiteral("demo");

// A loopback web server: answers every GET with its page and counts the requests.
class TPageServer : public QTcpServer {
public:
    QByteArray Page;
    QStringList Requests;
    TPageServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    Requests << QString::fromLatin1(request.left(request.indexOf('\r')));
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        QByteArray::number(Page.size()) + "\r\nConnection: close\r\n\r\n" + Page);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString Url(const QString &path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
};

// The text the page shows (what a person reads), read from the view.
QString PageText(QWebEngineView *view) {
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString &result) {
        text = result;
        done = true;
    });
    // A page that never answers leaves the text empty, which the caller's check reports.
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        return QString();
    return text;
}

// Run under a real display with ZORVEK_SHOT_WAIT=ms, the test holds its windows that long at the
// moments worth a screenshot.
void ShotPause() {
    const int ms = qEnvironmentVariableIntValue("ZORVEK_SHOT_WAIT");
    if (ms > 0)
        QTest::qWait(ms);
}

} // namespace

class TestMessaging : public QObject {
    Q_OBJECT

    QTemporaryDir fHome;
    TDemoServer fServer;
    std::unique_ptr<TApiClient> fJan;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    std::unique_ptr<TfGlowny> fWindow;
    TScriptedPrompt fPrompt;
    int fStore = 0;

    TReply AsJan(const QString &command, const TFields &params = {}) {
        return fJan->send(command, params, Jan, Password);
    }
    // Jan writes to Anna; the thread id of the answer.
    QString JanWrites(const QString &body, const QString &thread = QStringLiteral("0")) {
        const TReply reply = AsJan(QStringLiteral("sendmessage"), {{"ptemat", "Dostawa mąki"},
                                                                   {"pto", Anna},
                                                                   {"pbody", body},
                                                                   {"first_msg", thread},
                                                                   {"id_projekt", "0"},
                                                                   {"idp_rel", "0"},
                                                                   {"idz_rel", "0"}});
        return reply.result == 10 ? reply.resultValue.section(u':', 0, 0) : QString();
    }
    // The bodies of the messages to Jan that his next ping brings.
    QStringList JanReceives() {
        QStringList bodies;
        for (const TRowMap &row : AsJan(QStringLiteral("ping")).rows(QStringLiteral("zv_wiadomosci")))
            if (row.value(QStringLiteral("idn")) != row.value(QStringLiteral("ido")) &&
                row.value(QStringLiteral("ido_name")).contains(QStringLiteral("demo@")))
                bodies << row.value(QStringLiteral("body"));
        return bodies;
    }
    int Notifications() {
        return fWindow->QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia"));
    }
    QTabWidget *Tabs() { return fWindow->findChild<QTabWidget *>(QStringLiteral("PC")); }

private slots:
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        fJan = std::make_unique<TApiClient>(QUrl(fServer.Address + QStringLiteral("/api_zorvek.php")));
        QCOMPARE(AsJan(QStringLiteral("login"), {{"email", Jan}, {"password", Password}}).result, 10);
    }

    // Anna logged in from the page, with a data folder of her own; the test sends every ping.
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        _PATHDB = fRoot->filePath(QStringLiteral("data/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        fPrompt = TScriptedPrompt();
        TGlownyOptions options;
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        fWindow = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        fWindow->SystemTimer->stop();
        fWindow->FirstRun = false;
        fWindow->resize(600, 800);
        fWindow->show();
        fWindow->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(Anna);
        fWindow->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(Password);
        fWindow->btnZalogujClick();
        fWindow->PingTimer->stop();
        QVERIFY(fWindow->User.IsLoggedIn());
        // Whatever earlier runs left for Anna is answered away.
        while (fWindow->ListaPowiadomienia->VisItems() > 0)
            fWindow->PowiadomienieClick(fWindow->ListaPowiadomienia->Item(0)->fID);
        for (TfWiadomosc *conversation : fWindow->ConversationWindows())
            conversation->close();
        QTRY_VERIFY(fWindow->ConversationWindows().isEmpty());
        fPrompt = TScriptedPrompt();
    }

    void cleanup() {
        fWindow.reset();
        QVERIFY2(fPrompt.Messages.isEmpty(), qPrintable(fPrompt.Messages.value(0).Body));
    }

    // A message to Anna while no conversation is open becomes a notification; answering it opens the
    // thread with its history; Jan's next message lands in the open window; Anna's answer reaches Jan.
    void conversation() {
        const int pgPowiadomienia = TfGlowny::pgPowiadomienia;
        QVERIFY(!Tabs()->isTabVisible(pgPowiadomienia));
        const QString thread = JanWrites(QStringLiteral("Dzień dobry, czy mąka dotarła?"));
        QVERIFY(!thread.isEmpty());
        JanWrites(QStringLiteral("Proszę o odpowiedź."), thread);
        fWindow->acWyslijPingExecute();
        QCOMPARE(Notifications(), 1); // two messages of one thread, one notification
        QVERIFY(Tabs()->isTabVisible(pgPowiadomienia));
        QCOMPARE(Tabs()->currentIndex(), pgPowiadomienia);
        ShotPause();

        fWindow->PowiadomienieClick(fWindow->ListaPowiadomienia->Item(0)->fID);
        QCOMPARE(Notifications(), 0);
        QVERIFY(!Tabs()->isTabVisible(pgPowiadomienia));
        QCOMPARE(Tabs()->currentIndex(), int(TfGlowny::pgProjekty));
        const QList<TfWiadomosc *> open = fWindow->ConversationWindows();
        QCOMPARE(open.size(), 1);
        TfWiadomosc *window = open.first();
        QCOMPARE(window->FIRST_MSG, thread);
        QVERIFY(window->Recipient().startsWith(QStringLiteral("Jan Kowalski <demo@")));
        QCOMPARE(window->Fragments().size(), 2);
        QCOMPARE(fWindow->PingTimer->interval(), 100);
        QCOMPARE(
            fWindow->QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_wiadomosci WHERE odb_time=0 AND "
                                                    "first_msg=") +
                                     thread),
            0);

        JanWrites(QStringLiteral("Czekam na fakturę."), thread);
        fWindow->acWyslijPingExecute();
        QCOMPARE(Notifications(), 0);
        QCOMPARE(window->Fragments().size(), 3);
        QVERIFY(window->Fragments().last().startsWith(QLatin1String("<div class=\"new1\">")));
        QTRY_VERIFY_WITH_TIMEOUT(PageText(window->View()).contains(QStringLiteral("Czekam na fakturę.")),
                                 10000);

        window->findChild<QPlainTextEdit *>(QStringLiteral("ptresc"))
            ->setPlainText(QStringLiteral("Tak, dotarła.\nDziękuję!"));
        QTest::keyClick(window->findChild<QPlainTextEdit *>(QStringLiteral("ptresc")), Qt::Key_Return);
        QVERIFY(fPrompt.Questions.isEmpty()); // Enter sends without asking
        QCOMPARE(window->Fragments().size(), 4);
        QVERIFY(window->Fragments().last().startsWith(QLatin1String("<div class=\"new0\">")));
        QVERIFY(window->Fragments().last().contains(QStringLiteral("Tak, dotarła.<BR />Dziękuję!")));
        ShotPause();
        QCOMPARE(window->ID_NAD,
                 fWindow->QamDB->GetValue(QStringLiteral("SELECT idn FROM zv_wiadomosci WHERE id=") + thread,
                                          QString()));
        QCOMPARE(JanReceives(), QStringList{QStringLiteral("Tak, dotarła.\nDziękuję!")});

        window->close();
        QTRY_VERIFY(fWindow->ConversationWindows().isEmpty());
        QCOMPARE(fWindow->PingTimer->interval(), 1000);
    }

    // A text made of markup shows as that text, runs nothing and fetches nothing.
    void hostileTextStaysText() {
        TPageServer remote;
        const QString hostile = QStringLiteral("<script>document.title='zdobyte'</script><img src=%1>"
                                               "</div></p><b>\"cudzysłów\" & 'apostrof'</b>")
                                    .arg(remote.Url(QStringLiteral("/x.png")));
        fWindow->WyslijWiadomosc2(QStringLiteral("0"));
        TfWiadomosc *window = fWindow->ConversationWindows().value(0);
        QVERIFY(window);
        window->AddMessageToWindow(1, hostile, QStringLiteral("0"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(PageText(window->View()).contains(hostile), 10000);
        QTest::qWait(300);
        ShotPause();
        QVERIFY(remote.Requests.isEmpty());
        QVERIFY(window->View()->title() != QLatin1String("zdobyte"));
        window->close();
    }

    // Jan invites Anna to a task's project as subcontractor; she accepts or refuses.
    void invitation_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void invitation() {
        QFETCH(bool, accept);
        const QList<TRowMap> tasks =
            AsJan(QStringLiteral("gettable"), {{"table", "zv_zadania"}}).rows(QStringLiteral("zv_zadania"));
        QVERIFY(!tasks.isEmpty());
        const TRowMap task = tasks.value(accept ? 0 : 1, tasks.first());
        const TReply invited =
            AsJan(QStringLiteral("invitationtoproject"),
                  {{"rowid", task.value("id")}, {"projectid", task.value("id_projekt")}, {"xemail", Anna}});
        QCOMPARE(invited.result, 10);
        fWindow->acWyslijPingExecute();
        QCOMPARE(Notifications(), 1);
        QCOMPARE(fWindow->QamDB->GetValue(QStringLiteral("SELECT pnazwa FROM zv_powiadomienia"), QString()),
                 QStringLiteral("Zaproszenie do projektu"));
        const int projects = fWindow->QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_projekty"));

        fPrompt.Answers = {accept ? TUserPrompt::Yes : TUserPrompt::No};
        fWindow->PowiadomienieClick(fWindow->ListaPowiadomienia->Item(0)->fID);
        QCOMPARE(fPrompt.Questions.size(), 1);
        QVERIFY(fPrompt.Questions.first().startsWith(
            QStringLiteral("Zaproszenie do projektu|Otrzymałeś zaproszenie "
                           "do projektu \"")));
        QVERIFY(fPrompt.Questions.first().contains(QStringLiteral("\" od użytkownika \"Jan Kowalski\" jako "
                                                                  "podwykonawca.")));
        QCOMPARE(Notifications(), 0);
        QCOMPARE(fWindow->QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_projekty")),
                 projects + (accept ? 1 : 0));
    }

    // The server's web page: the caption follows its title, the size the directive's figures; a page
    // that holds the close marker (any case) closes its window.
    void webPage() {
        TPageServer site;
        site.Page = "<html><head><title>Regulamin usługi</title></head><body>Zasady</body></html>";
        fWindow->PokazKomunikat(
            {site.Url(), QStringLiteral("700"), QStringLiteral("abc"), QStringLiteral("true")});
        TfKomunikat *page = fWindow->findChild<TfKomunikat *>();
        QVERIFY(page);
        QSignalSpy checked(page, &TfKomunikat::PageChecked);
        QTRY_VERIFY_WITH_TIMEOUT(checked.count() == 1, 15000);
        QCOMPARE(page->windowTitle(), QStringLiteral("Regulamin usługi"));
        QCOMPARE(page->size(), QSize(700, 387));
        QVERIFY(page->isVisible());
        ShotPause();
        page->close();
        QTRY_VERIFY(!fWindow->findChild<TfKomunikat *>());

        site.Page = "<html><body>Konto zostało przedłużone. #CloseWindow#</body></html>";
        fWindow->PokazKomunikat({site.Url()});
        page = fWindow->findChild<TfKomunikat *>();
        QVERIFY(page);
        QCOMPARE(page->size(), QSize(452, 387));
        QTRY_VERIFY_WITH_TIMEOUT(!fWindow->findChild<TfKomunikat *>(), 15000);
    }
};

int main(int argc, char *argv[]) {
    // Chromium's sandbox does not run as root, which the test machines are.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QApplication application(argc, argv);
    TestMessaging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messaging.moc"
