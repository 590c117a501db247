// The contact and reminder editors in the main window on the offscreen platform, against the real
// companion server (started here on a loopback port with the demo accounts): fill, save, reopen and
// compare with hostile texts; saves that fail keep the window and what was typed; deletion answered
// Yes and No; another owner's private contact; the openers, their modal windows and keys.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mDodajKontakt.h"
#include "ui/editors/mKalendarz.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_mDodajKontakt.h"
#include "ui_mKalendarz.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using TTexts = QMap<QString, QString>; // control name -> text typed

namespace {

// Two accounts with the same password. Tests run as the first; the second owns the private contact
// that the first must not see.
const QString DemoEmail = QStringLiteral("demo@zorvek.local");
const QString AnnaEmail = QStringLiteral("anna.nowak@zorvek.local");

// A snapshot of the editor as "name=value" entries. Comparing two of them covers all the value
// controls at once, including those a test did not touch.
QStringList Fields(QWidget *editor) {
    QStringList fields;
    GetFieldsFromForm(fields, editor);
    return fields;
}

// Fills controls by name. The keys must name line edits or memos, because anything that is not a
// memo is treated as a line edit. A QMap is walked in key order, not in the order the texts were
// written. A failed check here leaves this helper only, and the calling test runs on.
void Type(QWidget *editor, const TTexts &texts) {
    for (auto text = texts.cbegin(); text != texts.cend(); ++text) {
        QWidget *control = QamFindControl(editor, text.key());
        QVERIFY2(control, qPrintable(text.key()));
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            memo->setPlainText(text.value());
        else
            qobject_cast<QLineEdit *>(control)->setText(text.value());
    }
}

// Runs check on the modal window that opens next, then lets the opener continue.
void OnModal(std::function<void(QWidget *)> check) {
    // The opener blocks in the modal window's own event loop, so the check has to be queued before
    // the opener is called; the timer then fires inside that loop. Hence OnModal stands before
    // each trigger in the tests.
    QTimer::singleShot(0, qApp, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        check(modal);
        // Without this the modal loop would not end and the test would hang. A check that already
        // closed the window, by a key for example, needs nothing more.
        if (modal->isVisible())
            modal->close();
    });
}

} // namespace

// The server lives for the whole run, while the folder, settings, prompt and main window are new
// for each test and data row. Rows saved on the server by earlier tests stay there, so the tests
// go by the id of the row they made and not by row counts.
class TestEditors : public QObject {
    Q_OBJECT

private:
    // Declared before the server that is started in it, so it is removed after the server object
    // is gone.
    QTemporaryDir fHome;
    TDemoServer fServer; // started once for the run
    // Kept apart from the settings, because a test may point "ApiAddress" elsewhere; LogIn writes
    // this one back.
    QString fServerAddress;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    // Built from the prompt and the settings, and declared after them so that it is destroyed
    // first.
    std::unique_ptr<TfGlowny> fWindow;
    // Numbers the settings files s1.conf, s2.conf and so on, giving each test a name not used
    // before in this run.
    int fStore = 0;

    // Replaces the main window by a new one logged in as the given account. The settings and the
    // data folder stay, so a second call within a test changes the user and not the place.
    // References taken from the old window, Host() among them, are invalid afterwards.
    void LogIn(const QString &email) {
        // Destroyed before the new one is built; a plain assignment would have both windows alive
        // at the same time.
        fWindow.reset();
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServerAddress);
        TGlownyOptions options;
        // Links go nowhere, so a test run opens no browser.
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        fWindow = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        // Both timers are stopped so that no timed work comes between the steps of a test; this
        // one before the login, PingTimer after it.
        fWindow->SystemTimer->stop();
        fWindow->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(email);
        fWindow->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        fWindow->btnZalogujClick();
        QVERIFY(fWindow->User.IsLoggedIn());
        fWindow->PingTimer->stop();
        // Tests count messages from zero, so whatever the login reported is dropped.
        fPrompt.Messages.clear();
    }

    TEditorHost &Host() { return fWindow->EditorHost(); }

    // The highest id in the local table, read straight after a save to learn the id of the new
    // row. The same value before and after a save shows that no row was added.
    QString LastId(const QString &table) {
        return fWindow->QamDB->GetValue(QStringLiteral("SELECT MAX(id) FROM ") + table, QStringLiteral("0"));
    }
    // The fallback "-" marks a row that is not there, which an empty result could not tell apart
    // from an empty column.
    QString LocalValue(const QString &table, const QString &column, const QString &id) {
        return fWindow->QamDB->GetValue(
            QStringLiteral("SELECT %1 FROM %2 WHERE id=%3").arg(column, table, id), QStringLiteral("-"));
    }

    // Saves a new contact through its editor; its id.
    QString AddContact(const TTexts &texts, bool privateContact = false) {
        // Id "0" opens the editor on a new record. An empty result means that loading or saving
        // failed; a Tag of 10 is the editor's sign of a completed save.
        TfDodajKontakt editor(Host());
        if (!editor.Load(QStringLiteral("0")))
            return QString();
        Type(&editor, texts);
        // Set apart from the texts, as Type handles text controls only.
        editor.Form()->pprywatny->setChecked(privateContact);
        editor.btnOKClick(editor.Form()->btnOK);
        return editor.Tag == 10 ? LastId(QStringLiteral("zv_kontakty")) : QString();
    }

    // Looks for a part of the body, since a message can carry more than the code or phrase a test
    // knows. Titles are not searched.
    bool MessageContains(const QString &text) const {
        for (const TScriptedPrompt::TMessage &message : fPrompt.Messages)
            if (message.Body.contains(text))
                return true;
        return false;
    }

private slots:
    // Runs once before all tests. If the server does not start, Qt Test skips the rest, and the
    // server's output becomes the failure text.
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        fServerAddress = fServer.Address;
    }

    void init() {
        // Replacing the folder deletes the one of the previous test with all its files.
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        // The path is global and has to be set, and the folder made, before LogIn builds the
        // window that works with the local tables.
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // Drops the questions, messages and unused answers of the previous test.
        fPrompt = TScriptedPrompt();
        LogIn(DemoEmail);
    }

    // Ends the window here, before the next init replaces the folder, the settings and the prompt
    // it was built with.
    void cleanup() { fWindow.reset(); }

    // One map per row; controls not named keep the defaults of a new contact. The texts must
    // survive the way to the server, into the local tables and back into an editor.
    void contactRoundTrip_data() {
        QTest::addColumn<TTexts>("texts");
        // The prefix and the blanks in the numbers must be stored as typed, because the local
        // value is compared without any reformatting.
        QTest::newRow("Polish") << TTexts{{"pfirma", "Zakład Usług Różnych"},
                                          {"pimie", "Łucja"},
                                          {"pnazwisko", "Żółkiewska-Źdźbło"},
                                          {"pnip", "PL 526-025-09-95"},
                                          {"pregon", "732065814"},
                                          {"ppesel", "44051401359"},
                                          {"pbank", "61 1090 1014 0000 0712 1981 2874"},
                                          {"pemail", "lucja@zaklad.pl"}};
        QTest::newRow("quotes and semicolons")
            << TTexts{{"pfirma", "O'Brien \"Firma\"; DROP TABLE zv_kontakty; --"},
                      {"padres", "a'; DELETE FROM zv_users WHERE '1'='1"},
                      {"pnazwisko", "\\'\\\"; %; _"}};
        // The closing tag and the id element would end the row document early and bring in another
        // id if they were not escaped on the way.
        QTest::newRow("markup") << TTexts{{"pfirma", "<b>Firma</b> & ]]> <![CDATA[x]]>"},
                                          {"pnazwisko", "a < b > c &lt; &amp;"},
                                          {"pmiejscowosc", "</data><id>1</id>"}};
        // "#13#10" is how a line break travels: typed, it comes back as one, and sends as it was typed.
        QTest::newRow("line break text") << TTexts{{"pimie", "Jan#13#10Maria"}};
        // The second emoji is a base sign followed by a skin tone, each a surrogate pair: four
        // UTF-16 units that must stay in order.
        QTest::newRow("emoji") << TTexts{{"pnazwisko", "Kowalski 😀👍🏽"}, {"pskype", "🙂 ⚡"}};
        // U+0105 takes two bytes in UTF-8, so 250 of them make 500 bytes and a limit counted in
        // bytes would cut the text. The last text has 240 + 9 = 249 characters.
        QTest::newRow("longest") << TTexts{{"pfirma", QString(250, QChar(0x0105))},
                                           {"pnazwisko", QString(100, u'Z')},
                                           {"pemail", QString(240, u'a') + "@firma.pl"}};
    }
    // Saves a new contact, checks the local row and the list, reopens the contact in a second
    // editor and changes it there. The local row holds real CR LF pairs, so they are turned into
    // "#13#10" before the comparison with the typed text.
    void contactRoundTrip() {
        QFETCH(TTexts, texts);
        TfDodajKontakt editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        // Load presets a new contact: the country, and the logged-in user in cbOpiekun.
        QCOMPARE(editor.Form()->pkraj->text(), QStringLiteral("Polska"));
        QCOMPARE(editor.Form()->cbOpiekun->SelectedId(), fWindow->User.ID);
        Type(&editor, texts);
        // Taken before saving and with the presets included, so the reopened editor must match in
        // fields that were not typed too.
        const QStringList typed = Fields(&editor);
        editor.btnOKClick(editor.Form()->btnOK);
        QCOMPARE(editor.Tag, 10);
        // Saving through the button also closes the editor; openersAndKeys shows the case without
        // a button.
        QVERIFY(!editor.isVisible());
        const QString id = LastId(QStringLiteral("zv_kontakty"));
        // The local copy holds what was typed: no text changed what SQL did on either side.
        for (auto text = texts.cbegin(); text != texts.cend(); ++text)
            QCOMPARE(LocalValue(QStringLiteral("zv_kontakty"), text.key(), id).replace("\r\n", "#13#10"),
                     text.value().trimmed());
        QVERIFY(fWindow->ListaKontakt->FindItemByID(id)); // the list shows it

        // A separate editor object, so its contents come from the saved row and not from what the
        // first one still holds.
        TfDodajKontakt reopened(Host());
        QVERIFY(reopened.Load(id));
        QCOMPARE(reopened.ID, id);
        QCOMPARE(Fields(&reopened), typed);
        QCOMPARE(reopened.windowTitle(), QStringLiteral("Edycja kontaktu"));
        // The heading is the company, or the first name and surname if the company is blank.
        // Trimming removes the joining blank when one of the two is missing, as in the emoji row,
        // which has a surname only.
        QCOMPARE(reopened.findChild<QLabel *>(QStringLiteral("labelTop"))->text(),
                 reopened.Form()->pfirma->text().trimmed().isEmpty()
                     ? (reopened.Form()->pimie->text() + " " + reopened.Form()->pnazwisko->text()).trimmed()
                     : reopened.Form()->pfirma->text().trimmed());
        QVERIFY(fPrompt.Messages.isEmpty());

        // A partial change: only the surname, the rest stays.
        reopened.Form()->pnazwisko->setText(QStringLiteral("Zmieniony"));
        reopened.btnOKClick(reopened.Form()->btnOK);
        QCOMPARE(reopened.Tag, 10);
        QCOMPARE(LocalValue(QStringLiteral("zv_kontakty"), QStringLiteral("pnazwisko"), id),
                 QStringLiteral("Zmieniony"));
        // The highest id has not moved: the second save updated the row instead of adding another.
        QCOMPARE(LastId(QStringLiteral("zv_kontakty")), id);
    }

    // An e-mail alone is not enough: the save stops with one message, puts the focus on the
    // company field and adds no row. The same editor can then be completed and saved.
    void contactNeedsAName() {
        TfDodajKontakt editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.Form()->pemail->setText(QStringLiteral("bez@nazwy.pl"));
        // The focus starts on another field, so finding it on pfirma later proves that the refused
        // save moved it.
        editor.Form()->pemail->setFocus();
        const QString before = LastId(QStringLiteral("zv_kontakty"));
        editor.btnOKClick(editor.Form()->btnOK);
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Wymagane pola!"));
        QCOMPARE(QApplication::focusWidget(), editor.Form()->pfirma);
        QCOMPARE(LastId(QStringLiteral("zv_kontakty")), before);
        // A surname alone is enough.
        editor.Form()->pnazwisko->setText(QStringLiteral("Samotny"));
        editor.btnOKClick(editor.Form()->btnOK);
        QCOMPARE(editor.Tag, 10);
    }

    void reminderRoundTrip() {
        QString description;
        // A line has 43 UTF-16 units, so the loop ends after 233 lines with 10019 units and the
        // cut to 10000 falls 24 units into the last line, right after "<![". Keep the cut away
        // from the emoji when changing the text, as half a surrogate pair would not survive the
        // trip, and away from blanks.
        while (description.size() < 10000)
            description += QStringLiteral("Wiersz z ; ' \" < ]]> <![CDATA[ & 😀 zażółć\n");
        description.truncate(10000);
        TfKalendarz editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        QVERIFY(editor.Form()->pstan->isChecked()); // shown by default
        // A new reminder is set to the current moment; the minute allows for the time spent
        // loading.
        QVERIFY(qAbs(editor.Form()->pdata->DateTime().secsTo(QDateTime::currentDateTime())) < 60);
        Type(&editor, {{"pnazwa", "Spotkanie \"Q1\"; <b>]]></b> 📅"}, {"popis", description}});
        editor.Form()->pdata->SetDateTime(QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7)));
        // The opposite of the default, so a value that was not saved would come back ticked and be
        // noticed.
        editor.Form()->pstan->setChecked(false);
        const QStringList typed = Fields(&editor);
        editor.btnOKClick(editor.Form()->btnOK);
        QCOMPARE(editor.Tag, 10);
        const QString id = LastId(QStringLiteral("zv_kalendarz"));
        QCOMPARE(LocalValue(QStringLiteral("zv_kalendarz"), QStringLiteral("pdata"), id),
                 QStringLiteral("2031-03-04 05:06:07"));
        // The memo holds "\n" and the table CR LF, so the expected text is converted first.
        QCOMPARE(LocalValue(QStringLiteral("zv_kalendarz"), QStringLiteral("popis"), id),
                 description.trimmed().replace(QLatin1String("\n"), QLatin1String("\r\n")));

        TfKalendarz reopened(Host());
        QVERIFY(reopened.Load(id));
        QCOMPARE(Fields(&reopened), typed);
        QCOMPARE(reopened.Form()->popis->toPlainText(), description.trimmed());
        QCOMPARE(reopened.windowTitle(), QStringLiteral("Edycja przypomnienia"));
        // The heading shows the markup in the name as plain characters.
        QCOMPARE(reopened.findChild<QLabel *>(QStringLiteral("labelTop"))->text(),
                 QStringLiteral("Spotkanie \"Q1\"; <b>]]></b> 📅"));
    }

    // The first column selects how the save is made to fail, the second is a part of the message
    // the user must then see.
    void failedSaveKeepsTheWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("server refuses") << "refused"
                                        << "Kod błędu:-301";
        QTest::newRow("server unreachable") << "unreachable"
                                            << "Wystąpił problem z połączeniem z serwerem";
        QTest::newRow("offline mode") << "offline"
                                      << "Rozkaz nie został rozpoznany";
    }
    // Runs a changed contact and then a new reminder through the same failure. In both cases the
    // Tag stays 0, the window stays open, the fields keep what was typed and a message explains
    // the failure.
    void failedSaveKeepsTheWindow() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        // Saved while the connection still works, so the contact pass has an existing row to edit.
        const QString id = AddContact({{"pnazwisko", "Do zmiany"}});
        QVERIFY(!id.isEmpty());
        // What the first pass breaks stays broken for the second: in the offline row TrybOffline
        // is already true when the reminder is loaded.
        for (const bool reminder : {false, true}) {
            std::unique_ptr<TQamEditor> editor;
            if (reminder)
                editor = std::make_unique<TfKalendarz>(Host());
            else
                editor = std::make_unique<TfDodajKontakt>(Host());
            QVERIFY(editor->Load(reminder ? QStringLiteral("0") : id));
            editor->show();
            Type(editor.get(), {{reminder ? "popis" : "pimie", "Ważny; tekst\n<który> nie zginie 😀"},
                                {reminder ? "pnazwa" : "pfirma", "Firma \"X\""}});
            const QStringList typed = Fields(editor.get());
            if (how == QLatin1String("refused") && !reminder) {
                // The contact is deleted on the server while its editor is open, so the save
                // refers to a row that is gone. A result of 10 means the command succeeded.
                QStringList params{QStringLiteral("rowid=") + id};
                QString value;
                QCOMPARE(fWindow->SendCommand(nullptr, QStringLiteral("delcontact"), &params, value), 10);
            } else if (how == QLatin1String("refused")) {
                // The new reminder gets an id the server has no row for, which turns the save into
                // a change of a missing row.
                editor->ID = QStringLiteral("987654321");
            } else if (how == QLatin1String("unreachable")) {
                // Port 0 lets the system choose a free port. Once the probe is closed nothing
                // listens there, and a connection to it is refused at once instead of waiting for
                // a timeout.
                QTcpServer probe;
                QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
                const quint16 port = probe.serverPort();
                probe.close();
                fSettings->SetToConfigString(QStringLiteral("ApiAddress"),
                                             QStringLiteral("http://127.0.0.1:%1").arg(port));
            } else {
                fWindow->TrybOffline = true;
            }
            // Messages from the preparation must not pass for the one the failed save has to show.
            fPrompt.Messages.clear();
            // The pointer is to the common base class, so the buttons are looked up by name
            // instead of through the form.
            editor->btnOKClick(editor->findChild<QPushButton *>(QStringLiteral("btnOK")));
            QCOMPARE(editor->Tag, 0);
            QVERIFY(editor->isVisible());
            QCOMPARE(Fields(editor.get()), typed);
            // value(0) gives an empty message if none was recorded, so the failure text can be
            // built in that case as well.
            QVERIFY2(MessageContains(message), qPrintable(fPrompt.Messages.value(0).Body));
            // Cancelling closes it.
            editor->findChild<QPushButton *>(QStringLiteral("btnAnuluj"))->click();
            QVERIFY(!editor->isVisible());
            if (!fWindow->User.IsLoggedIn())
                break; // the lost connection ended the session
        }
    }

    void deletion_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("yes");
        QTest::newRow("contact, No") << int(TfGlowny::pgKontakty) << false;
        QTest::newRow("contact, Yes") << int(TfGlowny::pgKontakty) << true;
        QTest::newRow("reminder, No") << int(TfGlowny::pgKalendarz) << false;
        QTest::newRow("reminder, Yes") << int(TfGlowny::pgKalendarz) << true;
    }
    // Deletes an entry of its own making through the list's menu action. After No, both the local
    // row and the list entry must remain; after Yes, both must be gone.
    void deletion() {
        QFETCH(int, page);
        QFETCH(bool, yes);
        const bool contact = page == TfGlowny::pgKontakty;
        const QString table = contact ? QStringLiteral("zv_kontakty") : QStringLiteral("zv_kalendarz");
        QString id;
        if (contact) {
            // The quotes in the name end up inside the quotes of the question and must appear
            // there unchanged.
            id = AddContact({{"pnazwisko", "Do \"usunięcia\""}});
        } else {
            TfKalendarz editor(Host());
            QVERIFY(editor.Load(QStringLiteral("0")));
            Type(&editor, {{"pnazwa", "Przypomnienie do usunięcia"}});
            editor.btnOKClick(editor.Form()->btnOK);
            id = LastId(table);
        }
        TQamListItems *list = fWindow->PageList(page);
        // Stands in for opening the context menu: the action works on the entry remembered here.
        fWindow->popupOnItem = list->FindItemByID(id);
        QVERIFY(fWindow->popupOnItem);
        // The name is the text of the entry's name label.
        const QString name =
            fWindow->popupOnItem
                ->FindAs<QLabel>(contact ? QStringLiteral("nazwisko") : QStringLiteral("nazwa"))
                ->text();
        QVERIFY(name.contains(contact ? QStringLiteral("Do \"usunięcia\"") : QStringLiteral("do usunięcia")));
        // Queued beforehand, because the question is asked and answered within the call below.
        fPrompt.Answers = {yes ? TUserPrompt::Yes : TUserPrompt::No};
        fWindow->acUsunExecute(page);
        // The prompt records a question as its title and text joined by "|". The comparison with a
        // list of one also shows that it was asked once.
        QCOMPARE(fPrompt.Questions,
                 QStringList{contact ? "Usuwanie kontaktu|Na pewno chcesz usunąć kontakt \"" + name + "\"?"
                                     : "Usuwanie przypomnienia|Na pewno chcesz usunąć przypomnienie \"" +
                                           name + "\"?"});
        // For a deleted row the lookup gives "-", which differs from the id.
        QCOMPARE(LocalValue(table, QStringLiteral("id"), id) == id, !yes);
        QCOMPARE(list->HasRowID(id), !yes); // a pooled entry may keep the deleted row's id
        QVERIFY(fPrompt.Messages.isEmpty());
        // With no entry under the menu nothing is asked.
        fWindow->popupOnItem = nullptr;
        fWindow->acUsunExecute(page);
        // Still the one question from before, so the second call ended without asking.
        QCOMPARE(fPrompt.Questions.size(), 1);
    }

    // Checks a private contact from three sides: another user's copy does not receive it, an
    // editor does not open it online or offline, and the owner can open a private contact
    // normally.
    void anotherOwnersPrivateContact() {
        LogIn(AnnaEmail);
        const QString id = AddContact({{"pnazwisko", "Prywatny Anny"}}, true);
        QVERIFY(!id.isEmpty());
        LogIn(DemoEmail);
        // After the change of user the local table has no such row, so the private contact was not
        // handed to this account.
        QCOMPARE(LocalValue(QStringLiteral("zv_kontakty"), QStringLiteral("id"), id), QStringLiteral("-"));
        // The server refuses to give it.
        {
            TfDodajKontakt editor(Host());
            QVERIFY(!editor.Load(id));
            QVERIFY(MessageContains(QStringLiteral("Kod błędu:-300")));
        }
        // A copy that holds it anyway (read offline from the local tables) closes the editor at once.
        fWindow->QamDB->ExecSQL(QStringLiteral("INSERT INTO zv_kontakty (id, pnazwisko, pprywatny, idu) "
                                               "VALUES (%1, 'Prywatny Anny', 1, 987)")
                                    .arg(id));
        // The inserted row has 987 as its idu, which is not the logged-in user's. The messages are
        // cleared next because the server's refusal above left one, while this case must end
        // silently.
        fWindow->TrybOffline = true;
        fPrompt.Messages.clear();
        TfDodajKontakt editor(Host());
        QVERIFY(!editor.Load(id));
        QVERIFY(fPrompt.Messages.isEmpty());
        // Its own private contact opens.
        fWindow->TrybOffline = false;
        // Needs the connection restored just above, since saving does not work in offline mode.
        const QString own = AddContact({{"pnazwisko", "Mój prywatny"}}, true);
        TfDodajKontakt mine(Host());
        QVERIFY(mine.Load(own));
        QVERIFY(mine.Form()->pprywatny->isChecked());
    }

    // Drives the main window's own actions. Each trigger returns only after its modal window has
    // closed, so the checks on the open window are handed to OnModal first and the results are
    // read afterwards.
    void openersAndKeys() {
        // "Dodaj kontakt": a modal editor; Ctrl+Enter saves and closes it.
        OnModal([](QWidget *modal) {
            auto *editor = qobject_cast<TfDodajKontakt *>(modal);
            QVERIFY(editor);
            QCOMPARE(editor->windowTitle(), QStringLiteral("Dodaj kontakt"));
            editor->Form()->pnazwisko->setText(QStringLiteral("Z klawiatury"));
            editor->Form()->pnazwisko->setFocus();
            QTest::keyClick(editor->Form()->pnazwisko, Qt::Key_Return); // Enter moves on
            // The editor's own focusWidget is asked, which does not depend on the window being the
            // active one.
            QCOMPARE(editor->focusWidget(), editor->Form()->padres);
            QTest::keyClick(editor->Form()->padres, Qt::Key_Return, Qt::ControlModifier);
            // Read inside the check, while the editor is sure to exist still.
            QCOMPARE(editor->Tag, 10);
        });
        fWindow->findChild<QAction *>(QStringLiteral("acDodajKontakt"))->trigger();
        const QString id = LastId(QStringLiteral("zv_kontakty"));
        QCOMPARE(LocalValue(QStringLiteral("zv_kontakty"), QStringLiteral("pnazwisko"), id),
                 QStringLiteral("Z klawiatury"));

        // "Dodaj przypomnienie" takes the calendar's day; Escape cancels.
        const QDate day(2032, 2, 29);
        // A leap day, a date that will not coincide with the current one by chance.
        fWindow->findChild<QCalendarWidget *>(QStringLiteral("Kalendarz"))->setSelectedDate(day);
        OnModal([day](QWidget *modal) {
            auto *editor = qobject_cast<TfKalendarz *>(modal);
            QVERIFY(editor);
            // The date comes from the calendar and the time from the clock, hence two separate
            // checks.
            QCOMPARE(editor->Form()->pdata->DateTime().date(), day);
            QVERIFY(qAbs(editor->Form()->pdata->DateTime().time().secsTo(QTime::currentTime())) < 60);
            QTest::keyClick(editor->Form()->pnazwa, Qt::Key_Escape);
            QVERIFY(!editor->isVisible());
            // Escape closed the window without the sign of a save.
            QCOMPARE(editor->Tag, 0);
        });
        fWindow->findChild<QAction *>(QStringLiteral("acDodajPrzypomnienie"))->trigger();

        // Editing with "fastRead" 0: the window shows first and loads 20 ms later.
        TfKalendarz saved(Host());
        QVERIFY(saved.Load(QStringLiteral("0")));
        Type(&saved, {{"pnazwa", "Wczytywany później"}, {"popis", "a\nb"}});
        saved.btnOKClick(nullptr); // a save without the button keeps the window
        QCOMPARE(saved.Tag, 10);
        const QString reminder = LastId(QStringLiteral("zv_kalendarz"));
        // Changed after the save above, so it affects only the opening that follows.
        fSettings->SetToConfigInt(QStringLiteral("fastRead"), 0);
        OnModal([](QWidget *modal) {
            auto *editor = qobject_cast<TfKalendarz *>(modal);
            QVERIFY(editor);
            // The field is empty at first; the macro keeps processing events and retries until the
            // delayed load has filled it. A plain comparison would run too early.
            QTRY_COMPARE(editor->Form()->pnazwa->text(), QStringLiteral("Wczytywany później"));
            QVERIFY(editor->Form()->pnazwa->isEnabled());
            QCOMPARE(editor->Form()->popis->toPlainText(), QStringLiteral("a\nb"));
        });
        fWindow->DodajEdytujKalendarz2(reminder);

        // A task needs an active project.
        fWindow->DodajEdytujZadanie(QStringLiteral("0"));
        // No modal check is queued here, because a message is expected in place of a window. The
        // count of 1 also shows that the steps before produced no message.
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Wybierz projekt"));
    }
};

// Provides main with a QApplication, which the widgets need; the moc output below belongs to the
// class declared in this .cpp file.
QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
