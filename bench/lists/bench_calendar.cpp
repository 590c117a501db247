// The calendar tab's refresh for a year with 5,000 reminders (and the organisation's holidays): the
// marks alone (TCalendarMarks), the chosen day's reminders list alone, and the main window's whole
// OdswiezKalendarz (marks, next alarm, the month page painted, that list), each the median of several
// runs, against the anchor: the same two SELECTs stepped bare through sqlite3 on an open connection,
// every column read as text. Run by hand: bench_calendar [reminders].
#include "app/mGlowny.h"
#include "bench/lists/BenchTabHost.h"
#include "db/QamDatabases.h"
#include "ui/lists/CalendarMarks.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamUserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

// Start of a year of 365 days, the number FillCalendar spreads the reminders over.
const QDate Year(2013, 1, 1);

// Sends messages to stderr and answers No to every question, since a dialog would stop a run that
// nobody is watching.
class TSilentPrompt : public TUserPrompt {
public:
    void ShowPlainMessage(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void ShowHtmlMessage(const QString &body, const QString &) override {
        std::fprintf(stderr, "%s\n", qPrintable(body));
    }
    TAnswer Ask(const QString &, const QString &, bool) override { return No; }
};

// Needs at least one reminder, as the count is a divisor below; main sees to that.
void FillCalendar(TQamDatabase &db, int reminders) {
    db.ExecSQL("CREATE TABLE zv_kalendarz (id INTEGER PRIMARY KEY, idu INT, pdata DATETIME, typ INT, "
               "pstan INT, pnazwa VARCHAR(250), popis TEXT)");
    db.ExecSQL("CREATE TABLE zv_kalendarz_org (id INTEGER PRIMARY KEY, idu INT, pdata DATETIME, typ INT, "
               "pstan INT, pnazwa VARCHAR(250))");
    db.BeginTransaction();
    for (int i = 0; i < reminders; ++i) {
        // Integer division spreads the rows evenly over days 0 to 364, at hours from 8 to 17. With
        // 5,000 reminders, number 2500 falls on day 182 at 08:40, which is 2 July.
        const QDateTime at(Year.addDays(i * 365 / reminders), QTime(8 + i % 10, (i * 7) % 60));
        // Of every ten reminders one has typ 1, one typ 2 and eight typ 3, while pstan alternates
        // between 0 and 1.
        db.ExecSQL(QStringLiteral("INSERT INTO zv_kalendarz (idu, pdata, typ, pstan, pnazwa, popis) VALUES "
                                  "(1, '%1', %2, %3, 'Przypomnienie %4', 'Opis przypomnienia %4')")
                       .arg(at.toString("yyyy-MM-dd hh:mm:ss"))
                       .arg(i % 10 == 0   ? 1
                            : i % 10 == 1 ? 2
                                          : 3)
                       .arg(i % 2)
                       .arg(i));
    }
    // Twelve entries, each at midnight on the first of a month.
    for (int month = 0; month < 12; ++month)
        db.ExecSQL(QStringLiteral("INSERT INTO zv_kalendarz_org (idu, pdata, typ, pstan, pnazwa) VALUES "
                                  "(0, '%1 00:00:00', 1, 0, 'Święto %2')")
                       .arg(Year.addMonths(month).toString("yyyy-MM-dd"))
                       .arg(month + 1));
    db.Commit();
}

// Every row of both tables stepped through sqlite3 on an open connection, each column read as text.
void BareRead(sqlite3 *db) {
    for (const char *sql :
         {"SELECT pdata, typ, pstan FROM zv_kalendarz_org", "SELECT pdata, typ, pstan FROM zv_kalendarz"}) {
        sqlite3_stmt *statement = nullptr;
        // Preparing is part of each timed run. Should it fail, statement stays null, the loop
        // reads no row and the message below appears.
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        // The sum makes use of the text read and shows that there was some; it counts QString
        // characters, not bytes.
        qsizetype bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int column = 0; column < 3; ++column)
                bytes +=
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                      sqlite3_column_bytes(statement, column))
                        .size();
        sqlite3_finalize(statement);
        if (bytes == 0)
            std::fprintf(stderr, "no rows read\n");
    }
}

struct TTimes {
    double wall, cpu; // ms, medians
};

// Counts the calling thread alone; work done on other threads shows up in the wall time at most.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Medians of the wall and processor time (the steadier figure on a busy machine) of several runs.
TTimes Median(int runs, const std::function<void()> &step) {
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        const double cpu = ThreadCpuMs();
        timer.start();
        step();
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(ThreadCpuMs() - cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// A null anchor leaves the ratios out, as for the anchor's own line.
void Print(const char *what, const TTimes &times, const TTimes *anchor) {
    std::printf("%-46s %8.2f ms wall %8.2f ms cpu", what, times.wall, times.cpu);
    if (anchor)
        std::printf("  ratio %5.1f wall %5.1f cpu", times.wall / anchor->wall, times.cpu / anchor->cpu);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    // Has to happen before QApplication is made, which picks its platform then. A value already
    // set is kept, so the benchmark can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1.
    const int reminders = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    constexpr int runs = 21;
    QTemporaryDir dir;
    // Set before the window is made, so that whatever looks these directories up from here on
    // lands in the temporary one and not in the user's own.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, dir.filePath(name).toUtf8());
    const QString file = dir.filePath("bench.db");

    TSilentPrompt prompt;
    TQamSettings settings(dir.filePath("settings.conf"));
    TGlownyOptions options;
    options.PasswordKeyFile = dir.filePath("key");
    options.TrayAvailable = [] { return false; };
    TfGlowny window(prompt, settings, options);
    window.SystemTimer->stop(); // no login and no ping: the window only shows the local copy
    window.User.ID = QStringLiteral("1");
    window.QamDB = std::make_unique<TQamDatabase>("sqlite", QString(), QString(), QString(), file);
    FillCalendar(*window.QamDB, reminders);
    TBenchHost host;
    TTabContents contents(host);
    contents.Configure(TTabList::Kalendarz, window.ListaKalendarz.get(), window.QamDB.get());
    // Day 130 is 11 May. With 5,000 reminders FillCalendar puts 14 on it, numbers 1781 to 1794.
    window.ListaKalendarz->fQuery = TTabContents::KalendarzQuery(QStringLiteral("1"), Year.addDays(130));
    window.resize(404, 531);
    window.ShowOnlyPages({TfGlowny::pgKalendarz}, TfGlowny::pgKalendarz);
    window.show();
    // The first showing and painting is done here, so that it does not fall into the first timed
    // run.
    QCoreApplication::processEvents();

    sqlite3 *bareDb = nullptr;
    // A second connection to the same file. It sees the rows because FillCalendar has committed
    // them, and it is closed again before our own code is measured.
    sqlite3_open_v2(file.toUtf8().constData(), &bareDb, SQLITE_OPEN_READONLY, nullptr);
    const TTimes bare = Median(runs, [bareDb] { BareRead(bareDb); });
    sqlite3_close(bareDb);
    TCalendarMarks marks;
    const TTimes alone = Median(runs, [&] { marks.Refresh(*window.QamDB); });
    // Refresh alone may leave the painting pending, so the events are processed inside the timed
    // step; the whole tab is measured in the same way.
    const TTimes list = Median(runs, [&window] {
        window.ListaKalendarz->Refresh();
        QCoreApplication::processEvents();
    });
    const TTimes tab = Median(runs, [&window] {
        window.OdswiezKalendarz();
        QCoreApplication::processEvents();
    });

    std::printf("calendar tab, %d reminders over a year, %lld marked days, %d reminders on the chosen day\n",
                reminders, (long long)marks.MarkedDays(), window.ListaKalendarz->VisItems());
    Print("anchor: the two SELECTs bare through sqlite3", bare, nullptr);
    Print("marks and next alarm (TCalendarMarks)", alone, &bare);
    // Without a ratio: the anchor reads the whole year, which is no measure for the list of one
    // day.
    Print("the day's list alone (refresh, painted)", list, nullptr);
    Print("whole refresh (OdswiezKalendarz, painted)", tab, &bare);
    return 0;
}
