// Opening the project editor for a large project: 500 tasks, 100 participants, 200 attachments and
// 1,000 conversation threads in the local cache, from the opener's call (the click) to the window
// shown with its lists filled, against a zorvek-server on loopback (demo account; the project row
// comes with "getrow"). The anchor, measured in the same run: the same four lists with the same
// entries on a plain tab widget, filled straight from SQL (no editor, no command). Goal: at most 3x
// the anchor and under 300 ms. Best of the runs.
//   bench_projekt [--runs N] [--server PATH]
#include "BenchSession.h"
#include "app/mGlowny.h"
#include "bench/BenchServer.h"
#include "db/QamDatabases.h"
#include "ui/editors/QamArchivePage.h"
#include "ui/editors/QamAttachmentList.h"
#include "ui/editors/mProjekt.h"
#include "ui/editors/mProjektEntries.h"
#include "ui/editors/mUczestnik.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <limits>

namespace {

// FillCache inserts these numbers of rows, and main holds the filled lists against them, so both
// must stay in step when a count is changed.
const int Tasks = 500, Participants = 100, Attachments = 200, Threads = 1000;

// Falls back when the option is absent or is the last argument. A value that is no number comes
// out of toInt as 0, so the caller has to clamp it: "--runs abc" ends as one run in main.
int argValue(const QStringList &args, const char *name, int fallback) {
    const int at = int(args.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// The project's children written straight into the local cache (the lists read only from there).
void FillCache(TQamDatabase &db, const QString &project, const QString &user) {
    // One transaction spans all 1,800 inserts; without it each of them would be committed by
    // itself.
    db.ExecSQL(QStringLiteral("BEGIN"));
    // The remainders vary the rows: pstatus 0 to 5, ppostep 0 to 100, a company name on every
    // third task and id_projekt_rel 1 on every seventh. Task 21 gets pstatus 3, ppostep 21, the
    // company name and id_projekt_rel 1.
    for (int i = 0; i < Tasks; ++i)
        db.ExecSQL(QStringLiteral("INSERT INTO zv_zadania (id_projekt, pnazwa, popis, pstatus, pdata_end, ppostep, "
                                  "xfirma, id_projekt_rel) VALUES (%1, 'Zadanie %2 – łączenie', 'Opis zadania %2\r\n"
                                  "druga linia', %3, '1970-01-01', %4, '%5', %6)")
                       .arg(project)
                       .arg(i)
                       .arg(i % 6)
                       .arg(i % 101)
                       .arg(i % 3 ? QString() : QStringLiteral("Podwykonawca Sp. z o.o."))
                       .arg(i % 7 ? 0 : 1));
    for (int i = 0; i < Participants; ++i)
        db.ExecSQL(QStringLiteral("INSERT INTO zv_uczestnicy (id_projekt, pnazwa, pemail, ptelefon1, ptyp, pstanowisko, "
                                  "idu) VALUES (%1, 'Uczestnik %2 Żółkiewski', 'u%2@firma.pl', '+48 600 000 %2', %3, "
                                  "'programista', %4)")
                       .arg(project)
                       .arg(i)
                       .arg(i % 4)
                       .arg(user));
    // The sizes climb in steps of 5,000, from 1,000 for the first attachment to 996,000 for the
    // last.
    for (int i = 0; i < Attachments; ++i)
        db.ExecSQL(QStringLiteral("INSERT INTO zv_zalaczniki (id_projekt, pnazwa, pwielkosc, mod_time, idu) VALUES "
                                  "(%1, 'Umowa %2.pdf', %3, 1765000000, %4)")
                       .arg(project)
                       .arg(i)
                       .arg(1000 + i * 5000)
                       .arg(user));
    // %1 fills both id and first_msg, so each message starts a thread of its own and 1,000 rows
    // give the 1,000 entries main expects. The ids run from 5000000 to 5000999.
    for (int i = 0; i < Threads; ++i)
        db.ExecSQL(QStringLiteral("INSERT INTO zv_wiadomosci (id, id_projekt, first_msg, idn, ido, idn_name, ido_name, "
                                  "ptemat, body, add_time, deln, delo) VALUES (%1, %2, %1, %3, 999, 'Ja <ja@x.pl>', "
                                  "'Jan Kowalski <jan@x.pl>', 'Temat rozmowy %1', 'Treść', 1765000000, 0, 0)")
                       .arg(5000000 + i)
                       .arg(project)
                       .arg(user));
    db.ExecSQL(QStringLiteral("COMMIT"));
}

// Handling one event can post others, such as layout requests and repaints, hence several passes.
// No pass waits for an event that is not pending yet.
void SettleEvents() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, argValue(args, "--runs", 5));
    const int at = int(args.indexOf(QStringLiteral("--server")));
    const QString serverBin = at >= 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral(ZORVEK_SERVER_BIN);

    // Declared before the process and so destroyed after it: the server is gone by the time its
    // directory is removed.
    QTemporaryDir root;
    QProcess server;
    const QString address = startServer(server, serverBin, root.filePath(QStringLiteral("server")));
    if (address.isEmpty()) {
        std::fprintf(stderr, "bench_projekt: the server did not start\n");
        return 1;
    }
    TBenchSession session(root.path(), address);
    if (!session.loggedIn())
        return 1;
    TfGlowny &window = *session.window;

    QStringList params{QStringLiteral("pnazwa=Duży projekt"), QStringLiteral("rowid=0")};
    QString project;
    // A result of 10 counts as success. The value returned in project is the id that the cached
    // rows, the editor and the anchor's queries all use.
    if (window.SendCommand(nullptr, QStringLiteral("addproject"), &params, project) != 10)
        return 1;
    FillCache(*window.QamDB, project, window.User.ID);

    // Both minimums start at the largest double, so the first run replaces them whatever it takes.
    double editorBest = std::numeric_limits<double>::max();
    double anchorBest = editorBest;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        window.DodajEdytujProjekt(project);
        // This finds the editor just opened because the previous run deleted its own; an older one
        // left among the window's children could be found instead.
        auto *editor = window.findChild<TfProjekt *>();
        SettleEvents();
        editorBest = std::min(editorBest, double(timer.nsecsElapsed()) / 1e6);
        // Checked after the time is taken, so the check costs nothing. A missing editor or a short
        // list ends the benchmark, as a half-filled window would pass for a fast one.
        if (!editor || editor->ListaZadan->VisItems() != Tasks ||
            editor->ListaUczestnikow->VisItems() != Participants || editor->ListaArchiwum->List().VisItems() != Threads) {
            std::fprintf(stderr, "bench_projekt: the editor's lists are not filled\n");
            return 1;
        }
        // The size has to be read before the editor is deleted; the anchor takes it over so that
        // both windows lay out the same area.
        const QSize size = editor->size();
        delete editor;
        SettleEvents();

        // The anchor: the same lists and entries on a plain window of the editor's size. The
        // attachments and archive pages need an editor to belong to, made before the clock starts.
        TfUczestnik owner(window.EditorHost());
        timer.start();
        {
            // Declared first in this block, so it is destroyed last: the lists and pages below go
            // before the tab pages they were built on.
            QWidget plain;
            auto *tabs = new QTabWidget(&plain);
            new QVBoxLayout(&plain);
            plain.layout()->addWidget(tabs);
            TEditorHost &host = window.EditorHost();
            TProjectEntries entries(host);
            const auto page = [tabs](const char *title) {
                auto *widget = new QWidget(tabs);
                new QVBoxLayout(widget);
                tabs->addTab(widget, QString::fromUtf8(title));
                return widget;
            };
            // The first tab added becomes the current one, so this empty page is in front and the
            // four lists are filled on pages behind it.
            QWidget *first = page("Dane podstawowe");
            Q_UNUSED(first);
            TQamListItems tasks(page("Zadania"), window.QamDB.get());
            tasks.fQuery = QStringLiteral("SELECT * FROM zv_zadania WHERE id_projekt=") + project;
            tasks.fOrderBy = QStringLiteral("pnazwa");
            // The callbacks hold entries by reference, so it must be declared before the lists and
            // outlive them.
            tasks.onAdd = [&entries](TQamListItem *item, TQamTable *table) { entries.AddZadanie(item, table, nullptr); };
            TQamListItems participants(page("Uczestnicy"), window.QamDB.get());
            participants.fQuery = QStringLiteral("SELECT * FROM zv_uczestnicy WHERE id_projekt=") + project;
            participants.fOrderBy = QStringLiteral("pnazwa");
            participants.onAdd = [&entries](TQamListItem *item, TQamTable *table) {
                entries.AddUczestnika(item, table, nullptr);
            };
            TQamArchivePage threads(owner, page("Archiwum"), QStringLiteral("projektu"));
            TQamAttachmentList attachments(owner, page("Załączniki"));
            attachments.ShowProject(project, QStringLiteral("0"), QString());
            plain.resize(size);
            plain.show();
            tasks.Refresh();
            participants.Refresh();
            threads.ShowProject(project);
            attachments.Refresh();
            SettleEvents();
            // Taken before the block ends, which keeps the destruction of the plain window out of
            // the figure.
            anchorBest = std::min(anchorBest, double(timer.nsecsElapsed()) / 1e6);
            if (tasks.VisItems() != Tasks || threads.List().VisItems() != Threads)
                return 1;
        }
        SettleEvents();
    }
    std::printf("project editor opened with %d tasks, %d participants, %d attachments, %d threads: %.1f ms\n",
                Tasks, Participants, Attachments, Threads, editorBest);
    std::printf("anchor, the same lists filled straight from SQL: %.1f ms\n", anchorBest);
    // The goals are printed, not enforced: the exit code is 0 either way. Both must be looked at,
    // since 330 ms against 120 ms gives a ratio of 2.75 and still misses the 300 ms.
    std::printf("ratio %.2f (goal <= 3, and under 300 ms)\n", editorBest / anchorBest);
    server.terminate();
    server.waitForFinished();
    return 0;
}
