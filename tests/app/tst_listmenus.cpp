// The popup menus of the main window's lists on the offscreen platform, against a recording peer:
// the stored order, filters and their ticks across a new window, the enabling of the edit and delete
// actions for the entry under the pointer, priorities and refreshing a list from the server.
#include "../server/RecordingPeer.h"
#include "ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The address also names the database file that MakeJanDatabase writes and the log-in in
// LoggedInWindow uses, so both must take it from here.
const QString Jan = QStringLiteral("jan@zorvek.local");

// Every check entry of the lists' menus.
const QStringList CheckEntries{"mnTylkoSwojeKontakty", "mnSortujStatus",    "mnSortujNazwa",
                               "mnSortujDataStart",    "mnSortujTermin",    "mnUkryjZrealizowane",
                               "mnUkryjAnulowane",     "mnUkryjZaplanowane"};
// Listed from the highest priority to the lowest. The tests tie the first entry to priority 2, the
// second to 1 and the last to -1.
const QStringList PriorityEntries{"mnPriorytetBardzoWysoki", "mnPriorytetWysoki", "mnPriorytetNormalny",
                                  "mnPriorytetNiski"};

// A request without a "cmd" part gives an empty string, so it still takes a place in a compared
// list of commands instead of vanishing from it.
QString CommandOf(const TRecordedRequest &request) {
    const TRecordedPart *cmd = request.Part("cmd");
    return cmd ? QString::fromUtf8(cmd->Body) : QString();
}

QString PartOf(const TRecordedRequest &request, const QByteArray &name) {
    const TRecordedPart *part = request.Part(name);
    return part ? QString::fromUtf8(part->Body) : QStringLiteral("<none>");
}

// The ids come in row order, so one comparison checks both which rows the filter left and how they
// were sorted.
QStringList VisibleIds(const TQamListItems &list) {
    QStringList ids;
    for (int i = 0; i < list.VisItems(); ++i)
        ids << list.Item(i)->fID;
    return ids;
}

} // namespace

// Each test slot takes its rows from the slot of the same name ending in _data, and init() builds
// new settings, a database and a peer before every row. A test then opens a window with
// LoggedInWindow(), acts on it through its named actions and menus, and compares the window's
// lists, the requests the peer recorded and the messages the prompt collected.
class TestListMenus : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, while fRoot is replaced for every data row. The
    // environment variables set in initTestCase() point into it.
    QTemporaryDir fHome;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    std::unique_ptr<TRecordingPeer> fPeer;
    TScriptedPrompt fPrompt;
    // Counts the init() calls and is never reset, so the settings files are named s1.conf, s2.conf
    // and so on, and no two rows share a file name.
    int fStore = 0;

    // A window logged in as Jan (id 4) against the peer, on its cached database.
    std::unique_ptr<TfGlowny> LoggedInWindow() {
        // The port is known only once the peer listens, so init() must have run. The address goes
        // into the settings before the window that is given them is created.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"),
                                     QStringLiteral("http://127.0.0.1:%1").arg(fPeer->Port()));
        TGlownyOptions options;
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        // Both timers are stopped because the tests compare exact numbers of requests and
        // messages, which timed work could change. PingTimer is stopped only after LogIn, so that
        // a start made while logging in is undone too.
        window->SystemTimer->stop();
        window->resize(400, 600);
        // The id 4 has to agree with the rest of the data: the zv_users row, the owner of contacts
        // 1 and 3, the "idu=4" filter expected later and the ResultValue in the peer's answer.
        window->LogIn(Jan, QStringLiteral("tajne"), QStringLiteral("Jan"), QStringLiteral("4"));
        window->PingTimer->stop();
        return window;
    }

    template <class T>
    static T *Child(QWidget &window, const QString &name) {
        // Searches the whole tree of children by object name and gives null when nothing of that
        // type has the name.
        return window.findChild<T *>(name);
    }
    // A misspelt entry name ends the whole run with the name in the output. QVERIFY is no use
    // here, since on failure it returns without a value and this function has to return a pointer.
    static QAction *Entry(QWidget &window, const QString &name) {
        QAction *entry = Child<QAction>(window, name);
        if (!entry)
            qFatal("no entry %s", qPrintable(name));
        return entry;
    }
    // The result follows the order of the names passed in, not the order in which entries were
    // chosen. Expected lists must therefore be written in the order of CheckEntries or
    // PriorityEntries.
    static QStringList Ticked(QWidget &window, const QStringList &names) {
        QStringList ticked;
        for (const QString &name : names)
            if (Entry(window, name)->isChecked())
                ticked << name;
        return ticked;
    }
    // Opens a list's menu with the pointer on the row (or, for -1, on empty space).
    static void OpenMenu(TfGlowny &window, int page, const char *menu, int row) {
        // The page is made current first, then the pointer is imitated by calling the list's own
        // handlers. The row counts from 0 in the displayed order and must be below VisItems().
        Child<QTabWidget>(window, "PC")->setCurrentIndex(page);
        TQamListItems *list = window.PageList(page);
        if (row >= 0)
            list->Item(row)->sPanelMouseEnter();
        else
            list->sonTimer(); // the pointer left every row
        // Emitting the signal runs what the window does just before the menu shows, without
        // popping it up. A real popup would wait for the user.
        emit Child<QMenu>(window, QLatin1String(menu))->aboutToShow();
    }

    // Needs _PATHDB to be set and its folder to exist. The database object is local, so it is gone
    // before a test opens its window on the same file.
    void MakeJanDatabase() {
        TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(), _PATHDB + Jan + ".db");
        // Projects 1, 3 and 5 share priority 0 but differ in status, name and dates, so the second
        // sort key shows in their order. Project 4 (priority 2) stays first and project 2
        // (priority -1) last under every sort. The text is read as UTF-8 because the note holds
        // Polish letters.
        for (const char *sql : {
                 "CREATE TABLE zv_users (id INTEGER, pemail TEXT, pname TEXT)",
                 "INSERT INTO zv_users VALUES (4, 'jan@zorvek.local', 'Jan')",
                 "CREATE TABLE zv_subkonta (idu INTEGER, pemail TEXT)",
                 "CREATE TABLE zv_radio (id INTEGER, nazwa TEXT)",
                 "CREATE TABLE zv_projekty (id INTEGER, pnazwa TEXT, popis TEXT, pstatus INTEGER, ppriorytet "
                 "INTEGER, aktywny INTEGER, pdata_start DATE, pdata_termin DATE, ppostep INTEGER, id_zadania "
                 "INTEGER)",
                 "INSERT INTO zv_projekty VALUES (1, 'Biuro', '', 4, 0, 0, '2013-01-05', '2013-03-01', 100, "
                 "0),"
                 " (2, 'Apteka', '', 1, -1, 0, '2013-02-01', '2013-09-01', 20, 0),"
                 " (3, 'Cukiernia', '', 0, 0, 0, '2013-03-01', '2013-06-01', '', 0),"
                 " (4, 'Dworzec', '', 5, 2, 0, '2012-12-01', '2013-04-01', '', 0),"
                 " (5, 'Ekspres', 'x', 1, 0, 0, '2013-04-01', '2013-05-01', 50, 0)",
                 "CREATE TABLE zv_kontakty (id INTEGER, pfirma TEXT, pnazwisko TEXT, pimie TEXT, ptelefon1 "
                 "TEXT, pemail TEXT, idu INTEGER)",
                 "INSERT INTO zv_kontakty VALUES (1, 'Alfa', '', '', '', '', 4), (2, 'Beta', '', '', '', '', "
                 "1),"
                 " (3, 'Gamma', '', '', '', '', 4)",
                 "CREATE TABLE zv_zadania (id INTEGER, id_projekt INTEGER, pnazwa TEXT, popis TEXT, pstatus "
                 "INTEGER, pdata_termin DATE, ppostep INTEGER, id_projekt_rel INTEGER)",
                 "CREATE TABLE zv_kalendarz (id INTEGER, idu INTEGER, typ INTEGER, pstan INTEGER, pdata "
                 "TEXT, "
                 "pnazwa TEXT, popis TEXT)",
                 "CREATE TABLE zv_notatki (id INTEGER, pnazwa TEXT, ptresc TEXT)",
                 "INSERT INTO zv_notatki VALUES (1, 'Notatka', 'treść')",
                 "CREATE TABLE zv_powiadomienia (id INTEGER, pnazwa TEXT, popis TEXT, add_time INTEGER)",
             })
            db.ExecSQL(QString::fromUtf8(sql));
    }

private slots:
    void initTestCase() {
        QVERIFY(fHome.isValid());
        // The variables have to be set before the first window or settings object looks them up.
        // TMPDIR also moves the directories that init() creates later into fHome, which was itself
        // created before the change.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const QString folder = fHome.filePath(QLatin1String(name));
            QVERIFY(QDir().mkpath(folder));
            qputenv(name, folder.toLocal8Bit());
        }
    }

    // Runs before every data row, not just once for each test function, so nothing stored by one
    // row reaches the next.
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(fRoot->isValid());
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        // The trailing slash matters, because the database path is made by plain joining of
        // _PATHDB, the address and ".db".
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // A new prompt starts with no messages, so the tests can compare Messages.size() with an
        // absolute number.
        fPrompt = TScriptedPrompt();
        fPeer = std::make_unique<TRecordingPeer>();
        QVERIFY(fPeer->Listen());
        // The peer gives this answer to every request until a test replaces Body. It carries Jan's
        // name and id, to match the arguments of LogIn.
        fPeer->Body = "<root><Result>10</Result><Results>Jan</Results><ResultValue>4</ResultValue></root>";
        MakeJanDatabase();
    }

    void storedAcrossWindows_data() {
        QTest::addColumn<QStringList>("chosen"); // entries chosen in the first window, in order
        QTest::addColumn<QString>("orderBy");
        QTest::addColumn<QString>("projectsWhere");
        QTest::addColumn<QString>("contactsWhere");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("projects");
        QTest::addColumn<QStringList>("contacts");

        // The base condition ends in a space and each filter adds its own leading one, hence the
        // two spaces in "(1=1)  AND (pstatus<>4)". The test compares the text exactly.
        const QString all = QStringLiteral("(1=1) ");
        const QStringList allContacts{"1", "2", "3"};
        // Project 4 leads with priority 2. Projects 1, 5 and 3 have priority 0 and statuses 4, 1
        // and 0, and project 2 closes with -1. This default order ticks no sort entry.
        QTest::newRow("nothing stored: priority, then status")
            << QStringList{} << "ppriorytet DESC, pstatus DESC" << all << all << QStringList{}
            << QStringList{"4", "1", "5", "3", "2"} << allContacts;
        // Priority stays the first key; within priority 0 the names run Biuro, Cukiernia, Ekspres,
        // which gives 1, 3, 5.
        QTest::newRow("by name") << QStringList{"mnSortujNazwa"} << "ppriorytet DESC, pnazwa" << all << all
                                 << QStringList{"mnSortujNazwa"} << QStringList{"4", "1", "3", "5", "2"}
                                 << allContacts;
        // The sort entries exclude each other, so the later choice replaces the deadline and
        // leaves a single tick. Newest start first puts April (5) before March (3) and January
        // (1).
        QTest::newRow("by deadline, then by start")
            << QStringList{"mnSortujTermin", "mnSortujDataStart"} << "ppriorytet DESC, pdata_start DESC"
            << all << all << QStringList{"mnSortujDataStart"} << QStringList{"4", "5", "3", "1", "2"}
            << allContacts;
        // The filters add up: status 4 takes out project 1 and status 0 takes out project 3,
        // leaving 4, 5 and 2.
        QTest::newRow("completed and planned hidden")
            << QStringList{"mnUkryjZrealizowane", "mnUkryjZaplanowane"} << "ppriorytet DESC, pstatus DESC"
            << "(1=1)  AND (pstatus<>4) AND (pstatus<>0)" << all
            << QStringList{"mnUkryjZrealizowane", "mnUkryjZaplanowane"} << QStringList{"4", "5", "2"}
            << allContacts;
        // Choosing the same entry twice must leave no trace, neither a tick nor a leftover
        // condition.
        QTest::newRow("cancelled hidden and shown again")
            << QStringList{"mnUkryjAnulowane", "mnUkryjAnulowane"} << "ppriorytet DESC, pstatus DESC" << all
            << all << QStringList{} << QStringList{"4", "1", "5", "3", "2"} << allContacts;
        QTest::newRow("own contacts only")
            << QStringList{"mnTylkoSwojeKontakty"} << "ppriorytet DESC, pstatus DESC" << all
            << "(1=1)  AND (idu=4)" << QStringList{"mnTylkoSwojeKontakty"}
            << QStringList{"4", "1", "5", "3", "2"} << QStringList{"1", "3"};
        // The entries are chosen in another order than the ticks are listed in, as Ticked()
        // reports them by CheckEntries. Choosing the status sort explicitly also adds the deadline
        // as a third key, which the default order lacks. Project 4 has status 5 and is hidden.
        QTest::newRow("each setting on its own")
            << QStringList{"mnUkryjAnulowane", "mnTylkoSwojeKontakty", "mnSortujStatus"}
            << "ppriorytet DESC, pstatus DESC, pdata_termin"
            << "(1=1)  AND (pstatus<>5)"
            << "(1=1)  AND (idu=4)"
            << QStringList{"mnTylkoSwojeKontakty", "mnSortujStatus", "mnUkryjAnulowane"}
            << QStringList{"1", "5", "3", "2"} << QStringList{"1", "3"};
    }
    void storedAcrossWindows() {
        QFETCH(QStringList, chosen);
        QFETCH(QString, orderBy);
        QFETCH(QString, projectsWhere);
        QFETCH(QString, contactsWhere);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, projects);
        QFETCH(QStringList, contacts);
        {
            // The first window is logged out and destroyed at the end of this block. The second
            // one shares only the settings and the database with it, so whatever it shows must
            // have been stored.
            auto first = LoggedInWindow();
            QCOMPARE(Ticked(*first, CheckEntries), QStringList{});
            // trigger() acts like a click: it flips the tick of a checkable entry and runs its
            // handler.
            for (const QString &name : std::as_const(chosen))
                Entry(*first, name)->trigger();
            first->Logout();
        }
        auto window = LoggedInWindow();
        TQamListItems *projectList = window->PageList(TfGlowny::pgProjekty);
        TQamListItems *contactList = window->PageList(TfGlowny::pgKontakty);
        QCOMPARE(projectList->fOrderBy, orderBy);
        QCOMPARE(projectList->fWhere, projectsWhere);
        QCOMPARE(contactList->fWhere, contactsWhere);
        QCOMPARE(Ticked(*window, CheckEntries), ticked);
        QCOMPARE(VisibleIds(*projectList), projects);
        QCOMPARE(VisibleIds(*contactList), contacts);
        // Covers both windows, since the prompt is not reset between them.
        QCOMPARE(fPrompt.Messages.size(), 0);
    }

    void menuOverEntry_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("row");              // -1: empty space
        QTest::addColumn<QStringList>("switched"); // entries enabled exactly when over an entry
        QTest::addColumn<QString>("priority");     // the priority entry ticked afterwards

        // Sending a message needs a contact to send it to, so that entry is switched together with
        // edit and delete.
        const QStringList contacts{"acEdytujKontakt", "acUsunKontakt", "mnWyslijWiadomosc"};
        const QStringList projects{"acEdytujProjekt", "acUsunProjekt"};
        // Projects by priority, then status: Dworzec (2), Biuro (0), Ekspres (0), Cukiernia (0), Apteka (-1).
        QTest::newRow("contact") << int(TfGlowny::pgKontakty) << "popupKontakty" << 1 << contacts << "";
        QTest::newRow("contacts, empty space")
            << int(TfGlowny::pgKontakty) << "popupKontakty" << -1 << contacts << "";
        // Row 4 is the last one, Apteka, the only project with a negative priority.
        QTest::newRow("project of priority -1")
            << int(TfGlowny::pgProjekty) << "popupProjekty" << 4 << projects << "mnPriorytetNiski";
        QTest::newRow("project of priority 2")
            << int(TfGlowny::pgProjekty) << "popupProjekty" << 0 << projects << "mnPriorytetBardzoWysoki";
        // The expected tick comes from the opening over row 4 that the test makes first; opening
        // over empty space must not clear it.
        QTest::newRow("projects, empty space: ticks stay")
            << int(TfGlowny::pgProjekty) << "popupProjekty" << -1 << projects << "mnPriorytetNiski";
        QTest::newRow("note") << int(TfGlowny::pgNotatki) << "popupNotatki" << 0
                              << QStringList{"acEdytujNotatke", "acUsunNotatke"} << "";
        // The tables of tasks and reminders are created without rows, so -1 is the only position
        // these two pages can be tested with.
        QTest::newRow("tasks, empty") << int(TfGlowny::pgZadania) << "popupZadania" << -1
                                      << QStringList{"acEdytujZadanie", "acUsunZadanie"} << "";
        QTest::newRow("reminders, empty")
            << int(TfGlowny::pgKalendarz) << "popupKalendarz" << -1
            << QStringList{"acEdytujPrzypomnienie", "acUsunPrzypomnienie"} << "";
    }
    void menuOverEntry() {
        QFETCH(int, page);
        QFETCH(QString, menu);
        QFETCH(int, row);
        QFETCH(QStringList, switched);
        QFETCH(QString, priority);
        auto window = LoggedInWindow();
        // The ticks of an earlier opening over a project of priority -1.
        OpenMenu(*window, TfGlowny::pgProjekty, "popupProjekty", 4);
        // Every entry starts the other way round, so that each one is seen to be set.
        for (const QString &name : std::as_const(switched))
            Entry(*window, name)->setEnabled(row < 0);

        // The Latin-1 copy of the name is a temporary that lives until the call returns, which is
        // long enough for the pointer OpenMenu receives.
        OpenMenu(*window, page, menu.toLatin1(), row);
        TQamListItems *list = window->PageList(page);
        // The window remembers the entry under the pointer when the menu opens, and null over
        // empty space, so that a leftover from the earlier opening over row 4 would be noticed.
        QCOMPARE(window->popupOnItem, row >= 0 ? list->Item(row) : nullptr);
        // The selection must be locked while the menu is up, over empty space as well.
        QVERIFY(list->IsSelectLocked());
        for (const QString &name : std::as_const(switched))
            QVERIFY2(Entry(*window, name)->isEnabled() == (row >= 0), qPrintable(name));
        // An empty name stands for a page without priorities, where the ticks are not looked at.
        if (!priority.isEmpty())
            QCOMPARE(Ticked(*window, PriorityEntries), QStringList{priority});
        // The menus of the lists are the host's, on the area and on every entry.
        QCOMPARE(list->PopupMenu(), Child<QMenu>(*window, menu));
        // Item(0) exists only when the list has rows, which the empty task and reminder pages do
        // not.
        if (list->VisItems() > 0)
            QCOMPARE(list->Item(0)->Panel()->PopupMenu(), Child<QMenu>(*window, menu));
    }

    void setPriority_data() {
        QTest::addColumn<int>("row"); // -1: empty space
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("sent");     // rowid and ppriorytet, or none
        QTest::addColumn<QStringList>("commands"); // every command sent
        QTest::addColumn<int>("messages");

        const QByteArray accepted = "<root><Result>10</Result></root>";
        // Row 4 is project 2, and the "high" entry sends priority 1, hence "2" and "1". In the
        // refused cases row 2 is project 5.
        QTest::newRow("on a project")
            << 4 << accepted << QStringList{"2", "1"} << QStringList{"addproject"} << 0;
        QTest::newRow("over empty space") << -1 << accepted << QStringList{} << QStringList{} << 0;
        QTest::newRow("refused") << 2 << QByteArray("<root><Result>-301</Result></root>")
                                 << QStringList{"5", "1"} << QStringList{"addproject"} << 1;
        // No right: the database is refreshed once, and its own refusal is only shown.
        QTest::newRow("no right") << 2 << QByteArray("<root><Result>-300</Result></root>")
                                  << QStringList{"5", "1"} << QStringList{"addproject", "getalldata"} << 2;
    }
    // The database is changed behind the list's back, giving project 2 priority 1. The expected
    // order 4, 2, 1, 5, 3 therefore appears only if the list was read again. Project 5 keeping its
    // place among those of priority 0 also shows that a refused change is not applied locally.
    void setPriority() {
        QFETCH(int, row);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, commands);
        QFETCH(int, messages);
        auto window = LoggedInWindow();
        // The menu is opened before the database is changed, so the row numbers refer to the
        // original order and the chosen project is already fixed.
        OpenMenu(*window, TfGlowny::pgProjekty, "popupProjekty", row);
        // A changed row that the re-sorted list shows (the server's answer would bring it).
        window->QamDB->ExecSQL(QStringLiteral("UPDATE zv_projekty SET ppriorytet=1 WHERE id=2"));
        // Replaced only after the log-in. The same answer serves every later request, which is why
        // in the "no right" case the refresh is refused as well and a second message appears.
        fPeer->Body = answer;
        // Requests made while logging in lie below this index and are left out of the comparison.
        const qsizetype before = fPeer->Requests.size();
        Entry(*window, "mnPriorytetWysoki")->trigger();

        QStringList sentCommands;
        for (qsizetype i = before; i < fPeer->Requests.size(); ++i)
            sentCommands << CommandOf(fPeer->Requests[i]);
        QCOMPARE(sentCommands, commands);
        // With nothing sent there is no request at this index to read.
        if (!sent.isEmpty()) {
            QCOMPARE(PartOf(fPeer->Requests[before], "rowid"), sent[0]);
            QCOMPARE(PartOf(fPeer->Requests[before], "ppriorytet"), sent[1]);
        }
        QCOMPARE(fPrompt.Messages.size(), messages);
        // Re-sorted in every case.
        QCOMPARE(VisibleIds(*window->PageList(TfGlowny::pgProjekty)), QStringList({"4", "2", "1", "5", "3"}));
    }

    void refreshFromServer_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert"); // a row the answer brings, written here by the test

        QTest::newRow("contacts") << int(TfGlowny::pgKontakty) << "mnOdswiezKontakty"
                                  << "zv_kontakty"
                                  << "INSERT INTO zv_kontakty VALUES (9, 'Zeta', '', '', '', '', 1)";
        QTest::newRow("projects") << int(TfGlowny::pgProjekty) << "mnOdswiezProjekty"
                                  << "zv_projekty"
                                  << "INSERT INTO zv_projekty VALUES (9, 'F', '', 1, 0, 0, '', '', '', 0)";
        QTest::newRow("tasks") << int(TfGlowny::pgZadania) << "mnOdswiezZadania"
                               << "zv_zadania"
                               << "INSERT INTO zv_zadania VALUES (9, 0, 'Zadanie', '', 0, '', '', 0)";
        // The date is worked out when the test runs, so the reminder falls on the current day
        // whenever that is. It belongs to user 4, the one logged in.
        QTest::newRow("reminders") << int(TfGlowny::pgKalendarz) << "mnOdswiezKalendarz"
                                   << "zv_kalendarz"
                                   << "INSERT INTO zv_kalendarz VALUES (9, 4, 3, 1, '" +
                                          QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                          " 12:00:00', 'R', '')";
        QTest::newRow("notes") << int(TfGlowny::pgNotatki) << "mnOdswiezNotatki"
                               << "zv_notatki"
                               << "INSERT INTO zv_notatki VALUES (9, 'Druga', '')";
    }
    // The peer's answer holds no table rows, so the test writes the new row itself. One more
    // visible row then shows that the list was read again after the request.
    void refreshFromServer() {
        QFETCH(int, page);
        QFETCH(QString, entry);
        QFETCH(QString, table);
        QFETCH(QString, insert);
        auto window = LoggedInWindow();
        TQamListItems *list = window->PageList(page);
        // Taken before the insert, because the pages start with different numbers of rows: three
        // contacts but no tasks, for example.
        const int shown = list->VisItems();
        window->QamDB->ExecSQL(insert);
        const qsizetype before = fPeer->Requests.size();
        Entry(*window, entry)->trigger();
        // Checking the count first guarantees that the request read in the next lines exists.
        QCOMPARE(fPeer->Requests.size(), before + 1);
        QCOMPARE(CommandOf(fPeer->Requests[before]), QStringLiteral("gettable"));
        QCOMPARE(PartOf(fPeer->Requests[before], "table"), table);
        QCOMPARE(list->VisItems(), shown + 1);
        // Only the refresh entries refresh: any other sender does nothing.
        window->OdswiezTabele(Entry(*window, "mnSortujNazwa"));
        // A null sender must be tolerated and, like the sort entry before it, send nothing.
        window->OdswiezTabele(nullptr);
        QCOMPARE(fPeer->Requests.size(), before + 1);
    }
};

QTEST_MAIN(TestListMenus)
#include "tst_listmenus.moc"
