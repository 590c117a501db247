// Refresh of the contacts list with 10,000 rows: the first refresh (which builds the pool) and a
// second one of the same rows (which must create nothing), wall and processor time and widgets
// created (processor time is the steadier figure on a busy machine). The
// anchor is a QListView over a model of the same rows, read by the same query, filling the same
// viewport. Run by hand: bench_lists [rows] [--sheet] (--sheet: with an application style sheet,
// as the program's skins set one).
#include "bench/lists/BenchTabHost.h"
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

namespace {

void FillContacts(TQamDatabase &db, int rows) {
    db.ExecSQL(
        "CREATE TABLE zv_kontakty (id INTEGER PRIMARY KEY AUTOINCREMENT, pfirma VARCHAR(250), "
        "pimie VARCHAR(100), pnazwisko VARCHAR(100), ptelefon1 VARCHAR(50), pemail VARCHAR(250), idu INT)");
    db.BeginTransaction();
    for (int i = 1; i <= rows; ++i)
        db.ExecSQL(
            QStringLiteral("INSERT INTO zv_kontakty (pfirma, pimie, pnazwisko, ptelefon1, pemail, idu) "
                           "VALUES ('%1', 'Jan', 'Nowak %2', '600 %2', 'jan%2@firma.pl', 1)")
                .arg(i % 3 == 0 ? QString() : QStringLiteral("Firma %1").arg(i % 500))
                .arg(i));
    db.Commit();
}

// A top-level window of the main window's design size with one page.
std::unique_ptr<QWidget> MakeWindow(QWidget *&page) {
    auto window = std::make_unique<QWidget>();
    window->resize(404, 531);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    page = new QWidget(window.get());
    layout->addWidget(page);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// Wall time, processor time of this thread and widgets created since the start.
class TStopwatch {
public:
    TStopwatch() : fWidgets(QApplication::allWidgets().size()), fCpu(CpuMs()) { fWall.start(); }
    double Wall() const { return double(fWall.nsecsElapsed()) / 1e6; }
    double Cpu() const { return CpuMs() - fCpu; }
    qsizetype Widgets() const { return QApplication::allWidgets().size() - fWidgets; }

private:
    static double CpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    QElapsedTimer fWall;
    qsizetype fWidgets;
    double fCpu;
};

struct TRun {
    double wall, cpu;
    qsizetype widgets;
};

TRun Stop(const TStopwatch &watch) {
    return {watch.Wall(), watch.Cpu(), watch.Widgets()};
}

// One refresh and the paint that shows it.
TRun TimeRefresh(TQamListItems &list) {
    TStopwatch watch;
    list.Refresh();
    QCoreApplication::processEvents();
    return Stop(watch);
}

void Print(const char *what, const TRun &run, const TRun &anchor) {
    std::printf("%-32s %9.1f ms wall %9.1f ms cpu %7lld widgets  ratio %5.1f wall %5.1f cpu\n", what,
                run.wall, run.cpu, (long long)run.widgets, run.wall / anchor.wall, run.cpu / anchor.cpu);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 10000;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--sheet") // an application style sheet, as the skins set one
            app.setStyleSheet("QTabWidget::pane { border-bottom: 2px solid #8e1b3a; }\n"
                              "QProgressBar::chunk { background: #8e1b3a; }");
        else
            rows = std::max(1, atoi(argv[i]));
    }
    QTemporaryDir dir;
    TQamDatabase db("sqlite", QString(), QString(), QString(), dir.filePath("bench.db"));
    FillContacts(db, rows);

    // The anchor: the same query's rows as a model under a list view of the same size.
    QWidget *anchorPage = nullptr;
    auto anchorWindow = MakeWindow(anchorPage);
    TStopwatch anchorWatch;
    QStandardItemModel model;
    auto table = db.GetTable("SELECT * FROM zv_kontakty ORDER BY pfirma, pnazwisko, pimie");
    for (; !table->GetEOF(); table->Next()) {
        QString name = table->GetFieldByName("pfirma").trimmed();
        if (name.isEmpty())
            name = table->GetFieldByName("pnazwisko") + ' ' + table->GetFieldByName("pimie");
        auto *item = new QStandardItem(name + "\nTelefon: " + table->GetFieldByName("ptelefon1") +
                                       "\nE-mail: " + table->GetFieldByName("pemail"));
        item->setData(table->GetFieldByName("id"), Qt::UserRole);
        model.appendRow(item);
    }
    table.reset();
    auto *view = new QListView(anchorPage);
    (new QVBoxLayout(anchorPage))->addWidget(view);
    view->setModel(&model);
    view->show();
    QCoreApplication::processEvents();
    const TRun anchor = Stop(anchorWatch);
    anchorWindow.reset();

    QWidget *page = nullptr;
    auto window = MakeWindow(page);
    TBenchHost host;
    TTabContents contents(host);
    TQamListItems list(page, nullptr);
    contents.Configure(TTabList::Kontakty, &list, &db);
    list.fWhere = QStringLiteral("(1=1) ");
    const TRun first = TimeRefresh(list);
    const TRun second = TimeRefresh(list);
    const QSize viewport = list.Scroll()->viewport()->size();

    // Usable at that size: paging through the whole list, and a wider window.
    QScrollBar *bar = list.Scroll()->verticalScrollBar();
    TStopwatch pagingWatch;
    int pages = 0;
    for (; bar->value() < bar->maximum(); ++pages) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
    }
    const TRun paging = Stop(pagingWatch);
    TStopwatch widenWatch;
    window->resize(window->width() + 100, window->height());
    QCoreApplication::processEvents();
    const TRun widen = Stop(widenWatch);

    std::printf("contacts list, %d rows, viewport %dx%d%s\n", rows, viewport.width(), viewport.height(),
                app.styleSheet().isEmpty() ? "" : ", application style sheet");
    std::printf("%-32s %9.1f ms wall %9.1f ms cpu %7lld widgets\n", "anchor: QListView over a model",
                anchor.wall, anchor.cpu, (long long)anchor.widgets);
    Print("first refresh (builds the pool)", first, anchor);
    Print("second refresh (same rows)", second, anchor);
    std::printf("%-32s %9.1f ms wall %9.1f ms cpu (%d pages, %.2f ms cpu a page)\n", "paging to the end",
                paging.wall, paging.cpu, pages, pages ? paging.cpu / pages : 0.0);
    std::printf("%-32s %9.1f ms wall %9.1f ms cpu\n", "window widened by 100 px", widen.wall, widen.cpu);
    return 0;
}
