// Refresh of the contacts list with 10,000 rows: the first refresh (which builds the pool) and a
// second one of the same rows (which must create nothing), wall time and widgets created. The
// anchor is a QListView over a model of the same rows, read by the same query, filling the same
// viewport. Run by hand: bench_lists [rows].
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

namespace {

// The main window's side, with skins off and nobody online.
class TBenchHost : public TTabHost {
public:
    QString UserID() const override { return QStringLiteral("1"); }
    QString AktywnyProjektID() const override { return QStringLiteral("0"); }
    const QStringList &StatusyA() const override { return fIds; }
    const QStringList &StatusyB() const override { return fCodes; }
    std::optional<QColor> SkinSectionColor(const QString &) const override { return std::nullopt; }
    std::optional<QColor> SkinTextColor() const override { return std::nullopt; }
    QMenu *ListPopupMenu(TTabList) const override { return nullptr; }
    void PracujClick(qint64) override {}
    void WyslijWiadomosc2(const QString &) override {}
    void DodajEdytujProjekt(const QString &) override {}
    void DodajEdytujZadanie(const QString &) override {}
    void DodajEdytujKalendarz2(const QString &) override {}
    void DodajEdytujNotatke(const QString &) override {}
    void PowiadomienieClick(const QString &) override {}

    QStringList fIds, fCodes;
};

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

struct TRun {
    double ms;
    qsizetype widgets;
};

// One refresh and the paint that shows it.
TRun TimeRefresh(TQamListItems &list) {
    const qsizetype before = QApplication::allWidgets().size();
    QElapsedTimer timer;
    timer.start();
    list.Refresh();
    QCoreApplication::processEvents();
    return {double(timer.nsecsElapsed()) / 1e6, QApplication::allWidgets().size() - before};
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    TQamDatabase db("sqlite", QString(), QString(), QString(), dir.filePath("bench.db"));
    FillContacts(db, rows);

    // The anchor: the same query's rows as a model under a list view of the same size.
    QWidget *anchorPage = nullptr;
    auto anchorWindow = MakeWindow(anchorPage);
    const qsizetype anchorBefore = QApplication::allWidgets().size();
    QElapsedTimer anchorTimer;
    anchorTimer.start();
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
    const double anchorMs = double(anchorTimer.nsecsElapsed()) / 1e6;
    const qsizetype anchorWidgets = QApplication::allWidgets().size() - anchorBefore;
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
    QElapsedTimer timer;
    timer.start();
    int pages = 0;
    for (; bar->value() < bar->maximum(); ++pages) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
    }
    const double pagingMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    window->resize(window->width() + 100, window->height());
    QCoreApplication::processEvents();
    const double widenMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("contacts list, %d rows, viewport %dx%d\n", rows, viewport.width(), viewport.height());
    std::printf("%-34s %10.1f ms %8lld widgets created\n", "anchor: QListView over a model", anchorMs,
                (long long)anchorWidgets);
    std::printf("%-34s %10.1f ms %8lld widgets created  ratio %.1f\n", "first refresh (builds the pool)",
                first.ms, (long long)first.widgets, first.ms / anchorMs);
    std::printf("%-34s %10.1f ms %8lld widgets created  ratio %.1f\n", "second refresh (same rows)",
                second.ms, (long long)second.widgets, second.ms / anchorMs);
    std::printf("%-34s %10.1f ms (%d pages, %.2f ms a page)\n", "paging to the end", pagingMs, pages,
                pages ? pagingMs / pages : 0.0);
    std::printf("%-34s %10.1f ms\n", "window widened by 100 px", widenMs);
    return 0;
}
