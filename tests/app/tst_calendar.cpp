// The calendar tab and project work mode of the main window on the offscreen platform, logged in as
// the demo account of the real companion server (started here on a loopback port): the marked days
// of a month, the day title, the next alarm and the system timer, the week numbers setting; "Pracuj",
// the tasks tab's title panel, "Zakończ pracę", and the work time the server accounts per project,
// measured with the window's clock moved by hand.
#include "DemoServer.h"
#include "ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "ui/lists/CalendarMarks.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>

#include <memory>

namespace {

const QString Finished = QStringLiteral("SELECT id FROM zv_projekty WHERE pstatus>=4 ORDER BY id");
const QString Open = QStringLiteral("SELECT id FROM zv_projekty WHERE pstatus<4 ORDER BY id");
const QString NoProject = QStringLiteral("Wybierz projekt, na którym chcesz pracować!");

} // namespace

class TestCalendar : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fHome;
    TDemoServer fServer; // started once for the run
    QString fServerAddress;
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    qint32 fClock = 0; // the window's clock while a test moves it; 0: the real one
    int fStore = 0;

    std::unique_ptr<TfGlowny> NewWindow() {
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), fServerAddress);
        TGlownyOptions options;
        options.PasswordKeyFile = fRoot->filePath(QStringLiteral("key"));
        options.Commands.Clock = [this] {
            return fClock ? fClock : DateTimeToUnix(QDateTime::currentDateTime());
        };
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        window->SystemTimer->stop();
        window->FirstRun = false; // no welcome window on the second tick
        return window;
    }

    template <class T>
    static T *Child(QWidget &window, const char *name) {
        return window.findChild<T *>(QLatin1String(name));
    }

    // The demo account logged in from the page; the ping timer stays off so that only the test sends.
    std::unique_ptr<TfGlowny> LoggedIn() {
        auto window = NewWindow();
        window->resize(600, 800);
        window->show();
        Child<QComboBox>(*window, "eEmail")->setEditText(QStringLiteral("demo@zorvek.local"));
        Child<QLineEdit>(*window, "eHaslo")->setText(QStringLiteral("demo"));
        window->btnZalogujClick();
        window->PingTimer->stop();
        if (!window->User.IsLoggedIn() || !fPrompt.Messages.isEmpty())
            return nullptr;
        return window;
    }

    // The seconds the server has accounted to a project.
    qint64 WorkSeconds(const QString &projectId) {
        TQamDatabase store(QStringLiteral("sqlite"), QString(), QString(), QString(), fServer.StorePath());
        return store
            .GetValue(QStringLiteral("SELECT COALESCE(SUM(seconds), 0) FROM work_time WHERE project_id=") +
                          projectId,
                      QStringLiteral("0"))
            .toLongLong();
    }

    static QPushButton *PracujButton(TfGlowny &window, const QString &projectId) {
        TQamListItem *item = window.ListaProjekt->FindItemByID(projectId);
        return item ? item->FindAs<QPushButton>(QStringLiteral("pracuj")) : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY2(fServer.Start(fHome), fServer.Output.constData());
        fServerAddress = fServer.Address;
    }

    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(fRoot->isValid());
        fSettings = std::make_unique<TQamSettings>(fRoot->filePath(QStringLiteral("s%1.conf").arg(++fStore)));
        _PATHDB = fRoot->filePath(QStringLiteral("data/Zorvek/"));
        QVERIFY(QDir().mkpath(_PATHDB));
        fPrompt = TScriptedPrompt();
        fClock = 0;
    }

    // A fixture month of the local copy: an organisation holiday, a day of kind 1 with a reminder,
    // a day of kind 2; painted as the page is shown, with and without a skin.
    void marksAndDayTitle() {
        auto window = LoggedIn();
        QVERIFY(window);
        TQamDatabase &db = *window->QamDB;
        const QString me = window->User.ID;
        db.ExecSQL(
            QStringLiteral("INSERT INTO zv_kalendarz (id, idu, pdata, typ, pstan, pnazwa, popis) VALUES "
                           "(990001, %1, '2013-05-03 10:00:00', 1, 0, 'Wyjazd', ''),"
                           "(990002, %1, '2013-05-03 12:30:00', 3, 0, 'Obiad', 'U mamy'),"
                           "(990003, %1, '2013-05-05 09:00:00', 2, 0, 'Dyżur', '')")
                .arg(me));
        db.ExecSQL(QStringLiteral("INSERT INTO zv_kalendarz_org (id, idu, pdata, typ, pstan, pnazwa) VALUES "
                                  "(990001, 0, '2013-05-01 00:00:00', 1, 0, 'Święto Pracy')"));
        window->OdswiezKalendarz();
        auto *calendar = Child<QCalendarWidget>(*window, "Kalendarz");
        auto *title = Child<QLabel>(*window, "kalendarzTitle");
        calendar->setCurrentPage(2013, 5);
        const auto format = [calendar](int day) { return calendar->dateTextFormat(QDate(2013, 5, day)); };

        QCOMPARE(format(1).foreground().color(), QColor(Qt::red));
        QCOMPARE(format(1).fontWeight(), int(QFont::Bold));
        // Kind 1 and a reminder: the reminder's blue wins.
        QCOMPARE(format(3).foreground().color(), QColor(Qt::blue));
        QCOMPARE(format(3).fontWeight(), int(QFont::Bold));
        // Kind 2 with the program's default skin: the skin's selection colour behind the day.
        QVERIFY(window->SkinEnabled());
        QCOMPARE(format(5).background().color(), window->SkinSectionColor(QStringLiteral("SELECTION")));
        QVERIFY(!format(5).hasProperty(QTextFormat::ForegroundBrush));
        // Every other day bold too, and no day red for being a Sunday (2013-05-12).
        QCOMPARE(calendar->weekdayTextFormat(Qt::Sunday).fontWeight(), int(QFont::Bold));
        QVERIFY(!calendar->weekdayTextFormat(Qt::Sunday).hasProperty(QTextFormat::ForegroundBrush));

        // Another month's page holds its own marks only; coming back paints May again.
        calendar->setCurrentPage(2013, 8);
        QVERIFY(!format(3).hasProperty(QTextFormat::ForegroundBrush));
        calendar->setCurrentPage(2013, 5);
        QCOMPARE(format(3).foreground().color(), QColor(Qt::blue));

        // Without a skin kind 2 has no background.
        window->SetSkin(false, window->SkinName());
        window->OdswiezKalendarz();
        QVERIFY(!format(5).hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(format(5).fontWeight(), int(QFont::Bold));

        // A named day shows its name above its reminders; an ordinary day hides the title.
        calendar->setSelectedDate(QDate(2013, 5, 1));
        QVERIFY(!title->isHidden());
        QCOMPARE(title->text(), QStringLiteral("<P ALIGN=\"CENTER\"><B>Święto Pracy</B></P>"));
        QCOMPARE(window->ListaKalendarz->VisItems(), 0);
        calendar->setSelectedDate(QDate(2013, 5, 3));
        QVERIFY(title->isHidden());
        QCOMPARE(title->text(), QString());
        QCOMPARE(window->ListaKalendarz->VisItems(), 2);
        // A refresh keeps the chosen day.
        window->OdswiezKalendarz();
        QCOMPARE(window->ListaKalendarz->VisItems(), 2);

        // Logout forgets the marks and the pending alarm.
        window->Logout();
        QCOMPARE(window->KalendarzDni().MarkedDays(), 0);
        QCOMPARE(window->NextEvent, window->MinDate);
        QVERIFY(!format(3).hasProperty(QTextFormat::ForegroundBrush));
        window->SetSkin(true, window->SkinName());
    }

    void nextEventAndSystemTimer_data() {
        QTest::addColumn<int>("offset"); // seconds from now of the only reminder
        QTest::addColumn<int>("pstan");
        QTest::addColumn<bool>("raised");
        QTest::newRow("before now") << -60 << 1 << true;
        QTest::newRow("at now") << 0 << 1 << true;
        QTest::newRow("after now") << 3600 << 1 << false;
        QTest::newRow("alarm off") << -60 << 0 << false;
    }
    void nextEventAndSystemTimer() {
        QFETCH(int, offset);
        QFETCH(int, pstan);
        QFETCH(bool, raised);
        auto window = LoggedIn();
        QVERIFY(window);
        // The demo's own reminders would ring first: the local copy holds only this one.
        window->QamDB->ExecSQL(QStringLiteral("DELETE FROM zv_kalendarz"));
        const QDateTime at = QDateTime::currentDateTime().addSecs(offset);
        const QDateTime second(at.date(), QTime(at.time().hour(), at.time().minute(), at.time().second()));
        window->QamDB->ExecSQL(
            QStringLiteral("INSERT INTO zv_kalendarz (id, idu, pdata, typ, pstan, pnazwa, popis) VALUES "
                           "(990010, %1, '%2', 3, %3, 'Telefon', '')")
                .arg(window->User.ID, second.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                .arg(pstan));
        window->OdswiezKalendarz();
        QCOMPARE(window->NextEvent, pstan ? second : window->MinDate);

        window->SystemTimerTimer();
        QCOMPARE(fPrompt.Messages.size(), raised ? 1 : 0);
        if (raised) {
            QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Przypomnienie: Telefon"));
            QCOMPARE(fPrompt.Messages[0].Body, QStringLiteral("Telefon"));
        }
        QVERIFY(window->SystemTimer->isActive() || !raised);
    }

    void weekNumbersKept() {
        {
            auto window = NewWindow();
            auto *calendar = Child<QCalendarWidget>(*window, "Kalendarz");
            QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
            Child<QAction>(*window, "mnPokazujNumerTygodnia")->trigger();
            QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        }
        auto window = NewWindow();
        QVERIFY(!Child<QAction>(*window, "mnPokazujNumerTygodnia")->isChecked());
        QCOMPARE(Child<QCalendarWidget>(*window, "Kalendarz")->verticalHeaderFormat(),
                 QCalendarWidget::NoVerticalHeader);
    }

    void finishedProjectRefused() {
        auto window = LoggedIn();
        QVERIFY(window);
        const QString finished = window->QamDB->GetValue(Finished, QString());
        QVERIFY(!finished.isEmpty());
        window->PracujClick(finished.toLongLong());
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Operacja niedozwolona"));
        QCOMPARE(fPrompt.Messages[0].Body,
                 QStringLiteral("Nie można pracować na projektach zakończonych lub anulowanych."));
        QCOMPARE(window->AktywnyProjektID, QStringLiteral("0"));
        QCOMPARE(window->AktywnyProjektCzas, 0);
        QVERIFY(Child<QWidget>(*window, "panelProjektTytul")->isHidden());
    }

    void pracujAndZakonczPrace() {
        auto window = LoggedIn();
        QVERIFY(window);
        auto *pc = Child<QTabWidget>(*window, "PC");
        auto *panel = Child<QWidget>(*window, "panelProjektTytul");
        pc->setCurrentIndex(TfGlowny::pgProjekty);
        const QString id = window->QamDB->GetValue(Open, QString());
        QPushButton *pracuj = PracujButton(*window, id);
        QVERIFY(pracuj);
        QVERIFY(pracuj->isEnabled());
        TQamListItem *entry = window->ListaProjekt->FindItemByID(id);
        const QString name = entry->FindAs<QLabel>(QStringLiteral("nazwa"))->text();
        const QString deadline = entry->FindAs<QLabel>(QStringLiteral("data"))->text();

        pracuj->click();
        QCOMPARE(fPrompt.Messages.size(), 0);
        QCOMPARE(window->AktywnyProjektID, id);
        QCOMPARE(pc->currentIndex(), int(TfGlowny::pgZadania));
        QVERIFY(panel->isVisible());
        QCOMPARE(Child<QLabel>(*window, "fLabelProjekt")->text(), name);
        QCOMPARE(Child<QLabel>(*window, "fLabelProjektTermin")->text(), deadline);
        const int tasks =
            window->QamDB
                ->GetValue(QStringLiteral("SELECT COUNT(*) FROM zv_zadania WHERE id_projekt=") + id,
                           QStringLiteral("0"))
                .toInt();
        QVERIFY(tasks > 0);
        QCOMPARE(window->ListaZadan->VisItems(), tasks);
        // The server marked the project as worked on: its button is off, every other one on.
        QVERIFY(!PracujButton(*window, id)->isEnabled());
        for (int i = 0; i < window->ListaProjekt->VisItems(); ++i) {
            TQamListItem *item = window->ListaProjekt->Item(i);
            if (auto *button = item->FindAs<QPushButton>(QStringLiteral("pracuj")); button && item->fID != id)
                QVERIFY2(button->isEnabled(), qPrintable(item->fID));
        }
        QCOMPARE(window->QamDB->GetValue(QStringLiteral("SELECT aktywny FROM zv_projekty WHERE id=") + id,
                                         QString()),
                 QStringLiteral("1"));

        // "Zakończ pracę" with the tasks tab showing: back to the projects.
        Child<QPushButton>(*window, "btnZakonczPrace")->click();
        QCOMPARE(window->AktywnyProjektID, QStringLiteral("0"));
        QCOMPARE(pc->currentIndex(), int(TfGlowny::pgProjekty));
        QVERIFY(panel->isHidden());
        QCOMPARE(window->ListaZadan->VisItems(), 0);
        QCOMPARE(window->ListaZadan->NotFoundLabel()->text(), NoProject);
        QVERIFY(PracujButton(*window, id)->isEnabled());

        // Work on it again, then log out: the next login starts with no project.
        PracujButton(*window, id)->click();
        QVERIFY(panel->isVisible());
        window->Logout();
        QCOMPARE(window->AktywnyProjektID, QStringLiteral("0"));
        QVERIFY(panel->isHidden());
        QCOMPARE(window->ListaZadan->NotFoundLabel()->text(), NoProject);
    }

    // The work time on the window's clock: every command while a project is active reports the
    // seconds since the previous one, to that project; a switch reports the old project's rest.
    void workTimeToTheRightProject() {
        fClock = 1700000000;
        auto window = LoggedIn();
        QVERIFY(window);
        QStringList open;
        const std::unique_ptr<TQamTable> rows = window->QamDB->GetTable(Open);
        for (; !rows->GetEOF(); rows->Next())
            open << rows->GetFields(0);
        QVERIFY(open.size() >= 2);
        const QString a = open[0], b = open[1];
        const qint64 startA = WorkSeconds(a), startB = WorkSeconds(b);

        window->PracujClick(a.toLongLong());
        QCOMPARE(window->AktywnyProjektCzas, fClock);
        fClock += 30;
        window->acWyslijPingExecute();
        QCOMPARE(WorkSeconds(a) - startA, 30);
        QCOMPARE(WorkSeconds(b) - startB, 0);

        // A to B: the switch carries A's last 20 seconds; B's time starts with it.
        fClock += 20;
        window->PracujClick(b.toLongLong());
        QCOMPARE(window->AktywnyProjektID, b);
        QCOMPARE(WorkSeconds(a) - startA, 50);
        QCOMPARE(WorkSeconds(b) - startB, 0);
        fClock += 30;
        window->acWyslijPingExecute();
        QCOMPARE(WorkSeconds(b) - startB, 30);

        // "Zakończ pracę" reports B's rest; afterwards no command carries work time.
        fClock += 10;
        window->sButton3Click();
        QCOMPARE(WorkSeconds(b) - startB, 40);
        fClock += 500;
        window->acWyslijPingExecute();
        QCOMPARE(WorkSeconds(a) - startA, 50);
        QCOMPARE(WorkSeconds(b) - startB, 40);
        QCOMPARE(fPrompt.Messages.size(), 0);
    }
};

QTEST_MAIN(TestCalendar)
#include "tst_calendar.moc"
