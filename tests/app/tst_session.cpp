// The session of the main window on the offscreen platform: login, synchronisation, remembered login,
// automatic login, ping, reminders, connection loss, offline login and logout, against the real
// companion server (started here on a loopback port with the demo account) or a recording peer where
// the request itself is checked. Timer handlers are driven directly; the timers themselves are stopped.
#include "../server/RecordingPeer.h"
#include "DemoServer.h"
#include "ScriptedPrompt.h"
#include "app/PasswordVault.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The demo account known to the companion server. Tests that log in with it go through the real
// server in fServer.
const QString DemoEmail = QStringLiteral("demo@zorvek.local");
const QString DemoPassword = QStringLiteral("demo");
// The account used with the recording peer. It must match the rows written by MakeJanDatabase, and
// it also gives that database its file name.
const QString Jan = QStringLiteral("jan@zorvek.local");

// A record window: it has a "panelTop" child; it may refuse to close.
class TRecordWindow : public QWidget {
public:
    // The panel is a child of the window, so Qt deletes it together with the window. Its object
    // name is what makes this a record window: the plain widget in logoutClosesRecordWindows lacks
    // it and stays open.
    explicit TRecordWindow(bool refuse) : fRefuse(refuse) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("panelTop"));
    }
    // Counts accepted and refused requests alike, so a test can tell a window that was asked once
    // from one that was asked again and again.
    int CloseRequests = 0;

protected:
    void closeEvent(QCloseEvent *event) override {
        ++CloseRequests;
        if (fRefuse)
            event->ignore();
        else
            event->accept();
    }

private:
    bool fRefuse;
};

// Gives an empty string when the request has no "cmd" part, so a comparison fails with a readable
// difference instead of dereferencing null.
QString CommandOf(const TRecordedRequest &request) {
    const TRecordedPart *cmd = request.Part("cmd");
    return cmd ? QString::fromUtf8(cmd->Body) : QString();
}

} // namespace

// Qt Test runs the private slots in declaration order on one object. The server and its demo data
// last for the whole run, while folder, settings, prompt and opened addresses are made anew by
// init, so only the state kept by the server passes from one test to the next.
class TestSession : public QObject {
    Q_OBJECT

private:
    // Declared before fServer and therefore destroyed after it: the folders are still there while
    // the server object shuts down.
    QTemporaryDir fHome;    // settings, data and temporary folders of the whole run
    TDemoServer fServer;    // started once for the run
    QString fServerAddress; // "http://127.0.0.1:port"
    // Holds the databases, settings file and password key of one test. Replacing it in init
    // deletes the previous folder, so no cached database or key leaks into the next test.
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    // Windows report through this object instead of opening dialogs that would wait for a user.
    // Tests count and read its messages, and clear them where a later step needs a fresh count.
    TScriptedPrompt fPrompt;
    QList<QUrl> fOpened;
    // Numbers the settings files. It keeps growing over the run, so a file name is not used twice,
    // even for rows of the same test.
    int fStore = 0;

    // Passed to the window and also to the vaults made by the tests. Both must use the same file,
    // or a password protected by one could not be read by the other.
    QString KeyFile() const { return fRoot->filePath(QStringLiteral("key")); }

    // The address goes into the settings before the window is built. Prompt and settings belong to
    // the fixture and must outlive the window, which holds because tests keep it in a local
    // variable. The same goes for the captured this in the opener.
    std::unique_ptr<TfGlowny> NewWindow(const QString &api) {
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), api);
        TGlownyOptions options;
        options.UrlOpener = [this](const QUrl &url) { fOpened << url; };
        options.PasswordKeyFile = KeyFile();
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        // Tests call SystemTimerTimer themselves. A running timer could fire while events are
        // processed and add a ping or an automatic login that the test did not ask for.
        window->SystemTimer->stop();
        return window;
    }

    // Searches the whole widget tree and needs both the object name and the type to match, so
    // renaming a widget or changing its class in the form has to be followed here.
    template <class T>
    static T *Child(QWidget &window, const char *name) {
        return window.findChild<T *>(QLatin1String(name));
    }

    // Only fills in the fields; the caller starts the login with btnZalogujClick. The e-mail is
    // set as edited text, so it need not be an entry of the list and may carry the surrounding
    // spaces that the trimming rows use.
    static void FillLoginPage(TfGlowny &window, const QString &email, const QString &password,
                              bool remember) {
        Child<QComboBox>(window, "eEmail")->setEditText(email);
        Child<QLineEdit>(window, "eHaslo")->setText(password);
        Child<QCheckBox>(window, "cbAutoLogin")->setChecked(remember);
    }

    // An address where nothing listens.
    static QString ClosedAddress() {
        // Port 0 lets the system pick a free port. The number has to be read before close, because
        // a server that no longer listens reports port 0. After close, a connection to that port
        // is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    QString PeerAddress(const TRecordingPeer &peer) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(peer.Port());
    }

    // A cached database of Jan as an earlier synchronisation left it: every table the login reads.
    void MakeJanDatabase() {
        // Needs _PATHDB from init and must run before the login that is to find the file. The
        // object is local, so it is gone before the window opens the same database. User ids 1 and
        // 4 and station ids 3 and 1 are what secondLoginSynchronises expects back as highest ids 4
        // and 3 with counts of 2.
        TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(), _PATHDB + Jan + ".db");
        for (const char *sql : {
                 "CREATE TABLE zv_users (id INTEGER, pemail TEXT, pname TEXT)",
                 "INSERT INTO zv_users VALUES (1, 'ala@zorvek.local', 'Ala'), (4, 'jan@zorvek.local', 'Jan')",
                 "CREATE TABLE zv_subkonta (idu INTEGER, pemail TEXT)",
                 "INSERT INTO zv_subkonta VALUES (4, 'jan@zorvek.local')",
                 "CREATE TABLE zv_projekty (id INTEGER, pnazwa TEXT, pstatus INTEGER, ppriorytet INTEGER, "
                 "aktywny INTEGER)",
                 "CREATE TABLE zv_kontakty (id INTEGER, pfirma TEXT, pnazwisko TEXT, pimie TEXT, ptelefon1 "
                 "TEXT, "
                 "pemail TEXT, idu INTEGER)",
                 "CREATE TABLE zv_zadania (id INTEGER, id_projekt INTEGER, pnazwa TEXT)",
                 "CREATE TABLE zv_kalendarz (id INTEGER, idu INTEGER, typ INTEGER, pstan INTEGER, pdata "
                 "TEXT, "
                 "pnazwa TEXT, popis TEXT)",
                 "CREATE TABLE zv_notatki (id INTEGER, pnazwa TEXT, ptresc TEXT)",
                 "CREATE TABLE zv_powiadomienia (id INTEGER, pnazwa TEXT, popis TEXT, add_time INTEGER)",
                 "CREATE TABLE zv_radio (id INTEGER, nazwa TEXT)",
                 "INSERT INTO zv_radio VALUES (3, 'Trójka'), (1, 'Jedynka')",
             })
            db.ExecSQL(QString::fromUtf8(sql));
    }

    // A peer that accepts every command; the login's name and id are its result lines and value.
    static void AcceptAll(TRecordingPeer &peer) {
        // The same answer goes to whatever command arrives until a test replaces Body. It carries
        // no table data, so after a synchronisation the local rows are still those the test put
        // there.
        peer.Body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><Result>10</Result>"
                    "<Results>Jan Kowalski</Results><ResultValue>4</ResultValue></root>";
    }

    bool MessageContains(const QString &text) const {
        for (const TScriptedPrompt::TMessage &message : fPrompt.Messages)
            if (message.Body.contains(text))
                return true;
        return false;
    }

private slots:
    // When the server does not start, its own output becomes the failure text, and Qt Test then
    // skips the remaining tests.
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        fServerAddress = fServer.Address;
    }

    // Runs before each test function and, for data-driven tests, before each row, so rows do not
    // share settings or databases.
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(fRoot->isValid());
        // A file per test: QSettings would not notice a rewrite of the same size within a second.
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        // This version has run before: the welcome dialog of a first run is not what these tests drive.
        fSettings->SetToConfigString(QStringLiteral("LastVersion"), QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR));
        // A global path that the tests extend by plain concatenation, as in _PATHDB + Jan + ".db",
        // so the trailing slash is required. It has to point into the new folder before a window
        // or a database is made.
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        fPrompt = TScriptedPrompt();
        fOpened.clear();
    }

    void loginFromPage_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("message"); // a text of the message shown, or empty for none
        // True when the login rewrites the stored values, even if it only empties them; false when
        // the values present beforehand must survive untouched.
        QTest::addColumn<bool>("rememberedWritten");
        // The spaces around the password must be trimmed before it is sent and before it is
        // stored, or the login would fail and the later comparison with the trimmed text too.
        QTest::newRow("demo, remembered") << DemoEmail << " demo " << true << true << QString() << true;
        QTest::newRow("demo, not remembered")
            << " " + DemoEmail << DemoPassword << false << true << QString() << true;
        QTest::newRow("wrong password") << DemoEmail << "zle" << false << false << "Kod błędu:-305" << true;
        // A refused login still stores the entered data when the box is ticked: what is remembered
        // depends on the box and on non-empty fields, not on the server's answer.
        QTest::newRow("wrong password, remembered")
            << DemoEmail << "zle" << true << false << "Kod błędu:-305" << true;
        // Two spaces count as empty, so the check comes after trimming. Nothing is stored,
        // although the box is ticked.
        QTest::newRow("empty e-mail") << "  " << DemoPassword << true << false
                                      << "Pola <b>e-mail</b> i <b>hasło</b> nie mogą być puste!" << false;
        QTest::newRow("empty password") << DemoEmail << "" << true << false
                                        << "Pola <b>e-mail</b> i <b>hasło</b> nie mogą być puste!" << false;
    }
    void loginFromPage() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, remember);
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        QFETCH(bool, rememberedWritten);
        // Known earlier values let the test tell three results apart: kept, emptied and replaced.
        // With no values here, kept and emptied would look the same.
        fSettings->SetToConfigString(QStringLiteral("LastLogin"), QStringLiteral("4142"));
        fSettings->SetToConfigString(QStringLiteral("LastPass"), QStringLiteral("4344"));
        auto window = NewWindow(fServerAddress);
        FillLoginPage(*window, email, password, remember);
        window->btnZalogujClick();

        QCOMPARE(window->User.IsLoggedIn(), loggedIn);
        // The database pointer follows the login state: it is set while a user is logged in and
        // null after a refused login.
        QCOMPARE(window->QamDB != nullptr, loggedIn);
        if (message.isEmpty()) {
            QCOMPARE(fPrompt.Messages.size(), 0);
        } else {
            QCOMPARE(fPrompt.Messages.size(), 1);
            QVERIFY2(fPrompt.Messages[0].Body.contains(message), qPrintable(fPrompt.Messages[0].Body));
        }
        auto *pc = Child<QTabWidget>(*window, "PC");
        QCOMPARE(pc->isTabVisible(TfGlowny::pgStart), !loggedIn);
        QCOMPARE(pc->isTabVisible(TfGlowny::pgKontakty), loggedIn);
        // The notifications tab follows the demo data's new message (handed over once per server
        // run, so to the first of these logins only): tst_messaging covers it.
        if (!loggedIn)
            QVERIFY(!pc->isTabVisible(TfGlowny::pgPowiadomienia));
        if (loggedIn) {
            // Compared with the plain constants, although two rows enter padded text, so the user
            // record must hold the trimmed values.
            QCOMPARE(window->User.Email, DemoEmail);
            QCOMPARE(window->User.Password, DemoPassword);
            QVERIFY(!window->User.Name.isEmpty());
            QCOMPARE(window->windowTitle(), QStringLiteral("Zorvek 2013 v1.2 - ") + window->User.Name);
            // The login leaves a cached database named after the e-mail address. The offline login
            // in connectionLossAndOfflineLogin depends on such a file.
            QVERIFY(QFile::exists(_PATHDB + DemoEmail + ".db"));
            QVERIFY(window->PingTimer->isActive());
            // The stored page, unless a notification (the demo message) took the user to its tab.
            QCOMPARE(pc->currentIndex(), int(pc->isTabVisible(TfGlowny::pgPowiadomienia) ? TfGlowny::pgPowiadomienia
                                                                                           : TfGlowny::pgKontakty));
        }
        // The page is usable again on every path; while logged in it is hidden and off as a whole.
        QWidget *loginPage = pc->widget(TfGlowny::pgStart);
        // isEnabledTo looks at the widget and its parents below the login page only. Plain
        // isEnabled would also be false when the whole page is off, which is what the last of
        // these checks uses to see the page state.
        QVERIFY(Child<QPushButton>(*window, "btnZaloguj")->isEnabledTo(loginPage));
        QVERIFY(Child<QComboBox>(*window, "eEmail")->isEnabledTo(loginPage));
        QCOMPARE(Child<QPushButton>(*window, "btnZaloguj")->isEnabled(), !loggedIn);

        // Three outcomes follow: untouched after an empty field, replaced when the box was ticked,
        // emptied when it was not.
        const QString lastLogin = fSettings->GetString(QStringLiteral("LastLogin"));
        const QString lastPass = fSettings->GetString(QStringLiteral("LastPass"));
        if (!rememberedWritten) {
            QCOMPARE(lastLogin, QStringLiteral("4142"));
            QCOMPARE(lastPass, QStringLiteral("4344"));
        } else if (remember) {
            QCOMPARE(lastLogin, QString::fromLatin1(QamZakodujDane(email.trimmed().toUtf8())));
            QVERIFY(lastPass.startsWith(QStringLiteral("v2:")));
            // The stored text is checked by reading it back through a second vault on the same key
            // file, which also shows that the key on disk is enough to recover the password.
            QCOMPARE(TPasswordVault(KeyFile()).Unprotect(lastPass), password.trimmed());
        } else {
            QCOMPARE(lastLogin, QString());
            QCOMPARE(lastPass, QString());
        }
    }

    void demoTabsAndLogout() {
        auto window = NewWindow(fServerAddress);
        window->resize(700, 800);
        window->show();
        FillLoginPage(*window, DemoEmail, DemoPassword, true);
        window->btnZalogujClick();
        QVERIFY(window->User.IsLoggedIn());
        QCOMPARE(fPrompt.Messages.size(), 0);
        auto *pc = Child<QTabWidget>(*window, "PC");
        // Pictures are written only when this variable names a folder. The folder must exist
        // already, since QPixmap::save does not create it, and a failed save does not fail the
        // test.
        const QString shots = qEnvironmentVariable("ZORVEK_SCREENSHOTS");
        // Switching pages and processing events makes them lay out and paint, so a page that
        // breaks while being drawn is noticed even without pictures.
        for (int page : {TfGlowny::pgKontakty, TfGlowny::pgProjekty, TfGlowny::pgZadania,
                         TfGlowny::pgKalendarz, TfGlowny::pgNotatki}) {
            pc->setCurrentIndex(page);
            QCoreApplication::processEvents();
            if (!shots.isEmpty())
                window->grab().save(QStringLiteral("%1/tab%2.png").arg(shots).arg(page));
        }
        // Tasks and calendar are opened above but not counted. The task list, for one, stays empty
        // until a project is chosen, as secondLoginSynchronises shows.
        for (int page : {TfGlowny::pgKontakty, TfGlowny::pgProjekty, TfGlowny::pgNotatki})
            QVERIFY2(window->PageList(page)->VisItems() > 0, qPrintable(pc->tabText(page)));
        if (!shots.isEmpty()) {
            pc->setCurrentIndex(TfGlowny::pgProjekty);
            auto *menu = Child<QMenu>(*window, "popupProjekty");
            // popup returns at once, whereas exec would block the test until the menu was closed.
            menu->popup(window->mapToGlobal(QPoint(40, 80)));
            QCoreApplication::processEvents();
            menu->grab().save(shots + QStringLiteral("/popupProjekty.png"));
            menu->hide();
        }
        QVERIFY(Child<QAction>(*window, "acOdswiezBazeDanych")->isEnabled());

        // The full refresh, asked for by the user, is confirmed.
        Child<QAction>(*window, "acOdswiezBazeDanych")->trigger();
        // No message was there before the trigger, so the single one now must be the confirmation
        // of the refresh.
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Odświeżona baza danych"));
        QVERIFY(window->PageList(TfGlowny::pgKontakty)->VisItems() > 0);

        // "Wyloguj się": the login page only, lists empty, the remembered login forgotten.
        pc->setCurrentIndex(TfGlowny::pgNotatki);
        Child<QAction>(*window, "acWyloguj")->trigger();
        QVERIFY(!window->User.IsLoggedIn());
        QVERIFY(!window->QamDB);
        QVERIFY(!window->PingTimer->isActive());
        QCOMPARE(pc->currentIndex(), int(TfGlowny::pgStart));
        QCOMPARE(window->PageList(TfGlowny::pgKontakty)->VisItems(), 0);
        QCOMPARE(fSettings->GetString(QStringLiteral("LastLogin")), QString());
        QCOMPARE(fSettings->GetString(QStringLiteral("LastPass")), QString());
        QVERIFY(!Child<QCheckBox>(*window, "cbAutoLogin")->isChecked());
        // Logging out ends on the login page, yet the stored index is that of the notes page: it
        // must be taken before the tabs are switched, or the next login would lose the user's
        // page.
        QCOMPARE(fSettings->GetInt(QStringLiteral("PageIndex")), int(TfGlowny::pgNotatki));
        QCOMPARE(window->windowTitle(), TfGlowny::ProgramCaption());
        if (!shots.isEmpty())
            window->grab().save(shots + QStringLiteral("/loggedout.png"));
    }

    void autoLoginAtFirstTick_data() {
        QTest::addColumn<bool>("protectedForm");
        QTest::newRow("protected password") << true;
        QTest::newRow("older hexadecimal form") << false;
    }
    void autoLoginAtFirstTick() {
        QFETCH(bool, protectedForm);
        // The remembered login must be stored before the window is built, because the box is
        // expected to be ticked before the first tick.
        fSettings->SetToConfigString(QStringLiteral("LastLogin"),
                                     QString::fromLatin1(QamZakodujDane(DemoEmail.toUtf8())));
        fSettings->SetToConfigString(QStringLiteral("LastPass"),
                                     protectedForm
                                         ? TPasswordVault(KeyFile()).Protect(DemoPassword)
                                         : QString::fromLatin1(QamZakodujDane(DemoPassword.toUtf8())));
        // Nothing is typed into the login page here; e-mail and password can come only from the
        // settings.
        auto window = NewWindow(fServerAddress);
        QVERIFY(Child<QCheckBox>(*window, "cbAutoLogin")->isChecked());
        window->SystemTimerTimer();
        QVERIFY(window->User.IsLoggedIn());
        QCOMPARE(window->User.Email, DemoEmail);
        // Written back in the protected form.
        QVERIFY(fSettings->GetString(QStringLiteral("LastPass")).startsWith(QStringLiteral("v2:")));
        // Later ticks log in no more.
        window->Logout();
        // The automatic login is tried on the first tick only. Without that limit a user who has
        // just logged out would be logged in again by the next tick.
        window->SystemTimerTimer();
        QVERIFY(!window->User.IsLoggedIn());
    }

    // The settings of this test hold no remembered login, so the first tick falls back to a ping.
    // It carries no user e-mail since nobody is logged in, and the second tick sends nothing.
    void firstTickWithoutLoginPings() {
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        window->SystemTimerTimer();
        QCOMPARE(peer.Requests.size(), 1);
        QCOMPARE(CommandOf(peer.Requests[0]), QStringLiteral("ping"));
        QVERIFY(!peer.Requests[0].Part("user_email"));
        window->SystemTimerTimer();
        QCOMPARE(peer.Requests.size(), 1);
    }

    void secondLoginSynchronises() {
        // The existing database is what this test is about: the login then reports what it already
        // has through "getalldata".
        MakeJanDatabase();
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        FillLoginPage(*window, Jan, QStringLiteral("tajne"), false);
        window->btnZalogujClick();
        QCOMPARE(fPrompt.Messages.size(), 0);
        QVERIFY(window->User.IsLoggedIn());

        QStringList commands;
        for (const TRecordedRequest &request : std::as_const(peer.Requests))
            commands << CommandOf(request);
        // The order matters as well as the set: the login is accepted first, then the data is
        // brought up to date, and the ping comes last.
        QCOMPARE(commands, QStringList({"login", "getalldata", "ping"}));
        const TRecordedRequest &sync = peer.Requests[1];
        QStringList lines;
        const QList<QByteArray> names = sync.PartNames();
        // Takes the parts that follow "cmd" and joins name and body; names and Parts share their
        // indexes. Were "cmd" missing, indexOf would give -1 and the loop would start at 0, so the
        // comparison would show the whole request.
        for (qsizetype i = names.indexOf("cmd") + 1; i < names.size(); ++i)
            lines << QString::fromUtf8(names[i] + '=' + sync.Parts[i].Body);
        // The order of lines is part of the expectation: highest ids by ascending table name, then
        // counts by descending name. Users 1 and 4 give idmax 4 and cnt 2, stations 3 and 1 give 3
        // and 2. zv_subkonta has a row but no id column and is expected as 0 in both.
        QCOMPARE(lines, QStringList({"idmax_zv_kalendarz=0", "idmax_zv_kontakty=0", "idmax_zv_notatki=0",
                                     "idmax_zv_powiadomienia=0", "idmax_zv_projekty=0", "idmax_zv_radio=3",
                                     "idmax_zv_subkonta=0", "idmax_zv_users=4", "idmax_zv_zadania=0",
                                     "cnt_zv_zadania=0", "cnt_zv_users=2", "cnt_zv_subkonta=0",
                                     "cnt_zv_radio=2", "cnt_zv_projekty=0", "cnt_zv_powiadomienia=0",
                                     "cnt_zv_notatki=0", "cnt_zv_kontakty=0", "cnt_zv_kalendarz=0"}));
        QCOMPARE(QString::fromUtf8(sync.Part("user_email")->Body), Jan);

        // The name comes from the server's answer: the cached user row says only "Jan".
        QCOMPARE(window->windowTitle(), QStringLiteral("Zorvek 2013 v1.2 - Jan Kowalski"));
        QCOMPARE(window->User.ID, QStringLiteral("4"));
        QCOMPARE(window->User.Users_id, QStringLiteral("1,4"));
        QCOMPARE(window->User.SuperID, QStringLiteral("4"));
        QCOMPARE(window->AktywnyProjektID, QStringLiteral("0"));
        auto *stations = Child<QMenu>(*window, "mnStacjeRadiowe");
        // The stations were inserted as 3, then 1, and must appear sorted, with the station id
        // kept as the action's data.
        QCOMPARE(stations->actions().size(), 2);
        QCOMPARE(stations->actions()[0]->text(), QStringLiteral("Jedynka"));
        QCOMPARE(stations->actions()[0]->data().toString(), QStringLiteral("1"));
        QVERIFY(Child<QMenu>(*window, "mnRadio")->menuAction()->isVisible());
        QCOMPARE(window->PageList(TfGlowny::pgZadania)->NotFoundLabel()->text(),
                 QStringLiteral("Wybierz projekt, na którym chcesz pracować!"));
    }

    // Stored indexes 3 and 5 are kept. Login page, notifications, negative and too large values
    // open page 1 instead, so a damaged setting cannot leave the user on a page that is hidden or
    // does not exist.
    void pageIndexRestored_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("opened");
        QTest::newRow("notifications") << 6 << 1;
        QTest::newRow("login page") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("beyond the tabs") << 9 << 1;
        QTest::newRow("tasks") << 3 << 3;
        QTest::newRow("notes") << 5 << 5;
    }
    void pageIndexRestored() {
        QFETCH(int, stored);
        QFETCH(int, opened);
        MakeJanDatabase();
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        // Set before the window is built, as a previous run would have left it.
        fSettings->SetToConfigInt(QStringLiteral("PageIndex"), stored);
        auto window = NewWindow(PeerAddress(peer));
        // LogIn is called directly with the name and id that the server's answer would have
        // supplied, so the login page plays no part.
        window->LogIn(Jan, QStringLiteral("tajne"), QStringLiteral("Jan"), QStringLiteral("4"));
        QCOMPARE(Child<QTabWidget>(*window, "PC")->currentIndex(), opened);
    }

    // The handler is called by hand, so sixty ticks take no real time. The requests recorded by
    // the peer show on which tick a ping was sent.
    void pingAfterSixtyIdleTicks() {
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        const auto tick = [&window](int times) {
            for (int i = 0; i < times; ++i)
                window->PingTimerTimer();
        };
        // Logged out the timer switches itself off.
        window->PingTimer->start();
        tick(1);
        QVERIFY(!window->PingTimer->isActive());
        // Filling in these two fields makes the handler treat the user as logged in without a
        // LogIn call, whose requests would spoil the counts below.
        window->User.Email = Jan;
        window->User.Password = QStringLiteral("tajne");
        window->PingTimer->start();

        // The limit is checked from both sides: 59 ticks send nothing, the 60th sends the ping and
        // puts the idle count back to 0.
        tick(59);
        QCOMPARE(peer.Requests.size(), 0);
        tick(1);
        QCOMPARE(peer.Requests.size(), 1);
        QCOMPARE(CommandOf(peer.Requests[0]), QStringLiteral("ping"));
        QVERIFY(window->PingTimer->isActive());
        QCOMPARE(window->PingIdleCount(), 0);
        // Another command after 30 ticks puts the next ping 60 ticks after it.
        tick(30);
        window->acWyslijPingExecute();
        QCOMPARE(peer.Requests.size(), 2);
        // At this point 30 + 59 = 89 ticks have passed since the last timed ping, yet no new one
        // was sent, because the manual command restarted the count. The next tick is the 60th
        // after that command and brings the third request.
        tick(59);
        QCOMPARE(peer.Requests.size(), 2);
        tick(1);
        QCOMPARE(peer.Requests.size(), 3);
    }

    void dueReminders() {
        MakeJanDatabase();
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        window->LogIn(Jan, QStringLiteral("tajne"), QStringLiteral("Jan"), QStringLiteral("4"));
        // Uses up the one ping of the first tick, so the requests counted later come from
        // reminders only.
        window->SystemTimerTimer(); // the first tick's ping
        const QDateTime now = QDateTime::currentDateTime();
        const auto at = [&now](int seconds) {
            return now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        };
        // Only 21 and 22 are due: two minutes past, typ 3 and pstan 1. The others each miss one
        // condition: 23 is a day ahead (86400 s), 24 has typ 2 and 25 has pstan 0.
        window->QamDB->ExecSQL(
            QStringLiteral("INSERT INTO zv_kalendarz VALUES (21, 4, 3, 1, '%1', 'Spotkanie', ''),"
                           " (22, 4, 3, 1, '%1', 'Telefon', 'Zadzwoń do Jana'),"
                           " (23, 4, 3, 1, '%2', 'Jutro', ''), (24, 4, 2, 1, '%1', 'Inny', ''),"
                           " (25, 4, 3, 0, '%1', 'Zrobione', '')")
                .arg(at(-120), at(86400)));
        // Marks where the reminder requests begin; the login and the ping lie before this index.
        const qsizetype before = peer.Requests.size();
        fPrompt.Messages.clear();
        // Not due yet: nothing happens.
        window->NextEvent = now.addSecs(3600);
        window->SystemTimerTimer();
        QCOMPARE(fPrompt.Messages.size(), 0);

        // NextEvent decides whether a tick looks for reminders at all. With the same rows in the
        // table the tick above did nothing, because this time was still an hour away.
        window->NextEvent = now.addSecs(-60);
        window->SystemTimerTimer();
        QCOMPARE(fPrompt.Messages.size(), 2);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Przypomnienie: Spotkanie"));
        // Row 21 has an empty popis, so its name also serves as the text; row 22 shows its own
        // popis.
        QCOMPARE(fPrompt.Messages[0].Body, QStringLiteral("Spotkanie"));
        QCOMPARE(fPrompt.Messages[1].Title, QStringLiteral("Przypomnienie: Telefon"));
        QCOMPARE(fPrompt.Messages[1].Body, QStringLiteral("Zadzwoń do Jana"));
        QStringList cleared;
        // Requests after the mark must be "clearevent" with the row id, one for each reminder
        // shown and in the same order.
        for (qsizetype i = before; i < peer.Requests.size(); ++i) {
            QCOMPARE(CommandOf(peer.Requests[i]), QStringLiteral("clearevent"));
            cleared << QString::fromUtf8(peer.Requests[i].Part("rowid")->Body);
        }
        QCOMPARE(cleared, QStringList({"21", "22"}));
        // NewWindow stopped this timer, so the handler itself must have started it again after the
        // reminders were shown.
        QVERIFY(window->SystemTimer->isActive());

        // The peer's answers left the alarms on in the local copy (as offline): the next ticks
        // raise nothing again, and send nothing.
        fPrompt.Messages.clear();
        const qsizetype sent = peer.Requests.size();
        window->SystemTimerTimer();
        window->SystemTimerTimer();
        QCOMPARE(fPrompt.Messages.size(), 0);
        QCOMPARE(peer.Requests.size(), sent);
    }

    void connectionLossAndOfflineLogin() {
        auto window = NewWindow(fServerAddress);
        FillLoginPage(*window, DemoEmail, DemoPassword, false);
        // This online login also fills the cached database that the offline login further down
        // relies on.
        window->btnZalogujClick();
        QVERIFY(window->User.IsLoggedIn());

        // The server goes away: -900 reports, switches offline and logs out.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), ClosedAddress());
        // The window is already open, so the new address takes effect only because it is read from
        // the settings when a request is made.
        window->acWyslijPingExecute();
        QCOMPARE(fPrompt.Messages.size(), 1);
        QVERIFY(fPrompt.Messages[0].Body.contains(QStringLiteral("Kod błędu:-900")));
        QVERIFY(window->TrybOffline);
        QVERIFY(Child<QAction>(*window, "cbOffline")->isChecked());
        QVERIFY(!window->User.IsLoggedIn());
        // Losing the connection closes the database as well. The offline login below opens it
        // again from the file.
        QVERIFY(!window->QamDB);
        QCOMPARE(window->windowTitle(), TfGlowny::ProgramCaption());
        QVERIFY(!Child<QPushButton>(*window, "btnPrzypomnijHaslo")->isEnabled());

        // Offline, the cached database answers the login.
        FillLoginPage(*window, DemoEmail, DemoPassword, false);
        window->btnZalogujClick();
        // Message 0 is the connection error; a second one would explain a refused login. value(1)
        // gives an empty message when there is none, where an index access would be out of range.
        QVERIFY2(window->User.IsLoggedIn(), qPrintable(fPrompt.Messages.value(1).Body));
        QVERIFY(window->PageList(TfGlowny::pgKontakty)->VisItems() > 0);
        // A wrong password is refused offline too.
        window->Logout();
        FillLoginPage(*window, DemoEmail, QStringLiteral("zle"), false);
        window->btnZalogujClick();
        QVERIFY(!window->User.IsLoggedIn());

        // Back online from the menu.
        Child<QAction>(*window, "cbOffline")->trigger();
        QVERIFY(!window->TrybOffline);
        QVERIFY(!Child<QAction>(*window, "cbOffline")->isChecked());
    }

    void logoutDirective() {
        MakeJanDatabase();
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        FillLoginPage(*window, Jan, QStringLiteral("tajne"), true);
        window->btnZalogujClick();
        QVERIFY(window->User.IsLoggedIn());
        QVERIFY(!fSettings->GetString(QStringLiteral("LastPass")).isEmpty());

        // The server ends the session in the middle of an answer.
        peer.Body = "<root><Result>10</Result><command name=\"logout\"/></root>";
        // Taken after the login, so that only the ping and what follows from it are counted.
        const qsizetype before = peer.Requests.size();
        window->acWyslijPingExecute();
        QCOMPARE(fPrompt.Messages.size(), 0);
        QVERIFY(!window->User.IsLoggedIn());
        QVERIFY(!window->QamDB);
        // A logout ordered by the server forgets the remembered login just as the menu command
        // does; otherwise the next start would log straight in again.
        QCOMPARE(fSettings->GetString(QStringLiteral("LastLogin")), QString());
        QCOMPARE(fSettings->GetString(QStringLiteral("LastPass")), QString());
        QVERIFY(!Child<QCheckBox>(*window, "cbAutoLogin")->isChecked());
        QCOMPARE(CommandOf(peer.Requests.constLast()), QStringLiteral("logout"));
        // Two requests: the ping whose answer carried the directive, and the window's own
        // "logout". The peer answers that one with the same directive, which must not cause a
        // third request.
        QCOMPARE(peer.Requests.size(), before + 2);
    }

    // LogIn fails at its first contact with the server, and the resulting logout closes the
    // database while LogIn is still under way. It has to notice this and stop, or further messages
    // would follow the first.
    void connectionLostDuringLogin() {
        auto window = NewWindow(ClosedAddress());
        window->LogIn(Jan, QStringLiteral("tajne"), QStringLiteral("Jan"), QStringLiteral("4"));
        // Only the connection message: nothing touched the closed database afterwards.
        QCOMPARE(fPrompt.Messages.size(), 1);
        // The connection message is HTML, while the database error in databaseErrorDuringLogin is
        // plain text; the flag tells the two kinds apart.
        QVERIFY(fPrompt.Messages[0].Html);
        QVERIFY(fPrompt.Messages[0].Body.contains(QStringLiteral("Kod błędu:-900")));
        QVERIFY(!window->User.IsLoggedIn());
        QVERIFY(!window->QamDB);
        QVERIFY(!window->PingTimer->isActive());
        QCOMPARE(Child<QTabWidget>(*window, "PC")->currentIndex(), int(TfGlowny::pgStart));
    }

    void databaseErrorDuringLogin() {
        // A peer that accepts everything but brings no tables: the first local write fails.
        TRecordingPeer peer;
        QVERIFY(peer.Listen());
        AcceptAll(peer);
        auto window = NewWindow(PeerAddress(peer));
        FillLoginPage(*window, Jan, QStringLiteral("tajne"), false);
        // The server accepts the login, so the error arises afterwards in the local database. No
        // MakeJanDatabase was called here, so the tables are missing.
        window->btnZalogujClick();
        QCOMPARE(fPrompt.Messages.size(), 1);
        QVERIFY(!fPrompt.Messages[0].Html);
        QVERIFY2(fPrompt.Messages[0].Body.contains(QStringLiteral("zv_projekty")),
                 qPrintable(fPrompt.Messages[0].Body));
        // The controls must be usable again after a database error too, or the user could not try
        // another login.
        QWidget *loginPage = Child<QTabWidget>(*window, "PC")->widget(TfGlowny::pgStart);
        QVERIFY(Child<QPushButton>(*window, "btnZaloguj")->isEnabledTo(loginPage));
        QVERIFY(Child<QLineEdit>(*window, "eHaslo")->isEnabledTo(loginPage));
    }

    void logoutClosesRecordWindows_data() {
        QTest::addColumn<bool>("refusing");
        QTest::addColumn<bool>("oneHidden"); // the third window is hidden, not closed
        QTest::newRow("three windows") << false << false;
        QTest::newRow("one refuses") << true << false;
        QTest::newRow("one hidden") << false << true;
        QTest::newRow("one hidden, one refuses") << true << true;
    }
    void logoutClosesRecordWindows() {
        QFETCH(bool, refusing);
        QFETCH(bool, oneHidden);
        auto window = NewWindow(ClosedAddress());
        std::vector<std::unique_ptr<TRecordWindow>> records;
        for (int i = 0; i < 3; ++i) {
            // The middle window is the one that may refuse, so windows on both sides of it show
            // that a refusal does not keep the others from being closed.
            records.push_back(std::make_unique<TRecordWindow>(refusing && i == 1));
            records.back()->setVisible(!(oneHidden && i == 2));
        }
        QWidget plain; // no "panelTop": not a record window
        plain.show();
        window->Logout();
        QVERIFY(plain.isVisible());
        // A refusing window stays visible; the others end up hidden. For the one hidden from the
        // start visibility proves nothing, so its count of close requests is checked.
        for (int i = 0; i < 3; ++i) {
            const bool refuses = refusing && i == 1;
            QCOMPARE(records[size_t(i)]->isVisible(), refuses);
            if (!refuses)
                QCOMPARE(records[size_t(i)]->CloseRequests, 1); // asked once, hidden or not
        }
        // The refusing window is asked again until 50 requests have been made in total. The other
        // two windows took one each, which leaves 48. The limit keeps a stubborn window from
        // holding up the logout forever.
        if (refusing)
            QCOMPARE(records[1]->CloseRequests, 50 - 2);
    }

    void emailBoxChoice() {
        // Opening for writing creates empty files, and the temporary QFile closes them at once.
        // They are in place before the window is built.
        for (const char *file : {"ala@zorvek.local.db", "jan@zorvek.local.db"})
            QVERIFY(QFile(_PATHDB + QLatin1String(file)).open(QIODevice::WriteOnly));
        auto window = NewWindow(ClosedAddress());
        window->show();
        window->activateWindow();
        // Keyboard focus exists only in an active window; without this wait focusWidget would not
        // be the widget that setFocus named.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *email = Child<QComboBox>(*window, "eEmail");
        auto *password = Child<QLineEdit>(*window, "eHaslo");
        // Chosen from the list: on to the password.
        email->setFocus();
        // Choosing an entry in code does not emit activated, so the signal is raised by hand to
        // stand for a choice made by the user.
        emit email->activated(1);
        QCOMPARE(QApplication::focusWidget(), password);
        // Typed: the focus stays, until the box is left and entered again.
        email->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
        // The same signal as above, but after a key press it must not move the focus, or the user
        // would be thrown out of the box while still typing.
        emit email->activated(0);
        QVERIFY(QApplication::focusWidget() != password);
        password->setFocus();
        email->setFocus();
        emit email->activated(0);
        QCOMPARE(QApplication::focusWidget(), password);
    }

    void progressAndBusyIndicator() {
        auto window = NewWindow(ClosedAddress());
        auto *pasek = Child<QProgressBar>(*window, "pasek");
        // An arbitrary value that lets the next check see that the bar was left alone.
        pasek->setValue(7);
        // Without the caller's bar nothing moves.
        window->HTTPWorkBegin(nullptr, wmWrite, 200);
        window->HTTPWork(nullptr, wmWrite, 50);
        QCOMPARE(pasek->value(), 7);
        QProgressBar caller;
        caller.hide();
        // The window only borrows this pointer. The bar is a local variable that is destroyed
        // before the window, so the pointer is set back to null once the checks are done.
        window->MProgress = &caller;
        window->HTTPWorkBegin(nullptr, wmWrite, 200);
        QVERIFY(caller.isVisible());
        QCOMPARE(caller.maximum(), 200);
        QCOMPARE(pasek->maximum(), 200);
        // Begun as a write and continued as a read: both bars follow the position whichever
        // direction is reported.
        window->HTTPWork(nullptr, wmRead, 50);
        QCOMPARE(caller.value(), 50);
        QCOMPARE(pasek->value(), 50);
        // The end fills the bars to the maximum of 200, although only 50 had been reported.
        window->HTTPWorkEnd(nullptr, wmRead);
        QCOMPARE(caller.value(), 200);
        QCOMPARE(pasek->value(), 200);
        window->MProgress = nullptr;

        // The indicator sits square at the right of the record window's top panel.
        QWidget record;
        auto *panel = new QWidget(&record);
        panel->setObjectName(QStringLiteral("panelTop"));
        panel->resize(300, 41);
        // The caller owns the indicator, and deleting it ends the display. It is also a child of
        // the panel, so it must go first; being declared after record, it does, and its destructor
        // detaches it from the parent, which avoids a second deletion.
        const std::unique_ptr<QObject> indicator(window->ShowBusyIndicator(&record));
        QVERIFY(indicator);
        QCOMPARE(indicator->parent(), panel);
        // For a panel 300 wide and 41 high the side is 31. The left edge is 300 - 31 - 5 = 264 and
        // the top is 20 - 15 = 5, which leaves 5 pixels to the right, above and below.
        QCOMPARE(static_cast<QWidget *>(indicator.get())->geometry(), QRect(300 - 31 - 5, 20 - 15, 31, 31));
        QWidget plain;
        // Without a "panelTop" child there is nowhere to put the indicator, and the result is
        // null, so callers must expect that.
        QVERIFY(!window->ShowBusyIndicator(&plain));
    }

    void passwordReminderPage() {
        auto window = NewWindow(ClosedAddress());
        // By default a page of the service's web site.
        fSettings->SetToConfigString(QStringLiteral("WebAddress"), QStringLiteral("http://web.test:81"));
        // The web address was stored after the window was built, so it is read at the moment of
        // the click. The opener given in NewWindow records the page instead of starting a browser.
        Child<QPushButton>(*window, "btnPrzypomnijHaslo")->click();
        QCOMPARE(fOpened.size(), 1);
        QVERIFY2(fOpened[0].toString().startsWith(QStringLiteral("http://web.test:81/")),
                 qPrintable(fOpened[0].toString()));
        fSettings->SetToConfigString(QStringLiteral("PasswordReminderPage"),
                                     QStringLiteral("http://x.test/p"));
        window->btnPrzypomnijHasloClick();
        // An explicit page is used as it stands and replaces the default one. value(1) gives an
        // empty address if nothing was opened, so the comparison fails cleanly.
        QCOMPARE(fOpened.value(1), QUrl(QStringLiteral("http://x.test/p")));
    }
};

// Creates the QApplication that widgets need and runs the slots above. The generated moc file is
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
