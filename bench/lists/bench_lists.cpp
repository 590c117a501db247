// The contacts list with 10,000 and with 100,000 rows, each against a QListView over a model of the
// same rows, read by the same query, filling the same viewport: the first refresh, a second one of
// the same rows (which must create nothing), paging or jumping to the end, a search, finding a row
// never shown and a wider window; wall and processor time (the steadier figure on a busy machine),
// widgets created and the growth of the resident memory. The 10,000 rows are also filled the way the
// list did before it made entries only for the rows in view (an entry per row at once), for the
// before and after in one run. Run by hand: bench_lists [rows ...] [--sheet] (--sheet: with an
// application style sheet, as the program's skins set one).
#include "bench/lists/BenchTabHost.h"
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>
#include <unistd.h>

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

// Resident memory of the process in MiB.
double ResidentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// Wall time, processor time of this thread, widgets created and memory grown since the start.
class TStopwatch {
public:
    TStopwatch() : fWidgets(QApplication::allWidgets().size()), fCpu(CpuMs()), fMiB(ResidentMiB()) {
        fWall.start();
    }
    double Wall() const { return double(fWall.nsecsElapsed()) / 1e6; }
    double Cpu() const { return CpuMs() - fCpu; }
    qsizetype Widgets() const { return QApplication::allWidgets().size() - fWidgets; }
    double MiB() const { return ResidentMiB() - fMiB; }

private:
    static double CpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    QElapsedTimer fWall;
    qsizetype fWidgets;
    double fCpu;
    double fMiB;
};

struct TRun {
    double wall, cpu;
    qsizetype widgets;
    double mib;
};

TRun Stop(const TStopwatch &watch) {
    return {watch.Wall(), watch.Cpu(), watch.Widgets(), watch.MiB()};
}

// Something done to the list and the paint that shows it.
template <class F>
TRun Time(F &&work) {
    TStopwatch watch;
    work();
    QCoreApplication::processEvents();
    return Stop(watch);
}

void Print(const char *what, const TRun &run, const TRun *anchor = nullptr) {
    std::printf("%-36s %9.1f ms wall %9.1f ms cpu %7lld widgets %+7.1f MiB", what, run.wall, run.cpu,
                (long long)run.widgets, run.mib);
    if (anchor)
        std::printf("  ratio %5.1f wall %5.1f cpu", run.wall / anchor->wall, run.cpu / anchor->cpu);
    std::printf("\n");
}

const char *ContactsQuery = "SELECT * FROM zv_kontakty WHERE (1=1)  ORDER BY pfirma, pnazwisko, pimie";

// The anchor: the same query's rows as a model under a list view of the same size.
TRun TimeAnchor(TQamDatabase &db) {
    QWidget *page = nullptr;
    auto window = MakeWindow(page);
    TStopwatch watch;
    QStandardItemModel model;
    auto table = db.GetTable(ContactsQuery);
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
    auto *view = new QListView(page);
    (new QVBoxLayout(page))->addWidget(view);
    view->setModel(&model);
    view->show();
    QCoreApplication::processEvents();
    return Stop(watch);
}

// The list as it filled before it made entries only for the rows in view: an entry per row, made by
// the same fill handler, in bands of 32 rows of which only those in view show, on an area kept off
// screen until every row is filled.
TRun TimeEveryRowAtOnce(TQamDatabase &db) {
    QWidget *page = nullptr;
    auto window = MakeWindow(page);
    TBenchHost host;
    TTabContents contents(host);
    QWidget handlerPage; // the list only lends its fill handler and is the entries' owner
    TQamListItems list(&handlerPage, nullptr);
    contents.Configure(TTabList::Kontakty, &list, &db);
    auto *scroll = new QScrollArea(page);
    (new QVBoxLayout(page))->addWidget(scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->show();
    QCoreApplication::processEvents();
    std::vector<std::unique_ptr<TQamListItem>> items;

    TStopwatch watch;
    const int width = scroll->viewport()->width();
    auto *area = new QWidget;
    area->resize(width, 0);
    auto table = db.GetTable(ContactsQuery, false);
    QWidget *band = nullptr;
    int position = 5, bandTop = 0;
    for (; !table->GetEOF(); table->Next()) {
        if (items.size() % 32 == 0) {
            band = new QWidget(area);
            bandTop = position;
            band->move(0, bandTop);
            band->setVisible(bandTop < scroll->viewport()->height());
        }
        items.push_back(std::make_unique<TQamListItem>(band, &list));
        TQamItemPanel *panel = items.back()->Panel();
        panel->setGeometry(5, position - bandTop, width - 10, panel->height());
        panel->show();
        list.onAdd(items.back().get(), table.get());
        position += panel->height() + 5;
        band->resize(width, position - bandTop);
    }
    table.reset();
    area->resize(width, position);
    scroll->setWidget(area);
    QCoreApplication::processEvents();
    const TRun run = Stop(watch);
    items.clear();
    return run;
}

void RunContacts(int rows, const QString &styleSheet) {
    QTemporaryDir dir;
    TQamDatabase db("sqlite", QString(), QString(), QString(), dir.filePath("bench.db"));
    FillContacts(db, rows);

    QWidget *page = nullptr;
    auto window = MakeWindow(page);
    TBenchHost host;
    TTabContents contents(host);
    TQamListItems list(page, nullptr);
    contents.Configure(TTabList::Kontakty, &list, &db);
    list.fWhere = QStringLiteral("(1=1) ");
    const TRun first = Time([&] { list.Refresh(); });
    const TRun second = Time([&] { list.Refresh(); });
    const QSize viewport = list.Scroll()->viewport()->size();

    // Usable at that size: paging (through the whole list, or its first thousand pages), a jump to the
    // end, finding a row never shown, a search and a wider window.
    QScrollBar *bar = list.Scroll()->verticalScrollBar();
    int pages = 0;
    const TRun paging = Time([&] {
        for (; bar->value() < bar->maximum() && pages < 1000; ++pages) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QCoreApplication::processEvents();
        }
    });
    list.Refresh();
    const TRun toEnd = Time([&] { bar->setValue(bar->maximum()); });
    const QString lastID = list.Item(rows - 1)->fID;
    list.Refresh();
    const TRun find = Time([&] {
        if (!list.FindItemByID(lastID))
            std::printf("the last row was not found\n");
    });
    const TRun findAgain = Time([&] { list.FindItemByID(lastID); });
    const TRun search = Time([&] { list.Refresh(TQamListItems::SearchCondition(list.fSearchBy, "Firma 1")); });
    const int found = list.VisItems();
    const TRun searchEnd = Time([&] { bar->setValue(bar->maximum()); });
    list.Refresh();
    const TRun widen = Time([&] { window->resize(window->width() + 100, window->height()); });
    // The anchor and the earlier way after the list, so that the memory the list takes is its own.
    window->hide();
    const TRun anchor = TimeAnchor(db);

    std::printf("\ncontacts list, %d rows, viewport %dx%d%s\n", rows, viewport.width(), viewport.height(),
                styleSheet.isEmpty() ? "" : ", application style sheet");
    Print("anchor: QListView over a model", anchor);
    if (rows <= 20000) {
        const TRun before = TimeEveryRowAtOnce(db);
        Print("before: an entry per row at once", before, &anchor);
    }
    Print("first refresh", first, &anchor);
    Print("second refresh (same rows)", second, &anchor);
    std::printf("%-36s %9.1f ms wall %9.1f ms cpu (%d pages, %.2f ms cpu a page)\n", "paging down", paging.wall,
                paging.cpu, pages, pages ? paging.cpu / pages : 0.0);
    Print("jump to the end", toEnd);
    Print("find the last row (never shown)", find);
    Print("find it again", findAgain);
    const QByteArray searchLabel = QStringLiteral("search \"Firma 1\" (%1 rows)").arg(found).toUtf8();
    Print(searchLabel.constData(), search, &anchor);
    Print("jump to the end of the found rows", searchEnd);
    Print("window widened by 100 px", widen);
    std::printf("%-36s %d entries for %d rows\n", "pool", list.Count(), rows);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--sheet") // an application style sheet, as the skins set one
            app.setStyleSheet("QTabWidget::pane { border-bottom: 2px solid #8e1b3a; }\n"
                              "QProgressBar::chunk { background: #8e1b3a; }");
        else
            sizes.push_back(std::max(1, atoi(argv[i])));
    }
    if (sizes.empty())
        sizes = {10000, 100000};
    for (int rows : sizes)
        RunContacts(rows, app.styleSheet());
    return 0;
}
