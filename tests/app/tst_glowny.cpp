// The main window's frame on the offscreen platform: result-code texts and reactions, the message
// line breaks, DostosujSize, closing to the tray, the window settings written at destruction and
// read back, the logged-out layout, keyboard handling and the wait window. Messages and questions
// are answered by a scripted prompt.
#include "ScriptedPrompt.h"
#include "app/ResultCodes.h"
#include "app/mCzekac.h"
#include "app/mGlowny.h"
#include "app/mMessage.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Each test builds its own window over a fresh folder and settings file. Two windows of one test
// share state only through that file, which is how the round-trip test passes values from the
// first to the second.
class TestGlowny : public QObject {
    Q_OBJECT

private:
    // Replaced before each test; the old QTemporaryDir removes its folder from the disk when it is
    // destroyed.
    std::unique_ptr<QTemporaryDir> fRoot;
    // Windows are built on a reference to this object, so it must outlive them. They are locals of
    // the tests and are gone before init replaces it.
    std::unique_ptr<TQamSettings> fSettings;
    // Also passed to windows by reference. Its message and question lists grow during a test, so
    // the counts compared there are running totals.
    TScriptedPrompt fPrompt;

    // Commands go to a port where nothing listens; the system timer is left to the session tests.
    std::unique_ptr<TfGlowny> NewWindow(bool tray = true) {
        // Port 0 lets the system pick a free port, which is then given up again, so a connection
        // to it is refused at once instead of reaching some real service.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"),
                                     QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
        // Closed only after the address is stored, because serverPort() returns 0 once the server
        // no longer listens.
        probe.close();
        TGlownyOptions options;
        // Keeps the key file inside the test's folder, away from the one of the user running the
        // tests.
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        // Captured by value, since the window may ask long after this function has returned.
        options.TrayAvailable = [tray] { return tray; };
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        window->SystemTimer->stop();
        return window;
    }

    // Replaces the whole file. Call it before NewWindow: the window takes its settings while it is
    // constructed, and NewWindow then adds the ApiAddress to what was written here.
    void WriteStore(const QByteArray &lines) {
        QFile file(fSettings->FileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // In QSettings' INI format the keys without a group live under [General], so a line such
        // as Width=300 is read back as the plain key "Width".
        file.write("[General]\n" + lines + "\n");
    }

    // The full screen, without subtracting panels or docks; the expected window positions are
    // computed from its width and height.
    static QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

    // Searches the whole tree below the window by object name and type. A wrong name or a wrong T
    // gives null, which most callers use without a check.
    template <class T>
    static T *Child(QWidget &window, const char *name) {
        return window.findChild<T *>(QLatin1String(name));
    }

    // A key as the user types it: to the control that has the focus.
    static void Type(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Sending to the focused control lets it take the key first, as with a real keyboard. The
        // window gets the key only when nothing has the focus.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, key, modifiers);
    }

    // QApplication::focusWidget() is null while no window of the program is active, so tests that
    // use Type wait here for activation first.
    static void ShowActive(QWidget &window) {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // The tab is made visible before it is selected, because the page control does not stay on a
    // hidden page, as hiddenPagesUnreachable checks.
    static void OpenPage(TfGlowny &window, int page) {
        auto *pc = Child<QTabWidget>(window, "PC");
        window.SetPageVisible(page, true);
        pc->setCurrentIndex(page);
    }

    // The tabs of a session: the five data pages, the notifications too when asked for.
    static void ShowSessionPages(TfGlowny &window, bool notifications) {
        // The start page is left out, so showing only these pages hides the login page as a real
        // login would, without needing a server.
        QList<int> pages{TfGlowny::pgKontakty, TfGlowny::pgProjekty, TfGlowny::pgZadania,
                         TfGlowny::pgKalendarz, TfGlowny::pgNotatki};
        if (notifications)
            pages << TfGlowny::pgPowiadomienia;
        window.ShowOnlyPages(pages, TfGlowny::pgKontakty);
    }

private slots:
    // QtTest calls this before each test function and again before each data row, so rows cannot
    // see each other's files or messages.
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(fRoot->isValid());
        // A file per test: QSettings would not notice a rewrite of the same size within a second.
        fSettings = std::make_unique<TQamSettings>(
            fRoot->filePath(QLatin1String(QTest::currentTestFunction()) + QStringLiteral(".conf")));
        // A global path, set before any window is built, since the login page fills its e-mail
        // list from the database files found there.
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // Assigned in place, which empties the messages, questions and scripted answers while the
        // object keeps its address.
        fPrompt = TScriptedPrompt();
    }

    void errorCodeTexts_data() {
        QTest::addColumn<int>("code");
        // Separates a null pointer from an empty list: with false, ErrorCodeReport gets nullptr
        // whatever the lines column holds.
        QTest::addColumn<bool>("withLines");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QString problem = QStringLiteral("Wystąpił problem...");
        // Builds the usual body. For "Zły login\r\n" and -305 it gives the text inside the FONT
        // tag, an empty line, then "Kod błędu:-305".
        const auto coded = [](const QString &text, int code) {
            return QStringLiteral("<FONT SIZE=\"10\">") + text + QStringLiteral("</FONT>\r\n\r\nKod błędu:") +
                   QString::number(code);
        };
        QTest::newRow("-305 with a line") << -305 << true << QStringList{"Zły login"} << problem
                                          << coded(QStringLiteral("Zły login\r\n"), -305);
        QTest::newRow("-305 without lines") << -305 << false << QStringList() << problem
                                            << coded(QStringLiteral("Podano zły login i/lub hasło"), -305);
        // An empty list counts as no list, so the code's own text is used instead of an empty
        // message.
        QTest::newRow("-305 with an empty list")
            << -305 << true << QStringList() << problem
            << coded(QStringLiteral("Podano zły login i/lub hasło"), -305);
        // Each server line gets its own \r\n, the last one too, so "a" and "b" become
        // "a\r\nb\r\n".
        QTest::newRow("-305 with two lines")
            << -305 << true << QStringList{"a", "b"} << problem << coded(QStringLiteral("a\r\nb\r\n"), -305);
        // With -400 the server's text is passed on bare: no title, no FONT tag and no code number.
        QTest::newRow("-400 with a line")
            << -400 << true << QStringList{"Serwer mówi"} << QString() << QStringLiteral("Serwer mówi\r\n");
        QTest::newRow("-400 without lines")
            << -400 << false << QStringList() << QString() << QStringLiteral("Nieznany błąd");
        // Codes without a text of their own, positive ones included, share the unknown-error text
        // but still show their number.
        for (const int code : {-303, -304, -308, 7})
            QTest::addRow("%d unknown", code)
                << code << false << QStringList() << problem << coded(QStringLiteral("Nieznany błąd"), code);
        QTest::newRow("0") << 0 << false << QStringList() << problem
                           << coded(QStringLiteral("Rozkaz nie został rozpoznany"), 0);
        // The text is borrowed from -310, yet the number at the end stays -311, the code that was
        // received.
        QTest::newRow("-311 without lines is -310")
            << -311 << false << QStringList() << problem
            << coded(QStringLiteral(
                         "Dostępna jest nowsza wersja programu <b>Zorvek</b>. Twoja wersja nie jest już "
                         "wspierana. Dokonaj aktualizacji programu aby kontynuować."),
                     -311);
        QTest::newRow("-900") << -900 << false << QStringList() << problem
                              << coded(QStringLiteral(
                                           "Wystąpił problem z połączeniem z serwerem. \r\nSprawdź czy "
                                           "masz dostęp do Internetu!"),
                                       -900);
    }
    void errorCodeTexts() {
        QFETCH(int, code);
        QFETCH(bool, withLines);
        QFETCH(QStringList, lines);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const TErrorCodeReport report = ErrorCodeReport(code, withLines ? &lines : nullptr);
        // No row gives -311 a line, so none leads to the update question; errorCodeReactions
        // covers that branch.
        QVERIFY(!report.AskUpdate);
        QCOMPARE(report.Title, title);
        QCOMPARE(report.Body, body);
    }

    // The steps build on one window and one prompt, so their order matters: the message count goes
    // 1, still 1 after the question, then 2 after the connection error.
    void errorCodeReactions() {
        auto window = NewWindow();
        // Shown through the message window, line breaks as <BR />.
        const QStringList lines{QStringLiteral("Zły login")};
        window->ShowErrorCode(-305, &lines);
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Wystąpił problem..."));
        // The \r\n pair after the server's line becomes one break and the two pairs after the FONT
        // tag become two, so no pair is counted twice.
        QCOMPARE(fPrompt.Messages[0].Body,
                 QStringLiteral("<FONT SIZE=\"10\">Zły login<BR /></FONT><BR /><BR />Kod błędu:-305"));

        // -311 with an address: only the question; No changes nothing.
        const QStringList update{QStringLiteral(" http://127.0.0.1:8080/SetupZorvek.exe ")};
        // The prompt's script is empty, so the question is answered No and no download follows.
        window->ShowErrorCode(-311, &update);
        QCOMPARE(fPrompt.Questions,
                 QStringList{
                     QStringLiteral("Aktualizacja programu|Dostępna jest nowsza wersja programu Zorvek. Aby "
                                    "móc podłączyć się do serwera niezbędna jest aktualizacja. Czy chcesz "
                                    "teraz pobrać aktualizacje?")});
        // Still the message from -305: the update question replaces the error text rather than
        // following it.
        QCOMPARE(fPrompt.Messages.size(), 1);
        QVERIFY(!window->TrybOffline);

        // -900: offline, ticked, logged out.
        window->User.Email = QStringLiteral("jan@zorvek.local");
        window->User.Password = QStringLiteral("haslo");
        OpenPage(*window, TfGlowny::pgKontakty);
        window->setWindowTitle(TfGlowny::ProgramCaption() + QStringLiteral(" - Jan Kowalski"));
        window->ShowErrorCode(-900);
        QCOMPARE(window->windowTitle(), TfGlowny::ProgramCaption());
        QCOMPARE(fPrompt.Messages.size(), 2);
        QVERIFY(window->TrybOffline);
        QVERIFY(Child<QAction>(*window, "cbOffline")->isChecked());
        QVERIFY(!window->User.IsLoggedIn());
        QCOMPARE(Child<QTabWidget>(*window, "PC")->currentIndex(), int(TfGlowny::pgStart));
        // Offline, new accounts and password reminders are off.
        window->ActionListUpdate();
        QVERIFY(!Child<QAction>(*window, "acNoweKonto")->isEnabled());
        QVERIFY(!Child<QPushButton>(*window, "btnPrzypomnijHaslo")->isEnabled());
        // Called as a plain method with the action as its argument; it must switch offline mode
        // off and enable the reminder button without another ActionListUpdate.
        window->cbOfflineClick(Child<QAction>(*window, "cbOffline"));
        QVERIFY(!window->TrybOffline);
        QVERIFY(Child<QPushButton>(*window, "btnPrzypomnijHaslo")->isEnabled());
    }

    void messageLineBreaks() {
        auto window = NewWindow();
        // Covers each kind of line end once. Four letters must give three breaks, so \r\n has to
        // be treated as one unit and not as a \r followed by a \n.
        window->MyShowMessage(QStringLiteral("a\nb\rc\r\nd"), QStringLiteral("Tytuł"));
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Body, QStringLiteral("a<BR />b<BR />c<BR />d"));
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Tytuł"));
    }

    // The windows are only constructed, never shown, so TitleShown and Html must be right without
    // an event loop. Html returns the text as it was given. An empty title hides the heading and
    // leaves "Komunikat" as the window's caption.
    void messageWindow() {
        const TfMessage titled(QStringLiteral("<b>Baza</b><BR />gotowa"),
                               QStringLiteral("Odświeżona baza danych"));
        QVERIFY(titled.TitleShown());
        QCOMPARE(titled.windowTitle(), QStringLiteral("Odświeżona baza danych"));
        QCOMPARE(titled.Html(), QStringLiteral("<b>Baza</b><BR />gotowa"));
        const TfMessage untitled(QStringLiteral("tekst"), QString());
        QVERIFY(!untitled.TitleShown());
        QCOMPARE(untitled.windowTitle(), QStringLiteral("Komunikat"));
    }

    // The rows sit on both sides of the unit limits, 1024 for KB and 1048576 for MB, where a wrong
    // comparison would show.
    void dostosujSize_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, still KB, and two
        // decimals round it up to 1024.00.
        QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        // 5767168 is 5.5 times 1048576.
        QTest::newRow("5.5 MB") << qint64(5767168) << "5.50 MB";
        // MB is the largest unit, so 3 GB reads as 3072 MB. The qint64 has to come first: the
        // product, 3221225472, does not fit in a 32-bit int.
        QTest::newRow("3 GB") << qint64(3) * 1024 * 1048576 << "3072.00 MB";
    }
    void dostosujSize() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(TfGlowny::DostosujSize(size), text);
    }

    // Escape with a tray is missing from these rows because keyboard() ends with that case.
    void closing_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("how");     // "close box", "Escape" or "Zamknij program"
        QTest::addColumn<QString>("outcome"); // "hidden", "minimised" or "ended"
        QTest::newRow("close box hides to the tray") << QByteArray() << true << "close box"
                                                     << "hidden";
        QTest::newRow("close box without a tray minimises") << QByteArray() << false << "close box"
                                                            << "minimised";
        QTest::newRow("Escape without a tray minimises") << QByteArray() << false << "Escape"
                                                         << "minimised";
        // The setting turns the close box into a real exit although a tray is there to hide in.
        QTest::newRow("close box, MinimizeOnClose off")
            << QByteArray("MinimizeOnClose=0") << true << "close box"
            << "ended";
        // The menu command ends the program whatever the tray and MinimizeOnClose say; both rows
        // run with the setting left unset.
        QTest::newRow("Zamknij program") << QByteArray() << true << "Zamknij program"
                                         << "ended";
        QTest::newRow("Zamknij program without a tray") << QByteArray() << false << "Zamknij program"
                                                        << "ended";
    }
    void closing() {
        QFETCH(QByteArray, store);
        QFETCH(bool, tray);
        QFETCH(QString, how);
        QFETCH(QString, outcome);
        if (!store.isEmpty())
            WriteStore(store);
        auto window = NewWindow(tray);
        // Connected before anything closes the window, otherwise the signal would be missed.
        QSignalSpy closed(window.get(), &TfGlowny::ProgramClosed);
        ShowActive(*window);
        if (how == QLatin1String("Zamknij program"))
            Child<QAction>(*window, "acZamknijProgram")->trigger();
        else if (how == QLatin1String("Escape"))
            Type(*window, Qt::Key_Escape);
        else
            window->close();
        const bool ends = outcome == QLatin1String("ended");
        const bool minimised = outcome == QLatin1String("minimised");
        // Qt counts a minimised window as visible, so of the three outcomes only that one expects
        // true here. Hidden and ended look alike at this point and are told apart by the signal
        // count and CloseRun below.
        QCOMPARE(window->isVisible(), minimised);
        QCOMPARE(window->isMinimized(), minimised);
        QCOMPARE(closed.size(), ends ? 1 : 0);
        QCOMPARE(window->CloseRun, ends);
        // A window that has ended the program is not brought back, so only the other two outcomes
        // go on.
        if (!ends) {
            // As a later start of the program brings it back.
            window->acPrzywrocProgramExecute();
            QVERIFY(window->isVisible());
            QVERIFY(!window->isMinimized());
        }
    }

    // The inner block matters: the first window writes its settings when it is destroyed, so the
    // store can be read only after that brace.
    void windowSettingsRoundTrip() {
        const QRect screen = Screen();
        {
            // No store: bottom right, first run.
            auto window = NewWindow();
            QVERIFY(window->FirstRun);
            // The default place leaves 40 pixels free below the window and none to its right.
            QCOMPARE(window->geometry().topLeft(),
                     QPoint(screen.width() - window->width(), screen.height() - window->height() - 40));
            window->setGeometry(100, 120, 500, 400);
            // Both triggers flip a default: the window is not on top and the menu bar is shown at
            // first, so 1 and 0 are expected in the store.
            Child<QAction>(*window, "mnZawszeNaWierzchu")->trigger();
            Child<QAction>(*window, "mnPokazPasekMenu")->trigger();
            window->SetSkin(true, QStringLiteral("Graphite (internal)"));
        }
        const auto key = fSettings->OpenForRead();
        QVERIFY(key);
        QCOMPARE(key->value("Width").toInt(), 500);
        QCOMPARE(key->value("Height").toInt(), 400);
        QCOMPARE(key->value("Left").toInt(), 100);
        QCOMPARE(key->value("Top").toInt(), 120);
        // 0 is the normal state; storedState lists the other values.
        QCOMPARE(key->value("State").toInt(), 0);
        QCOMPARE(key->value("AlwaysOnTop").toInt(), 1);
        QCOMPARE(key->value("MainMenuVisible").toInt(), 0);
        QCOMPARE(key->value("SkinName").toString(), QStringLiteral("Graphite (internal)"));
        QCOMPARE(key->value("LastVersion").toString(), QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR));

        auto window = NewWindow();
        // The store now exists, so the same settings object no longer leads to a first run.
        QVERIFY(!window->FirstRun);
        QCOMPARE(window->geometry(), QRect(100, 120, 500, 400));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The window has not been shown yet, so isVisible() would be false for any child.
        // isVisibleTo asks whether the bar would appear once its window does.
        QVERIFY(!window->menuBar()->isVisibleTo(window.get()));
        QCOMPARE(window->SkinName(), QStringLiteral("Graphite (internal)"));
        // The menu bar's shortcut works while the bar is hidden.
        ShowActive(*window);
        Type(*window, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window->menuBar()->isVisible());
    }

    // A stored position is kept only if it is on the screen. Too far left or right both lead to
    // the right edge, and too far down leads to 50 pixels above the bottom.
    void placement_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("expected"); // "left,top"; w/h: the window's size
        QTest::newRow("on screen") << QByteArray("Left=10\nTop=20\nWidth=300\nHeight=300") << "10,20";
        // A negative Left does not become 0. On a screen 800 pixels wide the 300-pixel window
        // would land at 800 - 300 = 500.
        QTest::newRow("left negative")
            << QByteArray("Left=-5000\nTop=20\nWidth=300\nHeight=300") << "sw-w,20";
        QTest::newRow("left beyond") << QByteArray("Left=99999\nTop=20\nWidth=300\nHeight=300") << "sw-w,20";
        QTest::newRow("top beyond") << QByteArray("Left=10\nTop=99999\nWidth=300\nHeight=300")
                                    << "10,sh-h-50";
        // Text that is not a number leaves Top at the design's 0, while the readable keys beside
        // it still apply.
        QTest::newRow("unreadable top keeps the design")
            << QByteArray("Left=10\nTop=abc\nWidth=300\nHeight=300") << "10,0";
    }
    void placement() {
        QFETCH(QByteArray, store);
        QFETCH(QString, expected);
        WriteStore(store);
        auto window = NewWindow();
        const QRect screen = Screen();
        const QStringList parts = expected.split(u',');
        // The symbolic values are worked out from the finished window, since the screen's size
        // depends on the machine. On an 800 by 600 screen "sw-w" is 500 and "sh-h-50" is 250.
        const int left =
            parts[0] == QLatin1String("sw-w") ? screen.width() - window->width() : parts[0].toInt();
        const int top =
            parts[1] == QLatin1String("sh-h-50") ? screen.height() - window->height() - 50 : parts[1].toInt();
        QCOMPARE(window->geometry().topLeft(), QPoint(left, top));
        // Each row stores 300 by 300, and correcting the position must not change that size.
        QCOMPARE(window->size(), QSize(300, 300));
    }

    void storedState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("0 normal") << 0 << false;
        // A window stored as minimised comes back normal; restoring that state would start the
        // program without a window to see.
        QTest::newRow("1 minimised: normal") << 1 << false;
        QTest::newRow("2 maximised") << 2 << true;
    }
    void storedState() {
        QFETCH(int, state);
        QFETCH(bool, maximized);
        WriteStore("State=" + QByteArray::number(state));
        auto window = NewWindow();
        // The flags are checked on a window that was never shown, so the state has to be set
        // during construction.
        QVERIFY(!window->windowState().testFlag(Qt::WindowMinimized));
        QCOMPARE(window->windowState().testFlag(Qt::WindowMaximized), maximized);
    }

    void loggedOutLayoutAndRememberedLogin_data() {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("remembered login") << true;
        QTest::newRow("none remembered: the e-mail box is empty") << false;
    }
    void loggedOutLayoutAndRememberedLogin() {
        QFETCH(bool, remembered);
        // Two accounts and two decoys: ".db" has no address before the extension and "notatki.txt"
        // has another extension, so only two entries may reach the list.
        for (const char *file : {"jan@zorvek.local.db", "ala@zorvek.local.db", ".db", "notatki.txt"})
            QVERIFY(QFile(_PATHDB + QLatin1String(file)).open(QIODevice::WriteOnly));
        // Both values are stored encoded, and the login page must show them decoded again.
        if (remembered)
            WriteStore("LastLogin=" + QamZakodujDane("jan@zorvek.local") +
                       "\nLastPass=" + QamZakodujDane("tajne"));
        auto window = NewWindow();
        auto *pc = Child<QTabWidget>(*window, "PC");
        QCOMPARE(pc->count(), 7);
        const QStringList titles{"Strona startowa", "Kontakty", "Projekty",     "Zadania",
                                 "Kalendarz",       "Notatki",  "Powiadomienia"};
        // All seven tabs exist from the start and are only hidden, so a page keeps its index
        // whether or not a user is logged in.
        for (int page = 0; page < pc->count(); ++page) {
            QCOMPARE(pc->tabText(page), titles[page]);
            QCOMPARE(pc->isTabVisible(page), page == 0);
        }
        auto *email = Child<QComboBox>(*window, "eEmail");
        QCOMPARE(email->count(), 2);
        // Listed alphabetically: the files were created with jan first, yet ala comes first here.
        QCOMPARE(email->itemText(0), QStringLiteral("ala@zorvek.local"));
        QCOMPARE(email->itemText(1), QStringLiteral("jan@zorvek.local"));
        QCOMPARE(email->currentText(), remembered ? QStringLiteral("jan@zorvek.local") : QString());
        QCOMPARE(Child<QLineEdit>(*window, "eHaslo")->text(),
                 remembered ? QStringLiteral("tajne") : QString());
        // This test stores no separate setting for the box, so its tick follows from the
        // remembered login alone.
        QCOMPARE(Child<QCheckBox>(*window, "cbAutoLogin")->isChecked(), remembered);
        QVERIFY(!Child<QAction>(*window, "acWyloguj")->isEnabled());

        // Logout brings the logged-out layout back and empties the password.
        OpenPage(*window, TfGlowny::pgNotatki);
        // A session made by hand, open on the notes page, gives Logout both a password to empty
        // and a page to remember.
        window->User.Email = QStringLiteral("jan@zorvek.local");
        window->User.Password = QStringLiteral("tajne");
        window->Logout();
        QCOMPARE(pc->currentIndex(), int(TfGlowny::pgStart));
        QVERIFY(!pc->isTabVisible(TfGlowny::pgNotatki));
        QVERIFY(Child<QLineEdit>(*window, "eHaslo")->text().isEmpty());
        // The ID "0" stands for nobody logged in.
        QCOMPARE(window->User.ID, QStringLiteral("0"));
        // The page open at logout is what gets stored, so it has to be saved before the switch to
        // the start page checked above.
        QCOMPARE(fSettings->GetInt(QStringLiteral("PageIndex")), int(TfGlowny::pgNotatki));
    }

    void keyboard() {
        auto window = NewWindow();
        ShowActive(*window);
        // The spies count signals, so the test does not depend on what the login or the new
        // contact goes on to do.
        QSignalSpy login(Child<QPushButton>(*window, "btnZaloguj"), &QPushButton::clicked);
        QSignalSpy addContact(Child<QAction>(*window, "acDodajKontakt"), &QAction::triggered);

        // Enter in the password box logs in.
        Child<QLineEdit>(*window, "eHaslo")->setFocus();
        Type(*window, Qt::Key_Return);
        QCOMPARE(login.size(), 1);
        // Insert on the login page does nothing; on the contacts page it adds a contact.
        Type(*window, Qt::Key_Insert);
        QCOMPARE(addContact.size(), 0);

        OpenPage(*window, TfGlowny::pgKontakty);
        // Takes the focus away from any control, so that Type sends the following keys to the
        // window itself.
        window->setFocus();
        Type(*window, Qt::Key_Insert);
        QCOMPARE(addContact.size(), 1);

        // Keypad digits and function keys leave the quick search closed; "k" opens it with "K".
        TQamListItems *list = window->PageList(TfGlowny::pgKontakty);
        QVERIFY(list);
        // None of these three keys may count as typed text, even though 5 and K alone are
        // printable.
        Type(*window, Qt::Key_5, Qt::KeypadModifier);
        Type(*window, Qt::Key_F5);
        Type(*window, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(!list->IsQuickSearchVisible());
        Type(*window, Qt::Key_K);
        QVERIFY(list->IsQuickSearchVisible());
        QCOMPARE(list->PanelSearchEdit()->text(), QStringLiteral("K"));
        // The focus must move to the search box, since the next Escape goes to whatever control
        // has it.
        QCOMPARE(QApplication::focusWidget(), list->PanelSearchEdit());

        // Escape closes the quick search, the next one hides the program to the tray.
        Type(*window, Qt::Key_Escape);
        QVERIFY(!list->IsQuickSearchVisible());
        QVERIFY(window->isVisible());
        // NewWindow reports a tray by default, so this Escape hides the window; without one it
        // would be minimised and still count as visible.
        Type(*window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // No key reaches a hidden page: the login page while logged in, the empty notifications page.
    void hiddenPagesUnreachable_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onTabBar"); // the key goes to the tab bar itself
        // Keys and modifiers travel through the int columns and are cast back to Qt's types when
        // pressed.
        const int ctrl = int(Qt::ControlModifier);
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        // Six keys in two states give twelve rows.
        for (const bool loggedIn : {true, false}) {
            const char *state = loggedIn ? "logged in" : "logged out";
            QTest::addRow("%s, Ctrl+Tab", state) << loggedIn << int(Qt::Key_Tab) << ctrl << false;
            // Qt reports Tab pressed together with Shift as Key_Backtab, so the row sends that key
            // along with the Shift modifier.
            QTest::addRow("%s, Ctrl+Shift+Tab", state)
                << loggedIn << int(Qt::Key_Backtab) << ctrlShift << false;
            QTest::addRow("%s, Ctrl+PgDown", state) << loggedIn << int(Qt::Key_PageDown) << ctrl << false;
            QTest::addRow("%s, Ctrl+PgUp", state) << loggedIn << int(Qt::Key_PageUp) << ctrl << false;
            QTest::addRow("%s, Right on the tabs", state) << loggedIn << int(Qt::Key_Right) << 0 << true;
            QTest::addRow("%s, Left on the tabs", state) << loggedIn << int(Qt::Key_Left) << 0 << true;
        }
    }
    void hiddenPagesUnreachable() {
        QFETCH(bool, loggedIn);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onTabBar);
        auto window = NewWindow();
        ShowActive(*window);
        auto *pc = Child<QTabWidget>(*window, "PC");
        if (loggedIn)
            ShowSessionPages(*window, false);
        // Logged out this holds just the start page; logged in it holds the five data pages.
        QList<int> visible;
        for (int page = 0; page < pc->count(); ++page)
            if (pc->isTabVisible(page))
                visible << page;
        QSet<int> reached{pc->currentIndex()};
        // With seven tabs this makes 14 presses, enough to go round the five visible pages more
        // than twice and to meet the wrap at either end.
        for (int press = 0; press < 2 * pc->count(); ++press) {
            if (onTabBar)
                QTest::keyClick(pc->tabBar(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            else
                Type(*window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY2(pc->isTabVisible(pc->currentIndex()), qPrintable(pc->tabText(pc->currentIndex())));
            reached << pc->currentIndex();
        }
        // The set starts with the current page and ignores repeats. Logged out the limit is one,
        // so no key may have moved the selection at all.
        QVERIFY(reached.size() <= visible.size());
        // Nor does a call: the page control turns back to a visible page.
        pc->setCurrentIndex(loggedIn ? TfGlowny::pgStart : TfGlowny::pgNotatki);
        // Setting a hidden index raises no error; the control has to move on by itself, and only
        // being on some visible page is required.
        QVERIFY(pc->isTabVisible(pc->currentIndex()));
        // The hidden login page's controls are off.
        QCOMPARE(Child<QPushButton>(*window, "btnZaloguj")->isEnabled(), !loggedIn);
    }

    // At the design size every visible tab shows whole, without scroll buttons, also after a switch.
    void tabsShowWhole_data() {
        QTest::addColumn<int>("state"); // 0 logged out, 1 logged in, 2 logged in with notifications
        QTest::newRow("logged out") << 0;
        QTest::newRow("logged in") << 1;
        QTest::newRow("logged in, notifications") << 2;
    }
    void tabsShowWhole() {
        QFETCH(int, state);
        auto window = NewWindow();
        // The checks below hold for this size; a store with another one would change what fits, so
        // the test writes none.
        QCOMPARE(window->size(), QSize(404, 531));
        ShowActive(*window);
        // Measured before the extra tabs appear. The right edge may not pass the screen's edge, or
        // the window's own starting edge if that already lies further right.
        const int right = std::max(window->frameGeometry().right(), Screen().right());
        if (state > 0)
            ShowSessionPages(*window, state == 2);
        // At the bottom right of the screen, where a first start puts it, a wider window grows leftwards.
        QTRY_VERIFY(window->frameGeometry().right() <= right);
        auto *pc = Child<QTabWidget>(*window, "PC");
        QTabBar *bar = pc->tabBar();
        // QTabBar keeps its scroll arrows as QToolButton children and shows them only when the
        // tabs do not fit, so they are checked for visibility and not for existence.
        for (QToolButton *arrow : bar->findChildren<QToolButton *>())
            QVERIFY(!arrow->isVisible());
        // Every visible tab is measured again with each page selected, because the selected tab
        // may be drawn wider. With notifications that makes 6 times 6 tab checks.
        for (int current = 0; current < pc->count(); ++current) {
            if (!pc->isTabVisible(current))
                continue;
            pc->setCurrentIndex(current);
            // Lets pending layout and resize events run, so that the rectangles below are the
            // current ones.
            QCoreApplication::processEvents();
            for (int page = 0; page < pc->count(); ++page) {
                if (!pc->isTabVisible(page))
                    continue;
                const QRect tab = bar->tabRect(page);
                QVERIFY2(bar->rect().contains(tab), qPrintable(pc->tabText(page)));
                // tabRect uses the bar's coordinates. The bar itself could reach past the window's
                // edge, so the rectangle is moved into the window's coordinates and checked a
                // second time.
                const QRect inWindow(bar->mapTo(window.get(), tab.topLeft()), tab.size());
                QVERIFY2(window->rect().contains(inWindow), qPrintable(pc->tabText(page)));
                // A tab narrower than its text would show it shortened, which the position checks
                // alone would not notice.
                QVERIFY(tab.width() >= bar->fontMetrics().horizontalAdvance(pc->tabText(page)));
            }
        }
    }

    // A skin change recolours the window's own labels, not those of list entries.
    void skinKeepsEntryColours() {
        auto window = NewWindow();
        TQamListItems *list = window->PageList(TfGlowny::pgKontakty);
        // Declared after the window, so it is destroyed first, while the list it was given still
        // exists.
        TQamListItem entry(list->Area(), list);
        // A child of the entry's panel, so Qt's parent deletes it and the test must not.
        auto *presence = new QLabel(QStringLiteral("online"), entry.Panel());
        QPalette palette;
        // A colour set on the label itself, as an entry does for its own states; a skin that
        // recoloured all labels would overwrite it.
        palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
        presence->setPalette(palette);
        window->SetSkin(true, QStringLiteral("Graphite (internal)"));
        QCOMPARE(presence->palette().color(QPalette::WindowText), QColor(255, 255, 0));
        // The counterpart: one of the window's own labels did change, so the entry's colour was
        // not kept merely because the skin had no effect.
        QCOMPARE(Child<QLabel>(*window, "lEmail")->palette().color(QPalette::WindowText),
                 window->SkinSectionColor(QStringLiteral("FONTCOLOR")));
    }

    void waitWindow() {
        auto window = NewWindow();
        window->OknoCzekaj(true);
        TfCzekac *wait = window->Czekac();
        QVERIFY(wait && wait->isVisible());
        QCOMPARE(wait->Title(), QStringLiteral("Proszę czekać..."));
        QCOMPARE(wait->size(), QSize(416, 66));
        window->OknoCzekaj(true, QStringLiteral("Synchronizacja..."));
        // A second call while the window is open only changes the title; making another would
        // leave the first one without an owner to close it.
        QCOMPARE(window->Czekac(), wait);
        QCOMPARE(wait->Title(), QStringLiteral("Synchronizacja..."));
        window->OknoCzekajInfo(QStringLiteral("kontakty"));
        QCOMPARE(wait->Info(), QStringLiteral("kontakty"));
        // The line of information adds 15 pixels to the 66 checked above.
        QCOMPARE(wait->height(), 81);
        // The worker keeps the bar moving.
        const int start = wait->Position();
        // The bar is not moved by the test, so the check waits, with the event loop running, until
        // the position differs.
        QTRY_VERIFY(wait->Position() != start);
        window->OknoCzekaj(false);
        // Czekac() gives null once the window is closed, so the pointer taken above must not be
        // used from here on.
        QVERIFY(!window->Czekac());
    }
};

// A plain QApplication is enough here; only the error handling tests need the program's own
// application class.
QTEST_MAIN(TestGlowny)
#include "tst_glowny.moc"
