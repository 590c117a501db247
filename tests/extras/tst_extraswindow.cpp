// The extras as the main window runs them, logged in as the demo account of the real companion
// server (started here on a loopback port): the demo stations under "Stacje radiowe" play the
// server's own sample streams, "Zatrzymaj" stops them and a dead station gives the message; the
// welcome window once per version on the system timer's second tick; the settings dialog's skin
// applied to the window at once; the about window's database version.
#include "../app/DemoServer.h"
#include "../app/ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "extras/QamRadio.h"
#include "extras/mPowitanie.h"
#include "extras/mUstawienia.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs what to do with the next modal dialog as soon as it is shown.
void WithNextDialog(std::function<void(QWidget &)> what) {
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, what] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            poll->deleteLater();
            what(*dialog);
        }
    });
    poll->start(20);
}

} // namespace

class TestExtrasWindow : public QObject {
    Q_OBJECT

    QTemporaryDir fHome;
    TDemoServer fServer;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;

    std::unique_ptr<TfGlowny> NewWindow() {
        TGlownyOptions options;
        options.PasswordKeyFile = fHome.filePath(QStringLiteral("key"));
        options.TrayAvailable = [] { return false; };
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        window->SystemTimer->stop();
        return window;
    }

    std::unique_ptr<TfGlowny> LoggedIn() {
        auto window = NewWindow();
        window->FirstRun = false;
        window->show();
        window->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(QStringLiteral("demo@zorvek.local"));
        window->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        window->btnZalogujClick();
        window->PingTimer->stop();
        if (!window->User.IsLoggedIn())
            return nullptr;
        return window;
    }

private slots:
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        fSettings = std::make_unique<TQamSettings>();
    }

    void init() {
        QFile::remove(fSettings->FileName());
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServer.Address);
        fSettings->SetToConfigString(QStringLiteral("WebAddress"), fServer.Address);
        fPrompt.Messages.clear();
    }

    void radio() {
        auto window = LoggedIn();
        QVERIFY(window);
        auto *menu = window->findChild<QMenu *>(QStringLiteral("mnRadio"));
        auto *stations = window->findChild<QMenu *>(QStringLiteral("mnStacjeRadiowe"));
        QVERIFY(menu->menuAction()->isVisible());
        QCOMPARE(stations->actions().size(), 2);
        stations->actions().constFirst()->trigger();
        QVERIFY(window->Radio());
        QVERIFY(fPrompt.Messages.isEmpty());
        QMediaPlayer &player = window->Radio()->Player();
        QVERIFY(player.source().toString().startsWith(fServer.Address + QStringLiteral("/radio/")));
        const qint64 start = player.position();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > start + 300, 10000);
        window->findChild<QAction *>(QStringLiteral("mnRadioStop"))->trigger();
        QVERIFY(!window->Radio()->IsPlaying());

        // A station that does not answer.
        QVERIFY(window->QamDB->ExecSQL(
            QStringLiteral("INSERT INTO zv_radio (id, nazwa, url) VALUES (999, 'Nieczynna', '/radio/brak.wav')")));
        window->RadioStationClick(QStringLiteral("999"));
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages.front().Body, QStringLiteral("Nie udało się odtworzyć tej stacji radiowej."));
        QCOMPARE(fPrompt.Messages.front().Title, QStringLiteral("Problem z odtwarzaniem"));
    }

    // The first run of a version shows the welcome on the second tick, with the timer stopped
    // meanwhile; the next start of the same version does not.
    void welcomeOncePerVersion() {
        {
            auto window = NewWindow();
            QVERIFY(window->FirstRun);
            window->SystemTimerTimer();
            bool shown = false, timerStopped = false;
            WithNextDialog([&](QWidget &dialog) {
                shown = qobject_cast<TfPowitanie *>(&dialog) != nullptr;
                timerStopped = !window->SystemTimer->isActive();
                dialog.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            });
            window->SystemTimerTimer();
            QVERIFY(shown);
            QVERIFY(timerStopped);
            QVERIFY(window->SystemTimer->isActive());
            window->SystemTimer->stop();
        }
        auto again = NewWindow();
        QVERIFY(!again->FirstRun);
    }

    // A skin clicked in the settings dialog is the window's at once, even when the dialog is cancelled.
    void settingsSkin() {
        auto window = NewWindow();
        window->FirstRun = false;
        const QString before = window->SkinName();
        QString chosen;
        WithNextDialog([&chosen](QWidget &dialog) {
            QVERIFY(qobject_cast<TfUstawienia *>(&dialog));
            auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listSkins"));
            QListWidgetItem *other = list->item(list->currentRow() == 0 ? 1 : 0);
            chosen = other->text();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(other).center());
            dialog.findChild<QPushButton *>(QStringLiteral("btnAnuluj"))->click();
        });
        window->findChild<QAction *>(QStringLiteral("acUstawieniaProgramu"))->trigger();
        QVERIFY(!chosen.isEmpty() && chosen != before);
        QCOMPARE(window->SkinName(), chosen);
    }

    void aboutDatabaseVersion() {
        auto window = LoggedIn();
        QVERIFY(window);
        QString line;
        WithNextDialog([&line](QWidget &dialog) {
            line = dialog.findChild<QLabel *>(QStringLiteral("lWersja"))->text();
            dialog.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        window->findChild<QAction *>(QStringLiteral("acOProgramie"))->trigger();
        QCOMPARE(line, QStringLiteral("Wersja: " ZORVEK_VERSION " / SQlite: ") + window->QamDB->Version());
    }
};

QTEST_MAIN(TestExtrasWindow)
#include "tst_extraswindow.moc"
