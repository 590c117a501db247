// Two users of one group at once, each in a main window of his own in this process, against the real
// companion server: both edit the same project in their project editors (different fields, a task
// each) and both saves land, with no row lost or duplicated in either cache or on the server; a
// project deleted by one while the other has its editor open refuses the other's save with -301
// and does not come back.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/editors/mProjekt.h"
#include "ui/editors/mZadanie.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_mProjekt.h"
#include "ui_mZadanie.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One user's desktop: his settings, the prompt that answers his windows, his main window (declared
// last, so that it goes first).
struct TDesktop {
    explicit TDesktop(const QString &email) : Email(email) {}

    QString Email;
    std::unique_ptr<TQamSettings> Settings;
    TScriptedPrompt Prompt;
    std::unique_ptr<TfGlowny> Window;

    QString Local(const QString &sql) const { return Window->QamDB->GetValue(sql, QStringLiteral("-")); }

    bool Told(const QString &text) const {
        for (const TScriptedPrompt::TMessage &message : Prompt.Messages)
            if (message.Body.contains(text))
                return true;
        return false;
    }

    // The project editor this user's main window opened for id.
    TfProjekt *OpenProject(const QString &id) const {
        Window->DodajEdytujProjekt(id);
        for (TfProjekt *project : Window->findChildren<TfProjekt *>())
            if (project->ID == id && project->isVisible())
                return project;
        return nullptr;
    }
};

// Saves a new task named name through the task editor that the next call opens modally. The window
// is polled for with a bounded wait: it shows only once the call has built it.
void AddTaskNext(const QString &name, int triesLeft = 1000) {
    QTimer::singleShot(10, qApp, [name, triesLeft] {
        auto *task = qobject_cast<TfZadanie *>(QApplication::activeModalWidget());
        if (!task) {
            if (triesLeft > 0)
                AddTaskNext(name, triesLeft - 1);
            else
                qWarning("the task editor did not open");
            return;
        }
        task->Form()->pnazwa->setText(name);
        task->btnOKClick(task->Form()->btnOK);
        if (task->isVisible())
            task->reject(); // a refused save must not leave the opener waiting
    });
}

// The names a list shows, sorted.
QStringList ShownNames(const TQamListItems &list) {
    QStringList names;
    for (int i = 0; i < list.VisItems(); ++i)
        names << list.Item(i)->FindAs<QLabel>(QStringLiteral("pnazwa"))->text();
    names.sort();
    return names;
}

// A column of rows, one text, sorted: what a query returns, for comparing caches and the store.
QString Column(TQamDatabase &db, const QString &sql) {
    QStringList values;
    for (auto rows = db.GetTable(sql); rows && !rows->GetEOF(); rows->Next())
        values << rows->GetFields(0);
    values.sort();
    return values.join(u'|');
}

} // namespace

class TestTwoUsers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fHome;
    TDemoServer fServer; // started once for the run
    std::unique_ptr<QTemporaryDir> fRoot;
    TDesktop fDemo{QStringLiteral("demo@zorvek.local")};
    TDesktop fAnna{QStringLiteral("anna.nowak@zorvek.local")}; // works in the demo account's group

    void LogIn(TDesktop &user) {
        user.Settings = std::make_unique<TQamSettings>(fRoot->filePath(user.Email + QStringLiteral(".conf")));
        user.Settings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        TGlownyOptions options;
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = fRoot->filePath(user.Email + QStringLiteral(".key"));
        user.Window = std::make_unique<TfGlowny>(user.Prompt, *user.Settings, options);
        user.Window->SystemTimer->stop();
        user.Window->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(user.Email);
        user.Window->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        user.Window->btnZalogujClick();
        QVERIFY2(user.Window->User.IsLoggedIn(), qPrintable(user.Email));
        user.Window->PingTimer->stop(); // the test pings when it wants the other's changes
        user.Prompt.Messages.clear();
    }

    // A command of user's main window; its result value, or "" when it did not answer 10.
    static QString Command(TDesktop &user, const QString &command, QStringList params) {
        QString value;
        return user.Window->SendCommand(nullptr, command, &params, value) == 10 ? value : QString();
    }

    // A column of the server's store, as Column gives it.
    QString Stored(const QString &sql) {
        TQamDatabase store(QStringLiteral("sqlite"), QString(), QString(), QString(), fServer.StorePath());
        return Column(store, sql);
    }

    // The rows of project id: the project itself and its task names, in a cache or the store.
    static QString ProjectRows(TQamDatabase &db, const QString &id) {
        return Column(db, "SELECT COUNT(*) FROM zv_projekty WHERE id=" + id) + u'/' +
               Column(db, "SELECT pnazwa FROM zv_zadania WHERE id_projekt=" + id);
    }
    QString StoredProjectRows(const QString &id) {
        TQamDatabase store(QStringLiteral("sqlite"), QString(), QString(), QString(), fServer.StorePath());
        return ProjectRows(store, id);
    }

private slots:
    void initTestCase() { QVERIFY2(fServer.Start(fHome), fServer.Output.constData()); }

    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        for (TDesktop *user : {&fDemo, &fAnna}) {
            user->Prompt = TScriptedPrompt();
            LogIn(*user);
        }
    }

    void cleanup() {
        for (TDesktop *user : {&fAnna, &fDemo})
            user->Window.reset();
    }

    void concurrentEditsBothLand() {
        const QString id = Command(fDemo, QStringLiteral("addproject"),
                                   {QStringLiteral("pnazwa=Remont magazynu"), QStringLiteral("rowid=0")});
        QVERIFY(!id.isEmpty());
        fAnna.Window->acWyslijPingExecute();
        QCOMPARE(fAnna.Local("SELECT pnazwa FROM zv_projekty WHERE id=" + id), QStringLiteral("Remont magazynu"));

        // Both open the project, each adds a task and changes a field of his own.
        TfProjekt *demoEditor = fDemo.OpenProject(id);
        TfProjekt *annaEditor = fAnna.OpenProject(id);
        QVERIFY(demoEditor && annaEditor);
        AddTaskNext(QStringLiteral("Demontaż regałów"));
        demoEditor->btnDodajZadanieClick();
        AddTaskNext(QStringLiteral("Zamówienie wózka widłowego"));
        annaEditor->btnDodajZadanieClick();
        demoEditor->Form()->pnazwa->setText(QStringLiteral("Remont magazynu w Gdyni"));
        annaEditor->Form()->puwagi->setPlainText(QStringLiteral("Klucze u ochrony, wejście od ul. Żeglarskiej"));
        QPointer<TfProjekt> demoSaved(demoEditor), annaSaved(annaEditor);
        demoEditor->btnOKClick(demoEditor->Form()->btnOK);
        annaEditor->btnOKClick(annaEditor->Form()->btnOK);
        QCOMPARE(demoEditor->Tag, 10);
        QCOMPARE(annaEditor->Tag, 10);
        QTRY_VERIFY(!demoSaved && !annaSaved); // a saved project window frees itself

        // The server has both changes and both tasks once.
        const QString rows =
            QStringLiteral("1/Demontaż regałów|Zamówienie wózka widłowego");
        QCOMPARE(StoredProjectRows(id), rows);
        QCOMPARE(Stored("SELECT pnazwa || '/' || puwagi FROM zv_projekty WHERE id=" + id),
                 QStringLiteral("Remont magazynu w Gdyni/Klucze u ochrony, wejście od ul. Żeglarskiej"));

        // After a ping each user's cache, list and editor show the other's change too.
        for (TDesktop *user : {&fDemo, &fAnna}) {
            user->Window->acWyslijPingExecute();
            QCOMPARE(ProjectRows(*user->Window->QamDB, id), rows);
            QCOMPARE(user->Local("SELECT puwagi FROM zv_projekty WHERE id=" + id),
                     QStringLiteral("Klucze u ochrony, wejście od ul. Żeglarskiej"));
            const TQamListItem *entry = user->Window->ListaProjekt->FindItemByID(id);
            QVERIFY2(entry, qPrintable(user->Email));
            QCOMPARE(entry->FindAs<QLabel>(QStringLiteral("nazwa"))->text(), QStringLiteral("Remont magazynu w Gdyni"));
            TfProjekt *editor = user->OpenProject(id);
            QVERIFY(editor);
            QCOMPARE(editor->Form()->pnazwa->text(), QStringLiteral("Remont magazynu w Gdyni"));
            QCOMPARE(editor->Form()->puwagi->toPlainText(),
                     QStringLiteral("Klucze u ochrony, wejście od ul. Żeglarskiej"));
            QCOMPARE(ShownNames(*editor->ListaZadan),
                     (QStringList{QStringLiteral("Demontaż regałów"), QStringLiteral("Zamówienie wózka widłowego")}));
            editor->btnAnulujClick();
            QVERIFY2(user->Prompt.Messages.isEmpty(), qPrintable(user->Prompt.Messages.value(0).Body));
        }
    }

    void saveIntoProjectDeletedByOther() {
        const QString id = Command(fDemo, QStringLiteral("addproject"),
                                   {QStringLiteral("pnazwa=Przeprowadzka biura"), QStringLiteral("rowid=0")});
        QVERIFY(!Command(fDemo, QStringLiteral("addtask"),
                         {QStringLiteral("pnazwa=Spakowanie archiwum"), QStringLiteral("projectid=") + id,
                          QStringLiteral("rowid=0")})
                     .isEmpty());
        fAnna.Window->acWyslijPingExecute();
        TfProjekt *annaEditor = fAnna.OpenProject(id);
        QVERIFY(annaEditor);
        QCOMPARE(ShownNames(*annaEditor->ListaZadan), QStringList{QStringLiteral("Spakowanie archiwum")});

        // The first user deletes it from his list of projects.
        fDemo.Window->acWyslijPingExecute();
        fDemo.Window->popupOnItem = fDemo.Window->ListaProjekt->FindItemByID(id);
        QVERIFY(fDemo.Window->popupOnItem);
        fDemo.Prompt.Answers = {TUserPrompt::Yes};
        fDemo.Window->acUsunExecute(TfGlowny::pgProjekty);
        QCOMPARE(fDemo.Prompt.Questions.size(), 1);
        QVERIFY(!fDemo.Window->ListaProjekt->HasRowID(id));
        QCOMPARE(StoredProjectRows(id), QStringLiteral("0/"));

        // The second user's save is refused with the clear message, the window stays with what he typed.
        annaEditor->Form()->puwagi->setPlainText(QStringLiteral("Dopisane po usunięciu"));
        annaEditor->btnOKClick(annaEditor->Form()->btnOK);
        QCOMPARE(annaEditor->Tag, 0);
        QVERIFY(annaEditor->isVisible());
        QVERIFY(fAnna.Told(QStringLiteral("Rekord nie został odnaleziony")));
        QVERIFY(fAnna.Told(QStringLiteral("Kod błędu:-301")));
        QCOMPARE(annaEditor->Form()->puwagi->toPlainText(), QStringLiteral("Dopisane po usunięciu"));

        // Nothing brings it back: not the refused save, not the next pings of either user.
        for (TDesktop *user : {&fAnna, &fDemo}) {
            user->Window->acWyslijPingExecute();
            QCOMPARE(ProjectRows(*user->Window->QamDB, id), QStringLiteral("0/"));
            QVERIFY(!user->Window->ListaProjekt->HasRowID(id));
        }
        QCOMPARE(StoredProjectRows(id), QStringLiteral("0/"));
        QPointer<TfProjekt> closing(annaEditor);
        annaEditor->btnAnulujClick();
        QTRY_VERIFY(!closing);
    }
};

QTEST_MAIN(TestTwoUsers)
#include "tst_twousers.moc"
