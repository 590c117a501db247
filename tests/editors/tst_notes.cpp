// The note editor in the main window on the offscreen platform, against the real companion server
// (started here on a loopback port with the demo account): a note added, saved, reopened and
// compared with Polish and hostile texts; the main window's opener.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "../app/Screenshot.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamAttachmentList.h"
#include "ui/editors/mNotatka.h"
#include "ui/editors/mZalacznik.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include "ui_mNotatka.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestNotes : public QObject {
    Q_OBJECT

    QTemporaryDir fHome;
    TDemoServer fServer;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    std::unique_ptr<TfGlowny> fWindow;

    TEditorHost &Host() { return fWindow->EditorHost(); }
    QString LocalValue(const QString &column, const QString &id) {
        return fWindow->QamDB->GetValue(QStringLiteral("SELECT %1 FROM zv_notatki WHERE id=%2").arg(column, id),
                                        QStringLiteral("-"));
    }

private slots:
    void initTestCase() { QVERIFY2(fServer.Start(fHome), fServer.Output.constData()); }

    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s.conf")));
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        fPrompt = TScriptedPrompt();
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        TGlownyOptions options;
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        fWindow = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        fWindow->SystemTimer->stop();
        fWindow->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(QStringLiteral("demo@zorvek.local"));
        fWindow->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        fWindow->btnZalogujClick();
        QVERIFY(fWindow->User.IsLoggedIn());
        fWindow->PingTimer->stop();
        fPrompt.Messages.clear();
    }

    void cleanup() { fWindow.reset(); }

    void roundTrip_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::newRow("Polish") << "Zażółć gęślą jaźń" << "Łódź, ul. Źródlana 5\nŻółte róże – „cytat”";
        QTest::newRow("quotes and SQL") << "O'Brien \"x\"; DROP TABLE zv_notatki; --"
                                        << "a'; DELETE FROM zv_users WHERE '1'='1\n\\'\\\"; %; _";
        QTest::newRow("markup") << "<b>Notatka</b> & ]]>" << "</data><id>1</id>\n<![CDATA[x]]> &amp;";
        QTest::newRow("emoji") << "Plan 😀" << "⚡ 👍🏽";
    }
    void roundTrip() {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        TfNotatka editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        QCOMPARE(editor.windowTitle(), QStringLiteral("Notatka"));
        QCOMPARE(editor.Form()->labelTop->text(), QStringLiteral("Dodaj nową notatkę..."));
        editor.Form()->pnazwa->setText(subject);
        editor.Form()->ptresc->setPlainText(text);
        editor.btnOKClick(editor.Form()->btnOK);
        QCOMPARE(editor.Tag, 10);
        const QString id = editor.ID;
        QVERIFY(id.toInt() > 0);
        QCOMPARE(LocalValue("pnazwa", id), subject);
        QVERIFY(fWindow->ListaNotatek->FindItemByID(id)); // the notes tab shows it

        TfNotatka reopened(Host());
        QVERIFY(reopened.Load(id));
        QCOMPARE(reopened.ID, id);
        QCOMPARE(reopened.windowTitle(), QStringLiteral("Edycja notatki"));
        QCOMPARE(reopened.Form()->labelTop->text(), subject.trimmed());
        QCOMPARE(reopened.Form()->pnazwa->text(), subject);
        QCOMPARE(reopened.Form()->ptresc->toPlainText(), text);

        // An edit keeps the id.
        reopened.Form()->ptresc->setPlainText(text + " (zmiana)");
        reopened.btnOKClick(reopened.Form()->btnOK);
        QCOMPARE(reopened.Tag, 10);
        QCOMPARE(reopened.ID, id);
        QCOMPARE(LocalValue("ptresc", id).replace("\r\n", "\n"), text + " (zmiana)");
    }

    // Escape never closes the note window. On the attachments page a letter opens the list's search
    // bar with it and the list follows the typed text; Escape hides the bar and lists all again; a
    // wheel step over the list moves it one line, beside the list nothing.
    void keysAndWheel() {
        TfNotatka editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        editor.Form()->pnazwa->setText(QStringLiteral("Z załącznikami"));
        editor.btnOKClick(nullptr);
        QCOMPARE(editor.Tag, 10);
        // The list reads the local table: enough rows to scroll, half of them named "Umowa", the only
        // names with an "m".
        for (int i = 1; i <= 12; ++i)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_zalaczniki (id, id_notatki, idu, pnazwa, pwielkosc, mod_time) "
                               "VALUES (%1, %2, %3, '%4 %1.pdf', %1, 0)")
                    .arg(QString::number(9000 + i), editor.ID, fWindow->User.ID,
                         i % 2 ? QStringLiteral("Faktura") : QStringLiteral("Umowa")));
        editor.OdswiezTabelki();
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        TQamListItems &list = editor.ListaZalacznikow().List();
        QCOMPARE(list.VisItems(), 12);

        editor.Form()->pnazwa->setFocus();
        editor.Form()->pnazwa->end(false);
        QTest::keyClick(editor.Form()->pnazwa, Qt::Key_Escape);
        QVERIFY(editor.isVisible());
        QTest::keyClick(editor.Form()->pnazwa, Qt::Key_U);
        QCOMPARE(editor.Form()->pnazwa->text(), QStringLiteral("Z załącznikamiu"));
        QVERIFY(!list.IsQuickSearchVisible());

        editor.Form()->PC->setCurrentWidget(editor.Form()->pgZalaczniki);
        editor.Form()->btnDodajZalacznik->setFocus();
        // The key's release reaches the search box, which then filters.
        QTest::keyPress(editor.Form()->btnDodajZalacznik, Qt::Key_M);
        QVERIFY(list.IsQuickSearchVisible());
        QCOMPARE(list.PanelSearchEdit()->text(), QStringLiteral("M"));
        QCOMPARE(QApplication::focusWidget(), list.PanelSearchEdit());
        QTest::keyRelease(list.PanelSearchEdit(), Qt::Key_M);
        QCOMPARE(list.VisItems(), 6);
        QTest::keyClick(list.PanelSearchEdit(), Qt::Key_Escape);
        QVERIFY(!list.IsQuickSearchVisible());
        QCOMPARE(list.VisItems(), 12);
        QTest::keyClick(editor.Form()->btnDodajZalacznik, Qt::Key_Escape);
        QVERIFY(editor.isVisible());

        QScrollBar *bar = list.Scroll()->verticalScrollBar();
        QVERIFY(bar->maximum() > bar->singleStep());
        // At the middle of the list's visible part, given to the widget found there.
        const QPoint middle = list.Scroll()->viewport()->mapToGlobal(list.Scroll()->viewport()->rect().center());
        const auto wheel = [&](QWidget *widget, int delta) {
            const QPoint at = widget == editor.Form()->labelTop ? widget->rect().center() : widget->mapFromGlobal(middle);
            QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(widget, &event);
        };
        QWidget *entry = list.Scroll()->viewport()->childAt(list.Scroll()->viewport()->rect().center());
        QVERIFY(entry);
        wheel(entry, -120);
        QCOMPARE(bar->value(), bar->singleStep());
        wheel(editor.Form()->labelTop, -120);
        QCOMPARE(bar->value(), bar->singleStep());
        wheel(entry, 120);
        QCOMPARE(bar->value(), 0);
    }

    // Under Xvfb with ZORVEK_SCREENSHOTS=<folder>: the note on both pages and the attachment editor,
    // with Polish data, for a look at clipped texts and empty areas.
    void screenshots() {
        if (qEnvironmentVariableIsEmpty("ZORVEK_SCREENSHOTS"))
            QSKIP("screenshots only under Xvfb with ZORVEK_SCREENSHOTS");
        TfNotatka note(Host());
        QVERIFY(note.Load(QStringLiteral("0")));
        note.Form()->pnazwa->setText(QStringLiteral("Spotkanie z Żanetą Łęcką — źródła i ceny"));
        note.Form()->ptresc->setPlainText(QStringLiteral("Zażółć gęślą jaźń.\nUzgodnić terminy dostaw do Łodzi."));
        note.btnOKClick(nullptr);
        for (int i = 1; i <= 4; ++i)
            fWindow->QamDB->ExecSQL(
                QStringLiteral("INSERT INTO zv_zalaczniki (id, id_notatki, idu, pnazwa, pwielkosc, mod_time) "
                               "VALUES (%1, %2, %3, 'Umowa współpracy — część %1.pdf', %4, 0)")
                    .arg(QString::number(9100 + i), note.ID, fWindow->User.ID, QString::number(i * 123456)));
        note.OdswiezTabelki();
        Screenshot(&note, QStringLiteral("notatka"));
        note.Form()->PC->setCurrentWidget(note.Form()->pgZalaczniki);
        Screenshot(&note, QStringLiteral("notatka-zalaczniki"));
        note.close();

        TfZalacznik attachment(Host());
        QVERIFY(attachment.Load(QStringLiteral("0")));
        attachment.SetOwner(QStringLiteral("0"), note.ID);
        QFile file(fHome.filePath(QStringLiteral("Oferta dla Wrocławia.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        attachment.SetSendFile(file.fileName());
        Screenshot(&attachment, QStringLiteral("zalacznik"));
    }

    // The main window's opener shows the note and frees it afterwards.
    void opener() {
        TfNotatka editor(Host());
        QVERIFY(editor.Load(QStringLiteral("0")));
        editor.Form()->pnazwa->setText(QStringLiteral("Otwierana"));
        editor.btnOKClick(editor.Form()->btnOK);
        const QString id = editor.ID;
        QString shown;
        // Polled: the opener's loading runs the event loop before the window is shown.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, qApp, [&] {
            auto *note = qobject_cast<TfNotatka *>(QApplication::activeModalWidget());
            if (!note)
                return;
            poll.stop();
            shown = note->Form()->pnazwa->text();
            note->btnAnulujClick();
        });
        poll.start();
        fWindow->DodajEdytujNotatke(id);
        QCOMPARE(shown, QStringLiteral("Otwierana"));
        QVERIFY(!fWindow->findChild<TfNotatka *>());
    }
};

QTEST_MAIN(TestNotes)
#include "tst_notes.moc"
