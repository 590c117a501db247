// The project, task and participant editors in the main window on the offscreen platform, against
// the real companion server with two users of the demo account: a project with a principal picked
// from the contacts, its participants and tasks, ticking a task and the project's progress; a task
// commissioned to the second user, who accepts and works in the linked project while the first sees
// the contractor's tasks; unlinking the principal; a save into a project deleted meanwhile.
#include "../app/DemoServer.h"
#include "../app/Screenshot.h"
#include "../app/ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "search/SearchModel.h"
#include "search/mSzukaj.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mProjekt.h"
#include "ui/editors/mUczestnik.h"
#include "ui/editors/mZadanie.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_mProjekt.h"
#include "ui_mUczestnik.h"
#include "ui_mZadanie.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Two users of the demo account. LogIn signs both in with the same password; AnnaEmail is also
// typed into a task as the contractor's address, so the invitation reaches the user who logs in
// next.
const QString DemoEmail = QStringLiteral("demo@zorvek.local");
const QString AnnaEmail = QStringLiteral("anna.nowak@zorvek.local");

// Runs fill on the modal window of type T that opens next, then closes it if it is still open. The
// window is polled for with a bounded wait: an editor may load its record (waiting for the server)
// before it shows.
template <class T>
void OnModal(std::function<void(T *)> fill, int triesLeft = 1000) {
    // Call this before the code that opens the window: that call blocks in the modal window's own
    // event loop, and the timer fires inside it. OnModal has returned by then, which is why fill
    // and triesLeft are captured by value.
    QTimer::singleShot(10, qApp, [fill, triesLeft] {
        // The cast gives null both when no modal window is open and when the one in front has
        // another type, so a different dialog only prolongs the wait.
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal) {
            // With the default of 1000 there are at most 1001 looks about 10 ms apart, so roughly
            // ten seconds before the warning. Each retry arms a fresh single shot, so at most one
            // is pending per expected window.
            if (triesLeft > 0)
                OnModal<T>(fill, triesLeft - 1);
            else
                qWarning("the expected modal window did not open");
            return;
        }
        // A failing QVERIFY or QCOMPARE inside fill returns from fill alone, and control comes
        // back here. If fill saved and the window closed itself, the visibility test below keeps
        // reject() from being called on top of that.
        fill(modal);
        if (modal->isVisible())
            modal->reject(); // also after a failed check, so that the opener goes on
    });
}

// Picks the contact of id in the search window that opens next.
void PickNext(const QString &id) {
    OnModal<TfSzukaj>([id](TfSzukaj *picker) {
        QAbstractItemModel *model = picker->Grid().model();
        // rowCount() covers just the rows fetched so far, so without this loop a contact on a
        // later page would be missed.
        while (model->canFetchMore({}))
            model->fetchMore({}); // the rows come page by page
        for (int row = 0; row < model->rowCount(); ++row)
            if (picker->Model().StoredCell(row, 0) == id) { // the grid's column 0 is the row indicator
                // The same row number serves the stored data and the grid. Column 1 is made
                // current because column 0 holds no data of the contact; the row must be chosen
                // before VTSDblClick, which takes the place of the user's double click.
                picker->Grid().setCurrentIndex(model->index(row, 1));
                picker->Grid().selectRow(row);
                picker->VTSDblClick();
                return;
            }
        // Reached when no row has the id. The macro records the failure and leaves the lambda;
        // OnModal then rejects the picker, so the waiting btnSzukajClick can return.
        QFAIL("contact not in the picker");
    });
}

// Saves a new task through the task editor that opens next.
void AddTaskNext(const QString &name) {
    // Arms one window only, so it is repeated before each btnDodajZadanieClick. Just the name is
    // filled in; the other fields keep what the editor loaded for a new task.
    OnModal<TfZadanie>([name](TfZadanie *task) {
        task->Form()->pnazwa->setText(name);
        task->btnOKClick(task->Form()->btnOK);
    });
}

// The names come in display order and cover visible entries only, so comparing the result checks
// the sequence and the filtering as well as the content.
QStringList ShownNames(const TQamListItems &list) {
    QStringList names;
    for (int i = 0; i < list.VisItems(); ++i)
        names << list.Item(i)->FindAs<QLabel>(QStringLiteral("pnazwa"))->text();
    return names;
}

// The first visible entry whose label equals name exactly, or null if there is none. Callers use
// the result at once, so the name has to be one the list surely shows.
TQamListItem *EntryNamed(const TQamListItems &list, const QString &name) {
    for (int i = 0; i < list.VisItems(); ++i)
        if (list.Item(i)->FindAs<QLabel>(QStringLiteral("pnazwa"))->text() == name)
            return list.Item(i);
    return nullptr;
}

} // namespace

// The server lives for the whole run while each test gets a new local folder, settings and window,
// so records of earlier tests stay on the server and tests work with the ids they were given. A
// typical test creates records with Command, arms OnModal, calls the opener, and then compares the
// widgets and, through Local, the cached tables.
class TestProjectEditors : public QObject {
    Q_OBJECT

private:
    // Declared before the server that is started in it: members are destroyed in reverse order, so
    // the server goes before its folder.
    QTemporaryDir fHome;
    TDemoServer fServer; // started once for the run
    // The folder of one test: settings file, password key file and local database. It has to
    // outlive the window that works in it, hence cleanup() resets the window before init()
    // replaces the folder.
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    // Declared last so that it is destroyed first, ahead of the prompt and settings it was
    // constructed with. LogIn replaces it, after which editor pointers obtained from the former
    // window must not be used.
    std::unique_ptr<TfGlowny> fWindow;
    // Raised before use, so the settings files are named s1.conf, s2.conf and so on, a different
    // name for each test.
    int fStore = 0;

    // A main window of its own for email, logged in, with its timers stopped.
    void LogIn(std::unique_ptr<TfGlowny> &window, TQamSettings &settings, const QString &email) {
        // The old window must be gone before the next one opens the same local folder. Assigning
        // the make_unique result alone would construct the new window first and destroy the old
        // one afterwards.
        window.reset();
        // The address has to be in the settings before btnZalogujClick contacts the server.
        settings.SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        TGlownyOptions options;
        // Links the window wants to open go nowhere, so a test starts no browser.
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        window = std::make_unique<TfGlowny>(fPrompt, settings, options);
        window->SystemTimer->stop();
        window->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(email);
        window->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        window->btnZalogujClick();
        QVERIFY(window->User.IsLoggedIn());
        // From here on a test calls acWyslijPingExecute itself, and so decides at which step the
        // other user's changes arrive in the local tables.
        window->PingTimer->stop();
        // Messages shown during login are dropped, so that a later check for an empty list or for
        // a certain text concerns the test's own steps.
        fPrompt.Messages.clear();
    }
    void LogIn(const QString &email) { LogIn(fWindow, *fSettings, email); }

    // Reads the window's local cache, not the server, so a change made elsewhere shows only after
    // a ping. The tests take "-" to mean that no record was found.
    static QString Local(TfGlowny &window, const QString &sql) {
        return window.QamDB->GetValue(sql, QStringLiteral("-"));
    }
    QString Local(const QString &sql) { return Local(*fWindow, sql); }

    // A command on behalf of the main window; its result value, or "" when it did not answer 10.
    QString Command(const QString &command, QStringList params) {
        // params is taken by value because SendCommand wants a pointer to a list. For the add
        // commands the value is the new record's id; an empty result means failure, which callers
        // check with isEmpty().
        QString value;
        return fWindow->SendCommand(nullptr, command, &params, value) == 10 ? value : QString();
    }

    // The project editor the main window opened for id.
    static TfProjekt *OpenProject(TfGlowny &window, const QString &id) {
        // The project window is not modal: the opener returns while it stays open, so no OnModal
        // is needed. It is found among the main window's children by id and visibility, since
        // several may exist. A new project is looked up as "0", the id it carries until its first
        // save; null means no such window is showing.
        window.DodajEdytujProjekt(id);
        for (TfProjekt *project : window.findChildren<TfProjekt *>())
            if (project->ID == id && project->isVisible())
                return project;
        return nullptr;
    }
    TfProjekt *OpenProject(const QString &id) { return OpenProject(*fWindow, id); }

    // A command's result code.
    int Code(const QString &command, QStringList params) {
        // For commands where the outcome matters and not the value: the code is returned as it
        // came, 10 for success, and the value is dropped.
        QString value;
        return fWindow->SendCommand(nullptr, command, &params, value);
    }

    // Looks at message bodies only, not titles, and at everything gathered since the list was last
    // cleared. Clear it first when the text must come from one particular step.
    bool MessageContains(const QString &text) const {
        for (const TScriptedPrompt::TMessage &message : fPrompt.Messages)
            if (message.Body.contains(text))
                return true;
        return false;
    }

private slots:
    // Runs once before all tests. If the server does not start, its output becomes the failure
    // message.
    void initTestCase() { QVERIFY2(fServer.Start(fHome), fServer.Output.constData()); }

    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        // The global database path must be set and the folder created before LogIn constructs the
        // main window.
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // A fresh prompt also discards scripted answers and recorded questions left by the test
        // before, which LogIn alone would not do.
        fPrompt = TScriptedPrompt();
        LogIn(DemoEmail);
    }

    void cleanup() { fWindow.reset(); }

    void projectWithPrincipalParticipantsAndTasks() {
        // rowid=0 asks the server for a new record; the value that comes back is the contact's id,
        // used below to pick it and to check the link.
        const QString contact = Command(QStringLiteral("addcontact"),
                                        {QStringLiteral("pfirma=Zakład Stolarski „Dąb”"), QStringLiteral("pimie=Jerzy"),
                                         QStringLiteral("pnazwisko=Żak"), QStringLiteral("pemail=jerzy@dab.pl"),
                                         QStringLiteral("ptelefon1=+48 601 200 300"), QStringLiteral("rowid=0")});
        QVERIFY(!contact.isEmpty());
        TfProjekt *project = OpenProject(QStringLiteral("0"));
        QVERIFY(project);
        QCOMPARE(project->windowTitle(), QStringLiteral("Zarządzanie projektem"));
        Ui::TfProjekt *form = project->Form();
        form->pnazwa->setText(QStringLiteral("Meble do biura w Łodzi"));

        // Armed first, because btnSzukajClick stays in the picker until a contact is chosen.
        // Afterwards the contact's data stand in the project's own x fields and the button's
        // caption offers to remove the link.
        PickNext(contact);
        project->btnSzukajClick();
        QCOMPARE(project->IDF, contact);
        QCOMPARE(form->xfirma->text(), QStringLiteral("Zakład Stolarski „Dąb”"));
        QCOMPARE(form->xemail->text(), QStringLiteral("jerzy@dab.pl"));
        QCOMPARE(form->xtelefon1->text(), QStringLiteral("+48 601 200 300"));
        QCOMPARE(form->btnSzukaj->text(), QStringLiteral("Usuń powiązanie"));

        // Adding a participant saves the new project first.
        OnModal<TfUczestnik>([](TfUczestnik *participant) {
            Ui::TfUczestnik *p = participant->Form();
            QVERIFY(!p->btnWyslijZaproszenie->isEnabled());
            p->pnazwa->setText(QStringLiteral("Zofia Wiśniewska"));
            p->pemail->setText(QStringLiteral("zofia@dab.pl"));
            p->ptyp->SelectId(QStringLiteral("1"));
            p->pstanowisko->setEditText(QStringLiteral("kierownik montażu")); // not a suggestion
            participant->btnOKClick(p->btnOK);
        });
        project->btnDodajUczestnikaClick();
        QVERIFY(project->ID != QLatin1String("0"));
        QCOMPARE(project->isVisible(), true);
        // OK has not been clicked yet: the link to the contact went out with the save that adding
        // the participant caused.
        QCOMPARE(Local("SELECT xid FROM zv_projekty WHERE id=" + project->ID), contact);
        QCOMPARE(ShownNames(*project->ListaUczestnikow), QStringList{QStringLiteral("Zofia Wiśniewska")});
        const TQamListItem *participant = project->ListaUczestnikow->Item(0);
        const auto *role = participant->FindAs<QLabel>(QStringLiteral("stanowisko"));
        // The label joins the name of the chosen type, id 1 here, with the typed position, so a
        // free text absent from the suggestions must come through as well.
        QCOMPARE(role->text(), QStringLiteral("(koordynator - kierownik montażu)"));
        QVERIFY2(role->width() >= role->sizeHint().width(), "the role is cut"); // longer than the 180
        QVERIFY(participant->Find(QStringLiteral("ramka"))->isHidden()); // defined by this user

        AddTaskNext(QStringLiteral("Pomiar pomieszczeń"));
        project->btnDodajZadanieClick();
        AddTaskNext(QStringLiteral("Montaż szaf"));
        project->btnDodajZadanieClick();
        // The task added second is expected first, so this comparison also fixes the order of the
        // list.
        QCOMPARE(ShownNames(*project->ListaZadan),
                 (QStringList{QStringLiteral("Montaż szaf"), QStringLiteral("Pomiar pomieszczeń")}));

        // Ticking a task completes it on the server; the project's bar is the tasks' mean and
        // cannot be dragged while tasks drive it.
        TQamListItem *task = EntryNamed(*project->ListaZadan, QStringLiteral("Pomiar pomieszczeń"));
        // The id is copied before the tick, so the later queries do not depend on the entry still
        // existing.
        const QString taskId = task->fID;
        task->FindAs<QCheckBox>(QStringLiteral("pstan"))->click();
        QCOMPARE(Local("SELECT pstatus FROM zv_zadania WHERE id=" + taskId), QStringLiteral("4"));
        QCOMPARE(Local("SELECT ppostep FROM zv_zadania WHERE id=" + taskId), QStringLiteral("100"));
        // Two tasks, one at 100 and one at 0: (100 + 0) / 2 = 50.
        QCOMPARE(form->ppostep->value(), 50);
        // A press at a tenth of the width would move a draggable bar to about 10, well away from
        // 50, so the comparison shows that the press was ignored.
        QTest::mouseMove(form->ppostep, QPoint(form->ppostep->width() / 10, 5));
        QTest::mousePress(form->ppostep, Qt::LeftButton, {}, QPoint(form->ppostep->width() / 10, 5));
        QCOMPARE(form->ppostep->value(), 50);
        // The entry is looked up again instead of reusing the pointer from before the tick, since
        // the list may have been refilled meanwhile.
        task = EntryNamed(*project->ListaZadan, QStringLiteral("Pomiar pomieszczeń"));
        task->FindAs<QCheckBox>(QStringLiteral("pstan"))->click();
        // Unticking takes back the completion: the end date returns to 1970-01-01, which stands
        // for no date, and the bar to (0 + 0) / 2 = 0.
        QCOMPARE(Local("SELECT pdata_end FROM zv_zadania WHERE id=" + taskId), QStringLiteral("1970-01-01"));
        QCOMPARE(form->ppostep->value(), 0);

        // Deleting a task asks with its name and recomputes the bar.
        fPrompt.Answers = {TUserPrompt::Yes};
        form->PC->setCurrentWidget(form->pgZadania);
        TQamListItem *doomed = EntryNamed(*project->ListaZadan, QStringLiteral("Montaż szaf"));
        // The steps of a real right click in their order: entering the entry brings up its panel,
        // opening the panel's menu makes RoznePopup note the entry in popupOnItem, and the delete
        // action then works on that entry.
        project->ListaZadan->sPanelMouseEnter(doomed);
        project->RoznePopup(doomed->Panel()->PopupMenu());
        QCOMPARE(project->popupOnItem, doomed);
        project->mnUsunZadanieUczestnikaClick();
        // The scripted prompt records a question as its title and text joined by a bar.
        QCOMPARE(fPrompt.Questions.last(),
                 QStringLiteral("Usuwanie zadania|Na pewno chcesz usunąć zadanie \"Montaż szaf\" z projektu?"));
        QCOMPARE(ShownNames(*project->ListaZadan), QStringList{QStringLiteral("Pomiar pomieszczeń")});

        // The id is copied now because the project window will delete itself after a successful
        // save.
        const QString id = project->ID;
        QPointer<TfProjekt> saved(project);
        project->btnOKClick(form->btnOK);
        // Reading the window straight after its save still works: the deletion waits for the event
        // loop, which QTRY_VERIFY below lets run until the QPointer turns null.
        QCOMPARE(project->Tag, 10);
        QVERIFY(!project->isVisible());
        QTRY_VERIFY(!saved); // a project window frees itself
        QVERIFY(fWindow->ListaProjekt->FindItemByID(id));
        QCOMPARE(Local("SELECT pnazwa FROM zv_projekty WHERE id=" + id), QStringLiteral("Meble do biura w Łodzi"));
        QVERIFY(fPrompt.Messages.isEmpty());
    }

    void principalUnlink_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("firm");    // xfirma afterwards
        QTest::addColumn<QString>("country"); // xkraj afterwards
        QTest::addColumn<bool>("linked");     // still linked, at the next save too
        // Removing the data empties the firm, but the country falls back to Polska instead of an
        // empty text.
        QTest::newRow("Yes: data go") << int(TUserPrompt::Yes) << QString() << QStringLiteral("Polska") << false;
        QTest::newRow("No: data stay") << int(TUserPrompt::No) << QStringLiteral("Hurtownia Żuraw")
                                       << QStringLiteral("Niemcy") << false;
        QTest::newRow("Cancel: nothing") << int(TUserPrompt::Cancel) << QStringLiteral("Hurtownia Żuraw")
                                         << QStringLiteral("Niemcy") << true;
    }
    void principalUnlink() {
        QFETCH(int, answer);
        QFETCH(QString, firm);
        QFETCH(QString, country);
        QFETCH(bool, linked);
        const QString contact = Command(QStringLiteral("addcontact"),
                                        {QStringLiteral("pfirma=Hurtownia Żuraw"), QStringLiteral("pkraj=Niemcy"),
                                         QStringLiteral("rowid=0")});
        // The project gets its own copy of the principal's data next to the link in xid. That copy
        // is what the answer No leaves in place when the link goes.
        const QString projectId = Command(QStringLiteral("addproject"),
                                          {QStringLiteral("pnazwa=Dostawa"), QStringLiteral("xfirma=Hurtownia Żuraw"),
                                           QStringLiteral("xkraj=Niemcy"), QStringLiteral("rowid=0"),
                                           QStringLiteral("xid=") + contact});
        QVERIFY(!projectId.isEmpty());
        TfProjekt *project = OpenProject(projectId);
        QVERIFY(project);
        QCOMPARE(project->IDF, contact);
        QCOMPARE(project->Form()->btnSzukaj->text(), QStringLiteral("Usuń powiązanie"));
        fPrompt.Answers = {TUserPrompt::TAnswer(answer)};
        project->btnSzukajClick(); // linked: the question, no picker
        QCOMPARE(fPrompt.Questions,
                 QStringList{QStringLiteral("Usuwanie powiązania|Czy wraz z powiązaniem usunąć dane o zleceniodawcy?")});
        QCOMPARE(project->Form()->xfirma->text(), firm);
        QCOMPARE(project->Form()->xkraj->text(), country);
        QCOMPARE(project->Form()->btnSzukaj->text(), linked ? QStringLiteral("Usuń powiązanie") : QStringLiteral("Szukaj"));
        project->btnOKClick(nullptr);
        QCOMPARE(project->Tag, 10);
        const QString xid = Local("SELECT xid FROM zv_projekty WHERE id=" + projectId);
        // A removed link may be stored as 0 or as an empty text, and both count as unlinked. After
        // Cancel the save must write the same contact id again.
        QVERIFY2(linked ? xid == contact : (xid == QLatin1String("0") || xid.isEmpty()), qPrintable(xid));
        project->close();
    }

    // One user's step reaches the other only through the server: each side logs in, pings to fetch
    // what changed, and then checks its own tables and editors.
    void commissionedTaskLinksBothSides() {
        const QString projectId =
            Command(QStringLiteral("addproject"), {QStringLiteral("pnazwa=Budowa hali"), QStringLiteral("rowid=0")});
        const QString taskId = Command(QStringLiteral("addtask"), {QStringLiteral("pnazwa=Instalacja elektryczna"),
                                                                   QStringLiteral("projectid=") + projectId,
                                                                   QStringLiteral("rowid=0")});
        QVERIFY(!taskId.isEmpty());
        TfProjekt *project = OpenProject(projectId);
        QVERIFY(project);
        // The contractor is a user of the system: the invitation goes from the task editor.
        OnModal<TfZadanie>([this](TfZadanie *task) {
            Ui::TfZadanie *t = task->Form();
            // The page with the contractor's tasks stays hidden while no project is linked to the
            // task; the same check is reversed near the end of the test.
            QVERIFY(!t->PC->isTabVisible(t->PC->indexOf(t->pgZadaniaZleceniobiorcy)));
            t->ximie->setText(QStringLiteral("Anna"));
            t->xnazwisko->setText(QStringLiteral("Nowak"));
            t->xemail->setText(AnnaEmail);
            // The invitation is sent before OK, with the address just typed; the save that follows
            // stores that address in the task.
            task->btnZaproszenieClick();
            QVERIFY(MessageContains(QStringLiteral("Zaproszenie do projektu")));
            task->btnOKClick(t->btnOK);
        });
        project->DodajEdytujZadanie(taskId);
        QCOMPARE(Local("SELECT xemail FROM zv_zadania WHERE id=" + taskId), AnnaEmail);

        // This replaces fWindow, so the project pointer from above is dead from here on; it is
        // assigned anew after the next login.
        LogIn(AnnaEmail);
        // Fetches the invitation into Anna's local messages, where the query below finds it by the
        // task's id, the newest first.
        fWindow->acWyslijPingExecute();
        const QString invitation =
            Local("SELECT id FROM zv_wiadomosci WHERE typ=1 AND id_projekt_rel_zd=" + taskId + " ORDER BY id DESC");
        QVERIFY(invitation != QLatin1String("-"));
        QCOMPARE(Code(QStringLiteral("confirminvitationtoproject"), {QStringLiteral("pidw=") + invitation}), 10);
        // Confirming makes the server create the linked project; a second ping is needed before it
        // can be found in the local table.
        fWindow->acWyslijPingExecute();
        const QString linked = Local("SELECT id FROM zv_projekty WHERE id_zadania=" + taskId);
        QVERIFY2(linked != QLatin1String("-"), "the contractor has no project linked to the task");
        // The contractor's project points back twice: id_zadania names the commissioned task and
        // id_projektu_zl the principal's project.
        QCOMPARE(Local("SELECT id_projektu_zl FROM zv_projekty WHERE id=" + linked), projectId);

        // Anna's linked project: the principal is read-only, she plans her own tasks in it.
        TfProjekt *own = OpenProject(linked);
        QVERIFY(own);
        QVERIFY(own->findChild<QLabel *>(QStringLiteral("labelTop"))->text().endsWith(" (Projekt zlecony)"));
        QVERIFY(!own->Form()->xfirma->isEnabled());
        QVERIFY(!own->Form()->btnSzukaj->isEnabled());
        QVERIFY(own->Form()->btnWyslijWiadomosc->isEnabled());
        AddTaskNext(QStringLiteral("Rozdzielnica główna"));
        own->btnDodajZadanieClick();
        QCOMPARE(ShownNames(*own->ListaZadan), QStringList{QStringLiteral("Rozdzielnica główna")});

        // The principal sees the commissioned task framed, and the contractor's tasks in its editor.
        LogIn(DemoEmail);
        fWindow->acWyslijPingExecute();
        // The link in the other direction: after the ping the principal's task names the
        // contractor's project in id_projekt_rel.
        QCOMPARE(Local("SELECT id_projekt_rel FROM zv_zadania WHERE id=" + taskId), linked);
        project = OpenProject(projectId);
        QVERIFY(project);
        QVERIFY(!project->ListaZadan->Item(0)->Find(QStringLiteral("ramka"))->isHidden());
        OnModal<TfZadanie>([](TfZadanie *task) {
            Ui::TfZadanie *t = task->Form();
            QVERIFY(task->findChild<QLabel *>(QStringLiteral("labelTop"))->text().endsWith(" (Zadanie zlecone)"));
            QVERIFY(t->PC->isTabVisible(t->PC->indexOf(t->pgZadaniaZleceniobiorcy)));
            QVERIFY(!t->xemail->isEnabled());
            // This task was added to Anna's project, not to the principal's, so it can appear here
            // only by way of the link.
            QCOMPARE(ShownNames(*task->ListaZadan), QStringList{QStringLiteral("Rozdzielnica główna")});
            QVERIFY(task->ListaZadan->Item(0)->FindAs<QLabel>(QStringLiteral("pzlec"))->text().contains("Anna"));
        });
        project->DodajEdytujZadanie(taskId);
    }

    void saveIntoDeletedProjectKeepsWindow() {
        const QString projectId =
            Command(QStringLiteral("addproject"), {QStringLiteral("pnazwa=Do usunięcia"), QStringLiteral("rowid=0")});
        TfProjekt *project = OpenProject(projectId);
        QVERIFY(project);
        // The command goes out directly, past the open editor, which therefore still holds the id
        // of a project the server no longer has.
        QCOMPARE(Code(QStringLiteral("delproject"), {QStringLiteral("rowid=") + projectId}), 10);
        project->Form()->puwagi->setPlainText(QStringLiteral("Uwagi dopisane po usunięciu"));
        project->btnOKClick(project->Form()->btnOK);
        // Tag becomes 10 only after a successful save. At 0 the window must stay open with the
        // typed remarks, so that the user loses nothing.
        QCOMPARE(project->Tag, 0);
        QVERIFY(project->isVisible());
        QVERIFY(MessageContains(QStringLiteral("Rekord nie został odnaleziony")));
        QCOMPARE(project->Form()->puwagi->toPlainText(), QStringLiteral("Uwagi dopisane po usunięciu"));
        // Nothing brings the project back: not the failed save, not a second one, not the next ping.
        fPrompt.Messages.clear();
        // The messages were cleared just before, so the text found next must come from this second
        // save.
        project->btnOKClick(project->Form()->btnOK);
        QCOMPARE(project->Tag, 0);
        QVERIFY(MessageContains(QStringLiteral("Rekord nie został odnaleziony")));
        fWindow->acWyslijPingExecute();
        QCOMPARE(Local("SELECT COUNT(*) FROM zv_projekty WHERE id=" + projectId), QStringLiteral("0"));
        QVERIFY(!fWindow->ListaProjekt->FindItemByID(projectId));
    }

    // Under Xvfb with ZORVEK_SCREENSHOTS=<folder>: the project editor on each page, the task editor on
    // its pages and the participant editor, with Polish data, for a look at clipped texts and empty
    // areas. The lists' rows go straight into the cache; the records the editors load are on the server.
    void screenshots() {
        if (qEnvironmentVariableIsEmpty("ZORVEK_SCREENSHOTS"))
            QSKIP("screenshots only under Xvfb with ZORVEK_SCREENSHOTS");
        const QString contact = Command(
            QStringLiteral("addcontact"),
            {QStringLiteral("pfirma=Przedsiębiorstwo Budowlane „Żuraw” Sp. z o.o."), QStringLiteral("pimie=Grzegorz"),
             QStringLiteral("pnazwisko=Brzęczyszczykiewicz"), QStringLiteral("pemail=biuro@zuraw.com.pl"),
             QStringLiteral("ptelefon1=+48 58 555 12 34"), QStringLiteral("pmiejscowosc=Gdańsk-Oliwa"),
             QStringLiteral("rowid=0")});
        const QString projectId = Command(
            QStringLiteral("addproject"),
            {QStringLiteral("pnazwa=Przebudowa hali magazynowej w Łodzi – etap II"),
             QStringLiteral("popis=Wymiana poszycia dachu, instalacja tryskaczowa.\nOdbiór przez straż pożarną."),
             QStringLiteral("pkwota=1250000.50"), QStringLiteral("pstatus=1"),
             QStringLiteral("xfirma=Przedsiębiorstwo Budowlane „Żuraw” Sp. z o.o."), QStringLiteral("ximie=Grzegorz"),
             QStringLiteral("xnazwisko=Brzęczyszczykiewicz"), QStringLiteral("xemail=biuro@zuraw.com.pl"),
             QStringLiteral("xmiejscowosc=Gdańsk-Oliwa"), QStringLiteral("xkraj=Polska"),
             QStringLiteral("puwagi=Klucze do hali u ochrony (wejście od ul. Źródłowej).\nNie wjeżdżać przed 7:00."),
             QStringLiteral("rowid=0"), QStringLiteral("xid=") + contact});
        QVERIFY(!projectId.isEmpty());
        const QString taskId = Command(
            QStringLiteral("addtask"),
            {QStringLiteral("pnazwa=Montaż świetlików dachowych"), QStringLiteral("projectid=") + projectId,
             QStringLiteral("popis=Świetliki pasmowe, łączna długość 48 m."), QStringLiteral("ppostep=35"),
             QStringLiteral("pstatus=1"), QStringLiteral("xfirma=Dachy Śląskie Sp. j."),
             QStringLiteral("ximie=Łukasz"), QStringLiteral("xnazwisko=Źdźbło"),
             QStringLiteral("xemail=lukasz@dachy-slaskie.pl"), QStringLiteral("rowid=0")});
        QVERIFY(!taskId.isEmpty());
        const QString user = fWindow->User.ID;
        // Each row holds name, progress, linked project id and description, and arg() below picks
        // them in another order. The row with a nonzero link gives a commissioned task among
        // ordinary ones.
        const QString tasks[][4] = {
            {QStringLiteral("Demontaż starego poszycia"), QStringLiteral("100"), QStringLiteral("0"),
             QStringLiteral("Zgoda konserwatora – żółta teczka.")},
            {QStringLiteral("Instalacja tryskaczowa – próby ciśnieniowe"), QStringLiteral("60"),
             QStringLiteral("9001"), QStringLiteral("Podwykonawca: Hydro-Łęczyca.\nDruga linia opisu.")},
            {QStringLiteral("Odbiór przez Państwową Straż Pożarną"), QStringLiteral("0"), QStringLiteral("0"),
             QString()}};
        for (const auto &task : tasks)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_zadania (id_projekt, pnazwa, popis, pstatus, pdata_end, ppostep, "
                               "ximie, xnazwisko, id_projekt_rel) VALUES (%1, '%2', '%3', 2, '1970-01-01', %4, "
                               "'Józef', 'Ćwikła', %5)")
                    .arg(projectId, task[0], task[3], task[1], task[2]));
        // The last column is the user who defined the participant: one row belongs to the
        // logged-in user and one to somebody else, so both looks of an entry are pictured.
        const QString people[][4] = {
            {QStringLiteral("Małgorzata Żółtowska"), QStringLiteral("1"), QStringLiteral("kierownik budowy"), user},
            {QStringLiteral("Przemysław Gąsienica-Łój"), QStringLiteral("2"), QStringLiteral("podwykonawca"),
             QStringLiteral("999")}};
        for (const auto &person : people)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_uczestnicy (id_projekt, pnazwa, pemail, ptelefon1, ptyp, pstanowisko, "
                               "idu) VALUES (%1, '%2', 'malgorzata.zoltowska@zuraw.com.pl', '+48 601 234 567', %3, "
                               "'%4', %5)")
                    .arg(projectId, person[0], person[1], person[2], person[3]));
        for (int i = 1; i <= 3; ++i)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_zalaczniki (id_projekt, pnazwa, pwielkosc, mod_time, idu) VALUES "
                               "(%1, 'Projekt wykonawczy – część %2 (rzuty, przekroje).pdf', %3, %4, %5)")
                    .arg(projectId, QString::number(i), QString::number(i * 734003),
                         QString::number(QDateTime::currentSecsSinceEpoch() - i * 86400), user));
        // Sender and recipient alternate: the logged-in user sends message 1 and receives messages
        // 0 and 2. Each message names itself as first_msg, so it starts a thread of its own, and
        // is a day older than the one before.
        for (int i = 0; i < 3; ++i)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_wiadomosci (id, id_projekt, id_projekt_rel_zd, first_msg, idn, ido, "
                               "idn_name, ido_name, ptemat, body, add_time, deln, delo) VALUES (%1, %2, %3, %1, %4, "
                               "%5, 'Grzegorz Brzęczyszczykiewicz', 'Łukasz Źdźbło', 'Ustalenia dotyczące "
                               "dźwigu – termin %6', 'Treść', %7, 0, 0)")
                    .arg(QString::number(8100 + i), projectId, taskId, i % 2 ? user : QStringLiteral("999"),
                         i % 2 ? QStringLiteral("999") : user, QString::number(i + 1),
                         QString::number(QDateTime::currentSecsSinceEpoch() - i * 86400)));

        // Opened only after the rows are in the cache, so the editor's lists find them when they
        // load.
        TfProjekt *project = OpenProject(projectId);
        QVERIFY(project);
        Ui::TfProjekt *form = project->Form();
        for (int page = 0; page < form->PC->count(); ++page) {
            form->PC->setCurrentIndex(page);
            Screenshot(project, QStringLiteral("projekt-%1-%2").arg(page).arg(form->PC->widget(page)->objectName()));
        }

        OnModal<TfZadanie>([](TfZadanie *task) {
            Ui::TfZadanie *t = task->Form();
            // The contractor's tasks show for a commissioned task: this one borrows the project's.
            t->PC->setTabVisible(t->PC->indexOf(t->pgZadaniaZleceniobiorcy), true);
            // Must be set before OdswiezTabelki, which reads the lists again with this id.
            task->IDPREL = task->ID_PROJEKT.toLongLong();
            task->OdswiezTabelki();
            for (int page = 0; page < t->PC->count(); ++page) {
                t->PC->setCurrentIndex(page);
                Screenshot(task, QStringLiteral("zadanie-%1-%2").arg(page).arg(t->PC->widget(page)->objectName()));
            }
        });
        project->DodajEdytujZadanie(taskId);

        OnModal<TfUczestnik>([](TfUczestnik *participant) {
            Ui::TfUczestnik *p = participant->Form();
            p->pnazwa->setText(QStringLiteral("Małgorzata Żółtowska-Częstochowska"));
            p->ptelefon1->setText(QStringLiteral("+48 601 234 567"));
            p->pemail->setText(QStringLiteral("malgorzata.zoltowska@zuraw.com.pl"));
            p->ptyp->SelectId(QStringLiteral("1"));
            p->pstanowisko->setEditText(QStringLiteral("kierownik robót elektrycznych"));
            for (int page = 0; page < p->PC->count(); ++page) {
                p->PC->setCurrentIndex(page);
                Screenshot(participant, QStringLiteral("uczestnik-%1").arg(page));
            }
        });
        // Id 0 opens an empty participant. The fill above only takes pictures and saves nothing,
        // so OnModal rejects the window and this call returns.
        project->DodajEdytujUczestnika(QStringLiteral("0"));
        project->close();
    }
};

QTEST_MAIN(TestProjectEditors)
#include "tst_projecteditors.moc"
