// The account windows in the main window on the offscreen platform, against the real companion
// server on loopback: a person creates an account (the form's checks first), logs in, fills the
// profile and changes the password (later commands and the remembered login follow; the old
// password is refused); an owner adds a sub-account, the invitee accepts and sees the owner's
// contacts and the linked account's window, the owner removes it again. With ZORVEK_SCREENSHOTS
// set to a folder (under Xvfb), the windows are shown and the screen is saved there.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "../app/Screenshot.h"
#include "accounts/mKonto.h"
#include "accounts/mNoweKonto.h"
#include "accounts/mSubkonto.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_mKonto.h"
#include "ui_mNoweKonto.h"
#include "ui_mSubkonto.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using TTexts = QMap<QString, QString>; // control name -> text typed

namespace {

// Runs check on the modal window that opens next, then lets the opener continue.
void OnModal(std::function<void(QWidget *)> check) {
    // The zero timer fires at the next turn of an event loop, which is the nested loop of the
    // modal window, so OnModal must be called before the window is opened. The check is copied
    // into the timer, but whatever it captures by reference must still exist when the timer fires.
    QTimer::singleShot(0, qApp, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        // A failing QVERIFY returns from this lambda alone and marks the test failed; the opener's
        // code still runs on.
        QVERIFY(modal);
        check(modal);
        // The check may have closed the window through its OK button. If it stopped early at a
        // failed QVERIFY, the window is closed here, or its loop would keep the test waiting.
        if (modal->isVisible())
            modal->close();
    });
}

// Fills the line edits by object name, in the sorted order of the map's keys, not the order
// written. The window need not be shown, as no key events are sent. An unknown name fails the test
// and leaves the remaining boxes as they were, but the caller continues.
void Type(QWidget *window, const TTexts &texts) {
    for (auto text = texts.cbegin(); text != texts.cend(); ++text) {
        auto *box = window->findChild<QLineEdit *>(text.key());
        QVERIFY2(box, qPrintable(text.key()));
        box->setText(text.value());
    }
}

} // namespace

// One server serves the whole run, while init() gives each test its own folder, settings, prompt
// and window. Accounts made by one test therefore still exist on the server in the next. Members
// are destroyed in reverse order, so the window goes before the prompt, settings and folder it was
// built on.
class TestAccountWindows : public QObject {
    Q_OBJECT

private:
    // The server's folder for the whole run; declared before fServer, so it is removed only after
    // the server object is destroyed.
    QTemporaryDir fHome;
    TDemoServer fServer;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    std::unique_ptr<TfGlowny> fWindow;
    // Not reset by init(), because the addresses built from it must stay unique on the shared
    // server.
    int fAccounts = 0;

    void NewWindow() {
        // The old window goes first, so that two windows never work on the same settings and
        // database folder.
        fWindow.reset();
        // Written before the window is constructed, so that it cannot start with any address but
        // the test server's.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        fSettings->SetToConfigString(QStringLiteral("WebAddress"), fServer.Address);
        TGlownyOptions options;
        // Links the window opens go nowhere, so a test run starts no browser.
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        fWindow = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        // Stopped so that its timeouts cannot run inside a test's event loops, for example while a
        // modal window is open.
        fWindow->SystemTimer->stop();
    }
    // Looked up on every call, since NewWindow() replaces the window and a kept pointer would
    // dangle.
    QComboBox *EmailBox() const { return fWindow->findChild<QComboBox *>(QStringLiteral("eEmail")); }
    QLineEdit *PasswordBox() const { return fWindow->findChild<QLineEdit *>(QStringLiteral("eHaslo")); }

    // Logs in through the login page; remember ticks "remember me".
    bool LogIn(const QString &email, const QString &password, bool remember = false) {
        // Logging out first lets a test change from one account to another with a single call, as
        // corporation() does.
        if (fWindow->User.IsLoggedIn())
            fWindow->acWylogujExecute();
        EmailBox()->setEditText(email);
        PasswordBox()->setText(password);
        // Set in both directions, so a tick left from an earlier login does not carry over.
        fWindow->findChild<QCheckBox *>(QStringLiteral("cbAutoLogin"))->setChecked(remember);
        fWindow->btnZalogujClick();
        // From here on pings go out when the test calls Ping(), not whenever the timer happens to
        // fire.
        fWindow->PingTimer->stop();
        // The window's own state is the answer, so a refused login gives false.
        return fWindow->User.IsLoggedIn();
    }

    // A new account created through the window; its address (password "Hasło 1").
    QString CreateAccount(const QString &firstName) {
        const QString email = QStringLiteral("konto.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
        TfNoweKonto window(fWindow->AccountHost(), fWindow.get());
        Type(&window, {{"pname", firstName}, {"psurname", "Wiśniewska"}, {"pemail", email}, {"pemail2", email},
                       {"ppass", "Hasło 1"}, {"ppass2", "Hasło 1"}});
        window.Form()->cbRegulamin->setChecked(true);
        // The click handler is called directly, so the form is never shown and no modal loop runs.
        window.btnOKClick(window.Form()->btnOK);
        // Tag is 10 after an accepted form and stays 0 after a refused one. Callers must check for
        // the empty address before they use it.
        return window.Tag == 10 ? email : QString();
    }

    // Asks the window's own database, not the server, so a change made under another login shows
    // up once a command or login has brought it here.
    QString Local(const QString &sql) { return fWindow->QamDB->GetValue(sql, QStringLiteral("")); }

    // The result code is ignored; a ping that failed shows in the caller's next look at the local
    // database.
    void Ping() {
        QStringList params;
        QString value;
        fWindow->SendCommand(nullptr, QStringLiteral("ping"), &params, value);
    }

    // Searches all messages since init(), titles and bodies, so a match may stem from an earlier
    // step of the same test. Where that matters, the number of messages has to be checked too.
    bool MessageContains(const QString &text) const {
        for (const TScriptedPrompt::TMessage &message : fPrompt.Messages)
            if (message.Body.contains(text) || message.Title.contains(text))
                return true;
        return false;
    }

private slots:
    // Runs once before everything else; if the server does not start, Qt Test runs none of the
    // tests and the server's output is the failure text.
    void initTestCase() { QVERIFY2(fServer.Start(fHome), fServer.Output.constData()); }

    // Runs before every test function and every data row. The folder comes first because the
    // settings file, the database path and the key file lie in it; the window comes last because
    // it uses them all.
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s.conf")));
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // Clears messages, questions and answers by assignment, so the prompt object that windows
        // are given stays the same one.
        fPrompt = TScriptedPrompt();
        NewWindow();
    }

    // Runs after a failed test as well, so the window is gone before init() replaces the folder
    // and settings under it.
    void cleanup() { fWindow.reset(); }

    // The form's checks, in their order: the first failure is the only message, nothing is sent.
    void newAccountChecks_data() {
        QTest::addColumn<TTexts>("texts");
        QTest::addColumn<bool>("terms");
        QTest::addColumn<QString>("message");
        const TTexts valid{{"pname", "Ola"},       {"psurname", "Nowa"}, {"pemail", "ola@example.test"},
                           {"pemail2", "ola@example.test"}, {"ppass", "tajne"},  {"ppass2", "tajne"}};
        // Copies the valid form and overwrites the named boxes, so a row differs from an
        // acceptable form just where it says. For example, with({{"pname", ""}}) keeps the other
        // five texts.
        auto with = [&](const TTexts &changes) {
            TTexts texts = valid;
            for (auto change = changes.cbegin(); change != changes.cend(); ++change)
                texts[change.key()] = change.value();
            return texts;
        };
        // Every check would fail here, so this message proves that the terms are checked first.
        QTest::newRow("terms unticked, everything else empty") << TTexts{} << false << "Akceptacja regulaminu";
        QTest::newRow("no first name") << with({{"pname", ""}}) << true << "<b>Imię</b> nie może być puste";
        QTest::newRow("no surname") << with({{"psurname", ""}}) << true << "<b>Nazwisko</b> nie może być puste";
        // The repeated address is still filled in, so the two also differ; the empty box must be
        // reported before the difference. The row without a password works the same way.
        QTest::newRow("no e-mail") << with({{"pemail", ""}}) << true << "<b>Adres e-mail</b> nie może być pusty";
        QTest::newRow("different e-mails before an empty password")
            << with({{"pemail2", "inny@example.test"}, {"ppass", ""}}) << true << "dwa różne <b>adresy e-mail</b>";
        QTest::newRow("no password") << with({{"ppass", ""}}) << true << "<b>Hasło</b> nie może być puste";
        QTest::newRow("different passwords") << with({{"ppass2", "inne"}}) << true << "dwa różne <b>hasła</b>";
    }
    void newAccountChecks() {
        // The alias is needed: the comma in QMap<QString, QString> would split the macro's
        // arguments.
        QFETCH(TTexts, texts);
        QFETCH(bool, terms);
        QFETCH(QString, message);
        TfNoweKonto window(fWindow->AccountHost(), fWindow.get());
        Type(&window, texts);
        window.Form()->cbRegulamin->setChecked(terms);
        window.btnOKClick(window.Form()->btnOK);
        QCOMPARE(window.Tag, 0);
        // Exactly one message shows that the form stopped at its first failure; the prompt is
        // fresh for every row.
        QCOMPARE(fPrompt.Messages.size(), 1);
        QVERIFY2(MessageContains(message), qPrintable(fPrompt.Messages.first().Body));
        QCOMPARE(EmailBox()->currentText(), QString()); // nothing was created
    }

    void newAccountThenProfileAndPassword() {
        const QString email = CreateAccount(QStringLiteral("Łucja"));
        QVERIFY2(!email.isEmpty(), fPrompt.Messages.isEmpty() ? "" : qPrintable(fPrompt.Messages.last().Body));
        QVERIFY(MessageContains(QStringLiteral("Zakładanie konta w Zorvek")));
        // The login boxes hold the new account; nobody is logged in.
        QCOMPARE(EmailBox()->currentText(), email);
        QCOMPARE(PasswordBox()->text(), QStringLiteral("Hasło 1"));
        QVERIFY(!fWindow->User.IsLoggedIn());
        // Logged in with "remember me", so that a stored password exists for the comparison after
        // the change.
        QVERIFY(LogIn(email, QStringLiteral("Hasło 1"), true));

        auto account = std::make_unique<TfKonto>(fWindow->AccountHost(), fWindow.get());
        account->Load();
        Ui::TfKonto *form = account->Form();
        QCOMPARE(form->pemail->text(), email);
        QVERIFY(!form->pemail->isEnabled());
        QCOMPARE(form->pkraj->text(), QStringLiteral("Polska"));
        QCOMPARE(form->eTyp->text(), QStringLiteral("Bezpłatne"));
        QCOMPARE(form->eFTP->text(), QStringLiteral("TAK"));
        QCOMPARE(form->eLimit->text(), form->eLimitDost->text()); // nothing stored yet
        QCOMPARE(form->eLimitKont->text(), QStringLiteral("5"));
        QCOMPARE(account->windowTitle(), QStringLiteral("Edycja konta"));
        QVERIFY(form->sInfo->isHidden());
        // An account of its own has a list of sub-accounts; for a linked account Lista() is null,
        // as corporation() checks.
        QVERIFY(account->Lista());

        // Polish letters, typographic quotes, dashes and a leading plus must all come back
        // unchanged after saving and loading.
        const TTexts profile{{"pfirma", "Kwiaciarnia „Łąka” sp. z o.o."}, {"padres", "ul. Różana 5"},
                             {"pkodpocztowy", "90-001"},                {"pmiejscowosc", "Łódź"},
                             {"pnip", "725-18-01-126"},                 {"ptelefon", "+48 42 600 10 20"},
                             {"p_ftp_address", "ftp.laka.example"},     {"p_ftp_dir", "załączniki"}};
        Type(account.get(), profile);
        const QString rememberedBefore = fSettings->GetFromConfigString(QStringLiteral("LastPass"), QString());
        // Both boxes empty keeps the password.
        account->btnOKClick(form->btnOK);
        QCOMPARE(account->Tag, 10);
        QCOMPARE(fWindow->User.Password, QStringLiteral("Hasło 1"));

        // A new window loads the profile again, so the texts compared below come from what was
        // saved and not from the boxes typed into. The old window is destroyed by this assignment,
        // which is why form is fetched anew.
        account = std::make_unique<TfKonto>(fWindow->AccountHost(), fWindow.get());
        account->Load();
        form = account->Form();
        for (auto text = profile.cbegin(); text != profile.cend(); ++text)
            QCOMPARE(account->findChild<QLineEdit *>(text.key())->text(), text.value());
        QCOMPARE(form->labelTop->text(), profile.value("pfirma"));
        Screenshot(account.get(), QStringLiteral("konto-dane"));
        form->PC->setCurrentWidget(form->tsDodatkowe);
        Screenshot(account.get(), QStringLiteral("konto-informacje"));
        form->PC->setCurrentWidget(form->tsUstawienia);
        Screenshot(account.get(), QStringLiteral("konto-ustawienia"));
        form->PC->setCurrentIndex(0);

        // The two entries differ only in "ł" and "l" and in the last letter, and must still count
        // as different.
        form->ppass1->setText(QStringLiteral("Nowe hasło"));
        form->ppass2->setText(QStringLiteral("Nowe hasla"));
        account->btnOKClick(form->btnOK);
        QCOMPARE(account->Tag, 0);
        QVERIFY(MessageContains(QStringLiteral("Źle podane nowe hasło!")));
        // The same window is used again: a refusal leaves it open to correction, and Tag goes from
        // 0 to 10.
        form->ppass2->setText(QStringLiteral("Nowe hasło"));
        account->btnOKClick(form->btnOK);
        QCOMPARE(account->Tag, 10);
        // Later commands carry the new password; the remembered one follows it.
        QCOMPARE(fWindow->User.Password, QStringLiteral("Nowe hasło"));
        const QString remembered = fSettings->GetFromConfigString(QStringLiteral("LastPass"), QString());
        // The stored form is compared with its earlier value, not with the plain password: it must
        // have been rewritten, not erased.
        QVERIFY(!remembered.isEmpty() && remembered != rememberedBefore);
        QStringList params;
        QString value;
        // 10 is the success code, so the server has accepted the new password sent with this
        // command.
        QCOMPARE(fWindow->SendCommand(nullptr, QStringLiteral("getprofile"), &params, value), 10);

        // Done by hand instead of through LogIn(), which would also untick "remember me".
        fWindow->acWylogujExecute();
        EmailBox()->setEditText(email);
        PasswordBox()->setText(QStringLiteral("Hasło 1"));
        fWindow->btnZalogujClick();
        QVERIFY(!fWindow->User.IsLoggedIn()); // the old password is refused
        QVERIFY(LogIn(email, QStringLiteral("Nowe hasło")));
    }

    // Both people share one window and take turns by logging in. Account windows are destroyed
    // before each change of user, so none shows data loaded for the previous one.
    void corporation() {
        const QString owner = CreateAccount(QStringLiteral("Anna"));
        const QString invitee = CreateAccount(QStringLiteral("Ewa"));
        QVERIFY(!owner.isEmpty() && !invitee.isEmpty());
        QVERIFY(LogIn(owner, QStringLiteral("Hasło 1")));
        // Kept now, because User describes the invitee after the next login.
        const QString ownerId = fWindow->User.ID;
        QStringList params{QStringLiteral("pfirma=Hurtownia Owoców Łękołody"), QStringLiteral("rowid=0")};
        QString value;
        QCOMPARE(fWindow->SendCommand(nullptr, QStringLiteral("addcontact"), &params, value), 10);
        // The command returns the new contact's id in value, which later commands overwrite.
        const QString contact = value;

        auto account = std::make_unique<TfKonto>(fWindow->AccountHost(), fWindow.get());
        account->Load();
        // Registered before DodajEdytujKonto(), which does not return until the modal window has
        // closed.
        OnModal([&](QWidget *modal) {
            auto *sub = qobject_cast<TfSubkonto *>(modal);
            QVERIFY(sub);
            QCOMPARE(sub->windowTitle(), QStringLiteral("Konto użytkownika"));
            Type(sub, {{"pnazwa", "Ewa z działu sprzedaży"}, {"pemail", invitee}});
            Screenshot(sub, QStringLiteral("subkonto"));
            sub->btnOKClick(sub->Form()->btnOK);
            QCOMPARE(sub->Tag, 10);
        });
        account->DodajEdytujKonto(QStringLiteral("0"));
        QCOMPARE(account->Lista()->VisItems(), 1);
        TQamListItem *entry = account->Lista()->Item(0);
        // " (oczekuje)" is 11 characters long: a blank, two brackets and eight letters. Whatever
        // text stands before it is not compared.
        QCOMPARE(qobject_cast<QLabel *>(entry->Find(QStringLiteral("data")))->text().right(11),
                 QStringLiteral(" (oczekuje)"));
        QVERIFY(!entry->Find(QStringLiteral("ramka"))->isHidden()); // pending: framed
        account->Form()->PC->setCurrentWidget(account->Form()->tsKorporacja);
        Screenshot(account.get(), QStringLiteral("konto-korporacja"));
        // On this page a letter opens the list's search bar and Escape only hides it again.
        account->show();
        // The keys below need a window that is really on the screen, and isVisible() would be
        // false for one never shown.
        QVERIFY(QTest::qWaitForWindowExposed(account.get()));
        QTest::keyClick(account->Form()->btnDodajKonto, Qt::Key_E);
        QVERIFY(account->Lista()->IsQuickSearchVisible());
        QTest::keyClick(account->Lista()->PanelSearchEdit(), Qt::Key_Escape);
        QVERIFY(!account->Lista()->IsQuickSearchVisible());
        // With the search bar already hidden, a second Escape must not close the window either.
        QTest::keyClick(account->Form()->btnDodajKonto, Qt::Key_Escape);
        QVERIFY(account->isVisible());
        account.reset();

        QVERIFY(LogIn(invitee, QStringLiteral("Hasło 1")));
        // Brings the invitation into the invitee's local database, where the next line looks for
        // it.
        Ping();
        const QString invitation = Local(QStringLiteral("SELECT id FROM zv_wiadomosci WHERE typ=3"));
        QVERIFY(!invitation.isEmpty());
        params = QStringList{QStringLiteral("pidw=") + invitation};
        QCOMPARE(fWindow->SendCommand(nullptr, QStringLiteral("confirminvitationtocorp"), &params, value), 10);
        // No ping comes in between: the owner's contact must be in the local database as soon as
        // the confirmation has been answered.
        QCOMPARE(Local(QStringLiteral("SELECT pfirma FROM zv_kontakty WHERE id=") + contact),
                 QStringLiteral("Hurtownia Owoców Łękołody"));
        // LogIn() logs out and in again, so SuperID is checked as a new login delivers it.
        QVERIFY(LogIn(invitee, QStringLiteral("Hasło 1")));
        QCOMPARE(fWindow->User.SuperID, ownerId);
        account = std::make_unique<TfKonto>(fWindow->AccountHost(), fWindow.get());
        account->Load();
        QVERIFY(!account->Form()->sInfo->isHidden());
        QVERIFY(!account->Lista());
        QVERIFY(!account->Form()->p_ftp_address->isEnabled() && !account->Form()->btnSprawdz->isEnabled());
        QVERIFY(account->Form()->eTyp->text().endsWith(QStringLiteral(" (powiązane)")));
        account.reset();

        QVERIFY(LogIn(owner, QStringLiteral("Hasło 1")));
        account = std::make_unique<TfKonto>(fWindow->AccountHost(), fWindow.get());
        account->Load();
        QCOMPARE(account->Lista()->VisItems(), 1);
        QVERIFY(account->Lista()->Item(0)->Find(QStringLiteral("ramka"))->isHidden()); // accepted
        // Stands in for opening the popup menu on that entry, since UsunKonto() is called without
        // one. The item must come from the list now loaded.
        account->popupOnItem = account->Lista()->Item(0);
        // Queued beforehand, because UsunKonto() asks its question before it returns.
        fPrompt.Answers = {TUserPrompt::Yes};
        account->UsunKonto();
        QVERIFY(fPrompt.Questions.last().contains(QStringLiteral("\"Ewa z działu sprzedaży\" ze swojej korporacji")));
        QCOMPARE(account->Lista()->VisItems(), 0);
        account.reset();

        QVERIFY(LogIn(invitee, QStringLiteral("Hasło 1")));
        // The login alone must have removed the owner's contact from the local database; no ping
        // is sent first.
        QCOMPARE(Local(QStringLiteral("SELECT COUNT(*) FROM zv_kontakty WHERE id=") + contact), QStringLiteral("0"));
        // An account that belongs to nobody else is its own superior, so both ids are equal again.
        QCOMPARE(fWindow->User.SuperID, fWindow->User.ID);
    }

    void newAccountScreenshot() {
        if (qEnvironmentVariableIsEmpty("ZORVEK_SCREENSHOTS"))
            QSKIP("screenshots only under Xvfb with ZORVEK_SCREENSHOTS");
        TfNoweKonto window(fWindow->AccountHost(), fWindow.get());
        // The two addresses differ, which does no harm here: OK is never clicked, so no check runs
        // and no account is made.
        Type(&window, {{"pname", "Łucja"}, {"psurname", "Żółkiewska-Wiśniewska"}, {"pemail", "lucja@przykład.pl"},
                       {"pemail2", "lucja@przyklad"}, {"ppass", "tajne"}, {"ppass2", "tajne"}});
        window.Form()->cbRegulamin->setChecked(true);
        Screenshot(&window, QStringLiteral("nowe-konto"));
    }
};

// Creates the QApplication and runs the private slots as tests. The .moc include after it is
// needed because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAccountWindows)
#include "tst_accountwindows.moc"
