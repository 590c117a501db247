// The attachment store as the attachment editor and the attachments page use it, in the main
// window on the offscreen platform, against the real companion server and a real FTP server on
// loopback: web-stored files of 0 bytes to exactly 8 MiB saved and downloaded byte for byte, one
// byte more refused before anything is sent, edits without a file, FTP uploads under free names,
// downloads and deletion on the server's disk, and the FTP failures that register nothing.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "../editors/SaneTestBackend.h"
#include "FtpServer.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "files/WebDownload.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamAttachmentList.h"
#include "ui/editors/QamScanner.h"
#include "ui/editors/mDodajKontakt.h"
#include "ui/editors/mZalacznik.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_QamScanner.h"
#include "ui_mZalacznik.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Each test drives the editor or the main window and then compares the local database row, the
// downloaded bytes or the server's folder with what went in. init() runs before each test and each
// data row: it makes a new folder, settings file and logged-in window, and adds the note that owns
// the attachments. The companion server is started once and shared, while FTP servers belong to
// the test that needs them. Save() is the usual way to store a file, and fPrompt records the
// messages that a user would see.
const QString DemoEmail = QStringLiteral("demo@zorvek.local");

// Fills the uninitialized array byte by byte with values from 0 to 255, so zero bytes and line
// ends can occur and a transfer that treats the data as text would show. The content differs from
// run to run: keep the array to compare with. Size 0 gives an empty array.
QByteArray RandomBytes(qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    for (char &byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// A file that cannot be opened gives an empty array, just like a file of 0 bytes, so a missing
// file fails a comparison with non-empty content.
QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAttachmentStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fHome;
    TDemoServer fServer;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    // Declared after the folder, settings and prompt it is built on, so that it is also destroyed
    // before them.
    std::unique_ptr<TfGlowny> fWindow;
    QList<QUrl> fOpened; // addresses given to the browser
    QString fNote;       // a note of the demo account that owns the attachments
    // Counts the init() calls and numbers the settings files: s1.conf, s2.conf and so on.
    int fStore = 0;

    TEditorHost &Host() { return fWindow->EditorHost(); }
    // Reads one column of an attachment's row in the local database. "-" means there is no such
    // row, which is how attachmentsPage sees a deletion. Column and id are put into the SQL text
    // as they are, so pass only plain names and ids.
    QString Local(const QString &column, const QString &id) {
        return fWindow->QamDB->GetValue(QStringLiteral("SELECT %1 FROM zv_zalaczniki WHERE id=%2").arg(column, id),
                                        QStringLiteral("-"));
    }
    QString AttachmentCount() {
        return fWindow->QamDB->GetValue(QStringLiteral("SELECT COUNT(*) FROM zv_zalaczniki"), QStringLiteral("0"));
    }
    // Writes the file into the test's folder and returns its path; the file is closed by the time
    // the caller uses it. A second call with the same name replaces the content, as ftpStore does
    // with a.pdf after the first upload is done.
    QString LocalFile(const QString &name, const QByteArray &content) {
        const QString path = fRoot->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    // The demo user's FTP store set to that server (as the account window would set it).
    void UseFtp(const TFtpSettings &ftp) {
        // The quotes in the password are doubled because it lands inside an SQL literal: ab'c
        // becomes ab''c. Login, password, folder and id go into one arg() call, which replaces
        // them in a single pass, so a percent sign followed by a digit in the password is not
        // taken for a place marker.
        fWindow->QamDB->ExecSQL(
            QStringLiteral("UPDATE zv_users SET p_ftp=1, p_ftp_address='%1', p_ftp_port=%2, p_ftp_login='%3', "
                           "p_ftp_pass='%4', p_ftp_dir='%5', p_ftp_passiv=1 WHERE id=%6")
                .arg(ftp.Address)
                .arg(ftp.Port)
                .arg(ftp.Login, QString(ftp.Password).replace(u'\'', QStringLiteral("''")), ftp.Dir, fWindow->User.ID));
    }
    // Saves a new attachment of the note from path through the editor, as "Zapisz" without closing.
    QString Save(const QString &path, const QString &name = QString()) {
        // Returns the new attachment's id, or an empty string when loading or saving failed. Id
        // "0" stands for a new attachment, and the owner is set before Load.
        TfZalacznik editor(Host());
        editor.SetOwner(QStringLiteral("0"), fNote);
        if (!editor.Load(QStringLiteral("0")))
            return QString();
        // Without a name from the caller the attachment is stored under the file's own name, so a
        // different name is put in after the file is set.
        editor.SetSendFile(path);
        if (!name.isEmpty())
            editor.Form()->pnazwa->setText(name);
        editor.btnOKClick(nullptr);
        // Tag is 10 after a successful save and 0 after a refused one; only then is editor.ID the
        // id of a stored record.
        return editor.Tag == 10 ? editor.ID : QString();
    }
    QStringList Titles() const {
        QStringList titles;
        for (const auto &message : fPrompt.Messages)
            titles << message.Title;
        return titles;
    }

private slots:
    // Runs once, before the first init(). The scanner backend is configured here so that it is
    // ready before any test opens the scan dialog. A failure here makes Qt Test skip all the
    // tests.
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        QVERIFY(SaneTestBackend::Configure(fHome.filePath(QStringLiteral("sane"))));
    }

    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        // Both addresses are stored before the window is built and logs in, so the requests go to
        // the loopback server.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        fSettings->SetToConfigString(QStringLiteral("WebAddress"), fServer.Address);
        // _PATHDB is global and would still name the previous test's folder, which is deleted
        // together with the old fRoot. mkpath also creates the missing parent folders.
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        // Drops the messages, questions and scripted answers left by the previous test.
        fPrompt = TScriptedPrompt();
        fOpened.clear();
        TGlownyOptions options;
        options.UrlOpener = [this](const QUrl &url) { fOpened << url; };
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        fWindow = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        // With a new settings file every window counts as a first run, and the second tick of this
        // timer would open the modal welcome window in the middle of a test that runs the event
        // loop.
        fWindow->SystemTimer->stop();
        fWindow->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(DemoEmail);
        fWindow->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        fWindow->btnZalogujClick();
        QVERIFY(fWindow->User.IsLoggedIn());
        fWindow->PingTimer->stop();
        QStringList params{QStringLiteral("pnazwa=Dokumenty"), QStringLiteral("ptresc="), QStringLiteral("rowid=0")};
        QString value;
        // A rowid of 0 adds a new note. The result 10 means success, and value then holds the id
        // of the note.
        QCOMPARE(fWindow->SendCommand(nullptr, QStringLiteral("addnote"), &params, value), 10);
        fNote = value;
        // The tests count messages from zero, so nothing from the login or the note may remain.
        fPrompt.Messages.clear();
    }

    // The window goes before the next init() replaces the settings, the prompt's content and the
    // folder it works with.
    void cleanup() { fWindow.reset(); }

    void webStoreRoundTrip_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        // 8 * 1024 * 1024 = 8388608 bytes is still accepted; oneByteOverIsRefusedBeforeSending
        // covers 8388609.
        QTest::newRow("exactly 8 MiB") << qint64(8388608);
    }
    void webStoreRoundTrip() {
        QFETCH(qint64, size);
        const QByteArray content = RandomBytes(size);
        const QString id = Save(LocalFile(QStringLiteral("Umowa zlecenie ż.pdf"), content));
        QVERIFY2(!id.isEmpty(), qPrintable(Titles().join(u',')));
        QCOMPARE(Local(QStringLiteral("pwielkosc"), id), QString::number(size));
        QCOMPARE(Local(QStringLiteral("pnazwa"), id), QStringLiteral("Umowa zlecenie ż.pdf"));
        const QString target = fRoot->filePath(QStringLiteral("pobrany.pdf"));
        QVERIFY(fWindow->DownloadAttachmentTo(id, target));
        QVERIFY(Read(target) == content);
        QVERIFY(fPrompt.Messages.isEmpty());
        // "DownloadByWeb": the browser gets the address, no file is asked for.
        fSettings->SetToConfigBool(QStringLiteral("DownloadByWeb"), true);
        bool asked = false;
        // Returning an empty name would act as a cancelled file dialog; the flag shows whether the
        // chooser was called at all.
        fWindow->SaveFileChooser = [&asked](const QString &) {
            asked = true;
            return QString();
        };
        fWindow->DownloadAttachment(id);
        // A failed QCOMPARE leaves the test, so first() below has an element to return.
        QCOMPARE(fOpened.size(), 1);
        QVERIFY(fOpened.first().path().startsWith(QStringLiteral("/download/")));
        QVERIFY(!asked);
    }

    // A web download that fails leaves the target as it was and nothing beside it.
    void webDownloadFailureKeepsTarget_data() {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("error"); // empty: any text
        QTest::newRow("file not on the server")
            << true << QStringLiteral("Nie odnaleziono pliku na serwerze.");
        QTest::newRow("server not reachable") << false << QString();
    }
    void webDownloadFailureKeepsTarget() {
        QFETCH(bool, serverUp);
        QFETCH(QString, error);
        const QString target = LocalFile(QStringLiteral("pobrany.pdf"), "poprzedni");
        // Taken after the target is written and with hidden files included, so a temporary file
        // left behind under any name makes the second listing differ.
        const QStringList before = QDir(fRoot->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Nothing is expected to listen on port 1, so the connection fails at once without
        // stopping the shared server.
        const QString base = serverUp ? fServer.Address : QStringLiteral("http://127.0.0.1:1");
        QString text;
        const QUrl url = AttachmentUrl(base, QString(32, u'0'), QStringLiteral("brak.pdf"));
        QVERIFY(!WebDownload(url, target, {}, text));
        // The text for an unreachable server is not fixed here, so that row only asks for some
        // explanation; the other row compares it word for word.
        QVERIFY(!text.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(text, error);
        QCOMPARE(Read(target), QByteArray("poprzedni"));
        QCOMPARE(QDir(fRoot->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    }

    // "Skanuj": the scan dialog (driven here once it is up) gives a PDF of all pages or one PNG by
    // the setting; the scanned file is then saved like a picked one and comes back byte for byte.
    void scanAndSave_data() {
        QTest::addColumn<int>("format"); // FormatAttachment
        QTest::addColumn<int>("scans");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("two pages to PDF") << 0 << 2 << ".pdf";
        QTest::newRow("one image to PNG") << 1 << 1 << ".png";
    }
    void scanAndSave() {
        QFETCH(int, format);
        QFETCH(int, scans);
        QFETCH(QString, suffix);
        fSettings->SetToConfigInt(QStringLiteral("FormatAttachment"), format);
        TfZalacznik editor(Host());
        editor.SetOwner(QStringLiteral("0"), fNote);
        QVERIFY(editor.Load(QStringLiteral("0")));
        int clicks = 0;
        QTimer drive;
        // The click on the editor's "Skanuj" below returns only when the modal scan dialog has
        // closed, so the dialog has to be operated by a timer running in its own event loop. While
        // a scan is running or the button is disabled, a tick does nothing and the next one, 20 ms
        // later, tries again.
        connect(&drive, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<TfSkaner *>(QApplication::activeModalWidget());
            if (!dialog || dialog->Busy() || !dialog->Form()->btnSkanuj->isEnabled())
                return;
            // For the PDF row, two ticks scan and a later one presses OK. For the PNG row, the
            // single scan closes the dialog itself, so later ticks find no TfSkaner and OK is not
            // pressed.
            if (clicks < scans) {
                ++clicks;
                dialog->Form()->btnSkanuj->click();
            } else {
                dialog->Form()->btnOK->click(); // a single image has closed the dialog by now
            }
        });
        drive.start(20);
        editor.Form()->btnSkanuj->click();
        drive.stop();
        // Fewer clicks would mean the dialog closed early, for example after the first page of a
        // PDF.
        QCOMPARE(clicks, scans);
        const QString scanned = editor.SendFile;
        QVERIFY2(scanned.endsWith(suffix) && QFileInfo(scanned).size() > 0, qPrintable(scanned));
        QCOMPARE(editor.Form()->pnazwa->text(), QFileInfo(scanned).fileName());
        QCOMPARE(editor.Form()->lStron->text(), QStringLiteral("Stron: %1").arg(scans));
        QVERIFY(!editor.Form()->ImageHolder->pixmap().isNull());
        QCOMPARE(editor.width(), 800);

        editor.btnOKClick(nullptr);
        QCOMPARE(editor.Tag, 10);
        // The scanned file must still exist after the save, because its size and bytes are what
        // the stored copy is compared with.
        QCOMPARE(Local(QStringLiteral("pwielkosc"), editor.ID), QString::number(QFileInfo(scanned).size()));
        const QString target = fRoot->filePath(QStringLiteral("skan") + suffix);
        QVERIFY(fWindow->DownloadAttachmentTo(editor.ID, target));
        QCOMPARE(Read(target), Read(scanned));
    }

    void oneByteOverIsRefusedBeforeSending() {
        const QString before = AttachmentCount();
        TfZalacznik editor(Host());
        editor.SetOwner(QStringLiteral("0"), fNote);
        editor.SetSendFile(LocalFile(QStringLiteral("duzy.bin"), QByteArray(8388609, 'x')));
        editor.btnOKClick(nullptr);
        QCOMPARE(editor.Tag, 0);
        QCOMPARE(fPrompt.Messages.size(), 1);
        // Both sizes read 8.00 because of rounding to two decimals: 8388609 / 1048576 is about
        // 8.000001.
        QCOMPARE(fPrompt.Messages.first().Body,
                 QStringLiteral("Przesyłany plik jest zbyt duży. Maksymalny rozmiar pliku wynosi: 8.00 MB, a "
                                "przesyłany plik zajmuje 8.00 MB."));
        QCOMPARE(fPrompt.Messages.first().Title, QStringLiteral("Problem z załącznikiem"));
        // Together with Tag still being 0, the unchanged count shows that no record was added.
        QCOMPARE(AttachmentCount(), before);
    }

    void editWithoutFileKeepsTheFile() {
        const QByteArray content = RandomBytes(100);
        const QString id = Save(LocalFile(QStringLiteral("plan.txt"), content));
        const QString md5 = Local(QStringLiteral("md5"), id);
        TfZalacznik editor(Host());
        // A real id opens the existing record for editing, so no owner is set and no file is
        // chosen.
        QVERIFY(editor.Load(id));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edycja załącznika"));
        // isHidden() looks only at the button's own state. isVisible() would be false here in any
        // case, since the editor is never shown.
        QVERIFY(!editor.Form()->btnZapiszJako->isHidden());
        QCOMPARE(editor.Form()->pnazwa->text(), QStringLiteral("plan.txt"));
        // The quotes and the percent sign check that the name passes unchanged through the command
        // to the server and into the local database.
        editor.Form()->pnazwa->setText(QStringLiteral("Plan \"roczny\" 100%"));
        editor.btnOKClick(nullptr);
        QCOMPARE(editor.Tag, 10);
        QCOMPARE(Local(QStringLiteral("pnazwa"), id), QStringLiteral("Plan \"roczny\" 100%"));
        // The same checksum shows that the record still describes the old content; the download
        // below confirms it with the bytes.
        QCOMPARE(Local(QStringLiteral("md5"), id), md5);
        const QString target = fRoot->filePath(QStringLiteral("kopia.txt"));
        QVERIFY(fWindow->DownloadAttachmentTo(id, target));
        QCOMPARE(Read(target), content);
    }

    // Both refusals happen in one editor, so the first must leave it usable: a file can still be
    // set and the save tried again. The second path lies in the test's folder but is never
    // created.
    void nothingChosenOrFileGone() {
        TfZalacznik editor(Host());
        editor.SetOwner(QStringLiteral("0"), fNote);
        editor.btnOKClick(nullptr);
        editor.SetSendFile(fRoot->filePath(QStringLiteral("nie ma.pdf")));
        editor.btnOKClick(nullptr);
        QCOMPARE(fPrompt.Messages.size(), 2);
        QCOMPARE(fPrompt.Messages.at(0).Body, QStringLiteral("Nie wybrano żadnego pliku załącznika!"));
        QCOMPARE(fPrompt.Messages.at(1).Body,
                 QStringLiteral("Nie odnaleziono wskazanego pliku: ") + fRoot->filePath(QStringLiteral("nie ma.pdf")));
        QCOMPARE(editor.Tag, 0);
    }

    void ftpStore() {
        TFtpServer ftp;
        QDir(ftp.Root()).mkdir(QStringLiteral("zalaczniki"));
        UseFtp(ftp.Settings(QStringLiteral("zalaczniki")));
        const QString folder = ftp.Root() + QStringLiteral("/zalaczniki/");
        // No size limit on the account's own server; a taken name gets a counter.
        const QByteArray big = RandomBytes(8388609);
        const QString first = Save(LocalFile(QStringLiteral("a.pdf"), big));
        // The local a.pdf is overwritten with new content, but the upload must not touch the first
        // one on the server: it takes the free name a-1.pdf instead.
        const QString second = Save(LocalFile(QStringLiteral("a.pdf"), "drugi"));
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(Titles().join(u',')));
        QCOMPARE(Local(QStringLiteral("ptype"), first), QStringLiteral("ftp"));
        QCOMPARE(Local(QStringLiteral("ppath"), first), QStringLiteral("a.pdf"));
        QCOMPARE(Local(QStringLiteral("ppath"), second), QStringLiteral("a-1.pdf"));
        QCOMPARE(Local(QStringLiteral("pwielkosc"), first), QStringLiteral("8388609"));
        // Sorted by name, "a-1.pdf" comes first because the hyphen sorts before the full stop.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"a-1.pdf", "a.pdf"}));
        QVERIFY(Read(folder + QStringLiteral("a.pdf")) == big);

        const QString target = fRoot->filePath(QStringLiteral("z ftp.pdf"));
        QVERIFY(fWindow->DownloadAttachmentTo(first, target));
        QVERIFY(Read(target) == big);
        // Deletes the attachment whose server name carries the counter; a.pdf staying behind shows
        // that the stored ppath decides which file goes.
        QVERIFY(fWindow->DeleteAttachment(second));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"a.pdf"});

        // A file that vanished from the server: told so, nothing written.
        QFile::remove(folder + QStringLiteral("a.pdf"));
        const QString missing = fRoot->filePath(QStringLiteral("brak.pdf"));
        QVERIFY(!fWindow->DownloadAttachmentTo(first, missing));
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(fPrompt.Messages.constLast().Body, QStringLiteral("Nie odnaleziono załącznika na serwerze FTP."));
        // Deleting it is no error: the record may go.
        fPrompt.Messages.clear();
        // The file is already gone from the server, yet the call has to succeed without a message,
        // or the record could never be removed.
        QVERIFY(fWindow->DeleteAttachment(first));
        QVERIFY(fPrompt.Messages.isEmpty());
    }

    void ftpFailuresRegisterNothing_data() {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("titles");
        // A wrong password gives two messages in this order, a full disk only one; the test
        // compares the whole list of titles.
        QTest::newRow("refused login") << QStringList() << "złe hasło"
                                       << QStringList{"Uwaga! - 0xfc76", "Problem z serwerem FTP"};
        QTest::newRow("full disk") << QStringList{"--full-after", "50000"} << TFtpServer::Password
                                   << QStringList{"Uwaga! - 0xfc56"};
    }
    void ftpFailuresRegisterNothing() {
        QFETCH(QStringList, serverArguments);
        QFETCH(QString, password);
        QFETCH(QStringList, titles);
        TFtpServer ftp(serverArguments);
        UseFtp(ftp.Settings(QString(), password));
        const QString before = AttachmentCount();
        // The 200000 bytes are four times the 50000 given to the server in the "full disk" row, so
        // that upload cannot be completed.
        QVERIFY(Save(LocalFile(QStringLiteral("raport.pdf"), RandomBytes(200000))).isEmpty());
        QCOMPARE(Titles(), titles);
        QCOMPARE(AttachmentCount(), before);
        // Hidden files are listed too, so a partly uploaded file left under any name is noticed.
        QVERIFY(QDir(ftp.Root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void attachmentsPage() {
        const QString kept = Save(LocalFile(QStringLiteral("zostaje.txt"), "1"));
        const QString removed = Save(LocalFile(QStringLiteral("do usunięcia.txt"), "22"));
        TfDodajKontakt owner(Host()); // any editor can hold the page
        // The page is a child of owner but lives on the stack. Being declared later, it is
        // destroyed first and leaves its parent, so owner does not try to delete it.
        QWidget page(&owner);
        page.resize(500, 300);
        TQamAttachmentList list(owner, &page);
        list.ShowNote(fNote);
        QCOMPARE(list.List().VisItems(), 2);
        TQamListItem *item = list.List().FindItemByID(removed);
        QVERIFY(item);
        QCOMPARE(item->FindAs<QLabel>(QStringLiteral("pnazwa"))->text(), QStringLiteral("do usunięcia.txt"));
        // The content "22" is two bytes long, hence 2 B.
        QVERIFY(item->FindAs<QLabel>(QStringLiteral("size"))->text().startsWith(QStringLiteral("Wielkość: <b>2 B</b>")));
        // Answered No: nothing happens; Yes: the record goes and the list follows.
        list.UsunZalacznik(item);
        QCOMPARE(list.List().VisItems(), 2);
        // Until here no answer is scripted, and the prompt then answers No. The Yes is for the
        // second call only.
        fPrompt.Answers = {TUserPrompt::Yes};
        // The item is looked up again by its id, so the call does not depend on the earlier
        // pointer still being valid.
        list.UsunZalacznik(list.List().FindItemByID(removed));
        QCOMPARE(fPrompt.Questions.constLast(),
                 QStringLiteral("Usuwanie załącznika|Na pewno chcesz usunąć załącznik \"do usunięcia.txt\"?"));
        QCOMPARE(list.List().VisItems(), 1);
        // "-" is the default of Local() for a row that does not exist, so the record itself is
        // gone and not just its line in the list.
        QCOMPARE(Local(QStringLiteral("id"), removed), QStringLiteral("-"));
        QVERIFY(list.List().FindItemByID(kept));
    }
};

QTEST_MAIN(TestAttachmentStore)
#include "tst_attachmentstore.moc"
