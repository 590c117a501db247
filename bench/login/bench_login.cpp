// End-to-end login of a large account (20,000 contacts, 2,000 projects, 20,000 tasks, 5,000 notes and
// 10,000 messages by default) by the real client: the main window on the offscreen platform with its
// own network stack and headers, logging in to zorvek-server on loopback from an empty cache. Timed
// from the login click until the six tabs are filled, split by the session's debug log into the
// login command, server answer, transfer, parse, apply (with the rows applied while the answer is
// parsed), list fill and the closing ping. The floor,
// measured in the same run, is the same rows inserted by prepared INSERT into a new SQLite file and
// shown in a QListView per tab, as many rows per tab as the client shows. Every login runs in a child
// process that does only that, so that its peak resident memory (VmHWM) is the login's. Then logins
// with the warm cache after a few edits on the server: only the changes travel.
//   bench_login [--contacts N] [--projects N] [--tasks N] [--notes N] [--messages N] [--runs N]
//               [--server PATH] [--client PATH]
// --client runs the logins with another build of this benchmark (its client), against the same server
// and data: a before and after of the client in one run.
#include "../../tests/app/ScriptedPrompt.h"
#include "../../tests/server/LargeAccount.h"
#include "app/mGlowny.h"
#include "bench/BenchClient.h"
#include "bench/LargeAccountServer.h"
#include "ui/lists/QamListItems.h"
#include "util/QamGlobals.h"
#include "util/QamSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

const QString &Email = TLargeAccountServer::Email;
const QString &Password = TLargeAccountServer::Password;
constexpr const char *Tabs[] = {"Kontakty", "Projekty", "Zadania", "Kalendarz", "Notatki", "Powiadomienia"};
constexpr const char *Phases[] = {"login command", "server answer", "transfer",     "parse",
                                  "apply",         "list fill",     "ping and rest"};

// Page faults of this process so far that the kernel served without reading anything: the first
// touches of new memory, which on some machines cost more than copying the page many times over.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The child: one login through the main window, its figures printed as "name<TAB>value" lines.
// -------------------------------------------------------------------------------------------------

struct TLogEvent {
    qint64 ns;
    QString text;
};
QElapsedTimer gClock;
QList<TLogEvent> gEvents;
QtMessageHandler gPreviousHandler = nullptr;

void recordStep(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtDebugMsg)
        gEvents.append({gClock.nsecsElapsed(), text});
    else
        gPreviousHandler(type, context, text);
}

// The first event starting with `text` at or after `from` (ns); null when none came.
const TLogEvent *eventFrom(const char *text, qint64 from) {
    for (const TLogEvent &event : std::as_const(gEvents))
        if (event.ns >= from && event.text.startsWith(QLatin1String(text)))
            return &event;
    return nullptr;
}

// Its moment, -1 when none came.
qint64 eventAt(const char *text, qint64 from) {
    const TLogEvent *event = eventFrom(text, from);
    return event ? event->ns : -1;
}

// The rows applied while the answer was parsed, in ns, as "answer parsed: ..., rows applied N ms of it"
// tells: they belong to the apply phase.
qint64 appliedWhileParsing(qint64 parsedAt) {
    const TLogEvent *event = eventFrom("answer parsed", parsedAt);
    static const QRegularExpression applied(QStringLiteral("rows applied (\\d+) ms"));
    const QRegularExpressionMatch match = event ? applied.match(event->text) : QRegularExpressionMatch();
    return match.hasMatch() ? match.captured(1).toLongLong() * 1000000 : 0;
}

int loginChild(const QString &address, const QString &folder) {
    _VERSION = QStringLiteral(ZORVEK_VERSION);
    _PATHDB = folder + QStringLiteral("/data/");
    QDir().mkpath(_PATHDB);
    TQamSettings settings(folder + QStringLiteral("/Zorvek.conf"));
    settings.SetToConfigString(QStringLiteral("ApiAddress"), address);
    TScriptedPrompt prompt;
    TGlownyOptions options;
    options.PasswordKeyFile = folder + QStringLiteral("/key");
    TfGlowny window(prompt, settings, options);
    window.SystemTimer->stop();
    window.resize(1000, 760);
    window.show();
    window.findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(Email);
    window.findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(Password);
    QCoreApplication::processEvents();
    const qint64 before = statusKb("VmRSS");

    QLoggingCategory::setFilterRules(
        QStringLiteral("zorvek.session.debug=true\nzorvek.server.steps.debug=true"));
    gPreviousHandler = qInstallMessageHandler(recordStep);
    const long faultsBefore = minorFaults();
    gClock.start();
    window.findChild<QPushButton *>(QStringLiteral("btnZaloguj"))->click();
    const qint64 total = gClock.nsecsElapsed();
    const long faults = minorFaults() - faultsBefore;
    qInstallMessageHandler(gPreviousHandler);
    window.PingTimer->stop();
    if (!window.User.IsLoggedIn() || !window.QamDB) {
        for (const auto &message : std::as_const(prompt.Messages))
            std::fprintf(stderr, "bench_login: %s\n", qPrintable(message.Body));
        return 1;
    }

    const qint64 asked = eventAt("synchronisation asked", 0);
    // Where the network stack reports no download progress, the parse phase holds the server's
    // answer and the transfer too (the answer fetched alone shows their share).
    // Only a transfer that ends before the synchronisation's answer is parsed is its own: a small answer
    // reports none, and the transfer of the closing ping's answer comes later.
    const qint64 firstParsed = eventAt("answer parsed", asked);
    qint64 began = eventAt("answer transfer begins", asked);
    qint64 ended = eventAt("answer transfer ends", began);
    if (began < 0 || ended < 0 || ended > firstParsed)
        began = ended = asked;
    std::printf("transfer reported\t%d\n", began != asked);
    const qint64 parsed = eventAt("answer parsed", ended);
    const qint64 filling = eventAt("lists filling", parsed);
    const qint64 filled = eventAt("lists filled", filling);
    const qint64 othersFilling = eventAt("calendar and notifications filling", filled);
    const qint64 othersFilled = eventAt("calendar and notifications filled", othersFilling);
    if (std::min({asked, began, ended, parsed, filling, filled, othersFilling, othersFilled}) < 0) {
        std::fprintf(stderr, "bench_login: the session's steps were not all logged:\n");
        for (const TLogEvent &event : std::as_const(gEvents))
            std::fprintf(stderr, "  %.0f ms %s\n", double(event.ns) / 1e6, qPrintable(event.text));
        return 1;
    }
    const qint64 fill = filled - filling + othersFilled - othersFilling;
    const qint64 applied = appliedWhileParsing(parsed);
    const qint64 steps[] = {
        asked, began - asked,         ended - began, parsed - ended - applied, filling - parsed + applied,
        fill,  total - filling - fill};
    for (size_t i = 0; i < std::size(Phases); ++i)
        std::printf("%s\t%.1f\n", Phases[i], double(steps[i]) / 1e6);
    std::printf("total\t%.1f\n", double(total) / 1e6);
    for (int page = TfGlowny::pgKontakty; page <= TfGlowny::pgPowiadomienia; ++page) {
        const TQamListItems *list = window.PageList(page);
        std::printf("rows %s\t%d\n", Tabs[page - 1], list ? list->VisItems() : -1);
    }
    std::printf("faults\t%ld\n", faults);
    std::printf("rss before\t%lld\n", before);
    std::printf("peak\t%lld\n", statusKb("VmHWM"));
    return 0;
}

// The parent: server, account, anchor, floor, logins.
// -------------------------------------------------------------------------------------------------

using TFigures = QMap<QString, double>;

// One login in a child process; its figures, empty when it failed.
QString gClient; // the program whose "--login" runs a login; this one when empty

TFigures runLogin(const QString &address, const QString &folder) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
        const QString path = folder + u'/' + QLatin1String(name);
        QDir().mkpath(path);
        environment.insert(QLatin1String(name), path);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(gClient.isEmpty() ? QCoreApplication::applicationFilePath() : gClient,
                {QStringLiteral("--login"), address, folder});
    if (!child.waitForFinished(15 * 60 * 1000) || child.exitCode() != 0)
        return {};
    TFigures figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2)
            figures.insert(QString::fromUtf8(fields[0]), fields[1].toDouble());
    }
    return figures;
}

struct TDatabaseCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using TDatabase = std::unique_ptr<sqlite3, TDatabaseCloser>;

TDatabase openDatabase(const QString &path) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    return TDatabase(db);
}

// The rows of the account as they travel: the client's columns (the store's, without its own
// bookkeeping), values as text.
struct TTableRows {
    QByteArray name;
    QList<QByteArray> columns;
    QList<QList<QByteArray>> rows;
};

QList<TTableRows> accountRows(const QString &storePath) {
    const TDatabase store = openDatabase(storePath);
    QList<TTableRows> tables;
    for (const char *name : {"zv_kontakty", "zv_projekty", "zv_zadania", "zv_notatki", "zv_wiadomosci"}) {
        TTableRows table{name, {}, {}};
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(
            store.get(),
            QByteArray("SELECT * FROM ") + name +
                " WHERE owner_group = (SELECT id FROM users WHERE pemail = 'demo@zorvek.local')",
            -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        QList<int> kept;
        for (int c = 0; c < columns; ++c) {
            const QByteArray column = sqlite3_column_name(select, c);
            if (column != "owner_group" && column != "author_id") {
                kept.append(c);
                table.columns.append(column);
            }
        }
        while (sqlite3_step(select) == SQLITE_ROW) {
            QList<QByteArray> row;
            for (int c : std::as_const(kept))
                row.append(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(select, c)),
                                      sqlite3_column_bytes(select, c)));
            table.rows.append(row);
        }
        sqlite3_finalize(select);
        tables.append(table);
    }
    return tables;
}

// The floor: the rows inserted into a new file by one prepared INSERT per table in one transaction,
// then per tab the rows it shows read back into a model under a QListView, the window drawn.
struct TFloor {
    double insertMs = 0;
    double listMs = 0;
};

TFloor measureFloor(const QList<TTableRows> &tables, const QString &path, const TFigures &shown) {
    TFloor floor;
    QElapsedTimer timer;
    timer.start();
    {
        const TDatabase db = openDatabase(path);
        sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
        for (const TTableRows &table : tables) {
            QByteArray create = "CREATE TABLE " + table.name + " (";
            QByteArray insert = "INSERT INTO " + table.name + " VALUES (";
            for (qsizetype c = 0; c < table.columns.size(); ++c) {
                create += (c ? ", " : "") + table.columns[c];
                insert += c ? ", ?" : "?";
            }
            sqlite3_exec(db.get(), create + ')', nullptr, nullptr, nullptr);
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db.get(), insert + ')', -1, &statement, nullptr);
            for (const QList<QByteArray> &row : table.rows) {
                for (qsizetype c = 0; c < row.size(); ++c)
                    sqlite3_bind_text(statement, int(c + 1), row[c].constData(), int(row[c].size()),
                                      SQLITE_STATIC);
                sqlite3_step(statement);
                sqlite3_reset(statement);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
    floor.insertMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    const TDatabase db = openDatabase(path);
    QTabWidget window;
    window.resize(1000, 760);
    const char *sources[] = {"zv_kontakty", "zv_projekty", "zv_zadania", "", "zv_notatki", "zv_wiadomosci"};
    QList<std::shared_ptr<QStandardItemModel>> models;
    for (size_t tab = 0; tab < std::size(Tabs); ++tab) {
        auto model = std::make_shared<QStandardItemModel>();
        const int rows = int(shown.value(QStringLiteral("rows ") + QLatin1String(Tabs[tab])));
        if (*sources[tab] && rows > 0) {
            sqlite3_stmt *select = nullptr;
            sqlite3_prepare_v2(db.get(), QByteArray("SELECT * FROM ") + sources[tab] + " LIMIT ?", -1,
                               &select, nullptr);
            sqlite3_bind_int(select, 1, rows);
            while (sqlite3_step(select) == SQLITE_ROW) {
                QString text;
                for (int c = 1; c <= 3; ++c)
                    text +=
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, c))) +
                        QLatin1Char('\n');
                auto *item = new QStandardItem(text);
                item->setData(sqlite3_column_int64(select, 0), Qt::UserRole);
                model->appendRow(item);
            }
            sqlite3_finalize(select);
        }
        auto *view = new QListView(&window);
        view->setModel(model.get());
        window.addTab(view, QLatin1String(Tabs[tab]));
        models.append(model);
    }
    window.show();
    QCoreApplication::processEvents();
    floor.listMs = double(timer.nsecsElapsed()) / 1e6;
    return floor;
}

// The first ten contacts of the account changed through the server, as another of the user's
// computers would: the next synchronisation of a warm cache carries these rows only.
bool editContacts(int port, const QString &storePath, int round) {
    QList<qint64> ids;
    {
        const TDatabase store = openDatabase(storePath);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(
            store.get(),
            "SELECT id FROM zv_kontakty WHERE owner_group = (SELECT id FROM users WHERE pemail = "
            "'demo@zorvek.local') ORDER BY id LIMIT 10",
            -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            ids.append(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
    }
    for (qint64 id : std::as_const(ids)) {
        const std::string request = bench::clientRequest(
            port, "addcontact", Email.toStdString(),
            {{"rowid", std::to_string(id)}, {"pnazwisko", "Zmieniony " + std::to_string(round)}},
            Password.toStdString());
        if (bench::TPeer(port, false).post(request) != 10)
            return false;
    }
    return !ids.isEmpty();
}

double best(const QList<TFigures> &runs, const QString &name) {
    double value = 1e300;
    for (const TFigures &run : runs)
        value = std::min(value, run.value(name, 1e300));
    return value;
}

// The run with the shortest total.
TFigures fastest(const QList<TFigures> &runs) {
    TFigures chosen;
    for (const TFigures &run : runs)
        if (chosen.isEmpty() || run.value(QStringLiteral("total")) < chosen.value(QStringLiteral("total")))
            chosen = run;
    return chosen;
}

void printLogin(const char *title, const TFigures &run, double anchorMs, const char *anchorName) {
    const double total = run.value(QStringLiteral("total"));
    std::printf("%s: %.0f ms from the click to six tabs filled (%.2f x %s)\n", title, total,
                anchorMs > 0 ? total / anchorMs : 0.0, anchorName);
    for (const char *phase : Phases)
        std::printf("  %-16s %8.0f ms  %5.1f%%\n", phase, run.value(QLatin1String(phase)),
                    total > 0 ? 100 * run.value(QLatin1String(phase)) / total : 0.0);
    QString rows;
    for (const char *tab : Tabs)
        rows +=
            QStringLiteral(" %1 %2,").arg(QLatin1String(tab)).arg(run.value(QStringLiteral("rows ") + tab));
    rows.chop(1);
    std::printf("  rows shown:%s\n", qPrintable(rows));
    std::printf("  page faults (first touches of memory) during the login: %.0f\n",
                run.value(QStringLiteral("faults")));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 4 && QByteArray(argv[1]) == "--login") {
        QApplication app(argc, argv);
        return loginChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLargeAccountServer account(app.arguments(), QStringLiteral(ZORVEK_SERVER_BIN),
                                [](const QString &option, const QString &value) {
                                    if (option == QLatin1String("--client"))
                                        gClient = value;
                                });
    if (!account.Start("bench_login", "best of"))
        return 1;
    const int runs = account.runs;
    const int port = account.port;
    const QString &store = account.store;

    // The answer fetched alone, as the client asks for it (compressed) and refusing compression.
    const std::string request =
        bench::clientRequest(port, "getalldata", Email.toStdString(), {}, Password.toStdString());
    double firstByteMs = 1e300, packedMs = 1e300, plainMs = 1e300;
    std::string packed, plain;
    for (int run = 0; run < runs; ++run) {
        for (const bool compressed : {true, false}) {
            bench::TPeer peer(port, false, 300);
            bool isPacked = false;
            const auto start = bench::Clock::now();
            std::string &body = compressed ? packed : plain;
            if (!peer.exchange(compressed ? request : bench::uncompressed(request), body, isPacked)) {
                std::fprintf(stderr, "bench_login: the answer did not come\n");
                return 1;
            }
            const double ms = std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count();
            (compressed ? packedMs : plainMs) = std::min(compressed ? packedMs : plainMs, ms);
            if (compressed)
                firstByteMs = std::min(
                    firstByteMs, std::chrono::duration<double, std::milli>(peer.AnswerBegan - start).count());
        }
    }
    const double answerMb = double(plain.size()) / 1e6;

    // Cold logins, each into a new cache. Each finds 50 messages not yet delivered, as a user coming
    // back to his account would (the fetches above took in the seeded ones, as any client of the
    // account does): they come as notifications.
    QList<TFigures> cold;
    for (int run = 0; run < runs; ++run) {
        const QString added = addUnreadMessages(store, Email, 50);
        if (!added.isEmpty()) {
            std::fprintf(stderr, "bench_login: %s\n", qPrintable(added));
            return 1;
        }
        const TFigures figures =
            runLogin(account.address, account.dir.filePath(QStringLiteral("client%1").arg(run)));
        if (figures.isEmpty()) {
            std::fprintf(stderr, "bench_login: the login of run %d failed\n", run + 1);
            return 1;
        }
        cold.append(figures);
    }
    const TFigures coldBest = fastest(cold);

    // The floor, with as many rows per tab as the client showed.
    const QList<TTableRows> tables = accountRows(store);
    qint64 floorRows = 0;
    for (const TTableRows &table : tables)
        floorRows += table.rows.size();
    TFloor floor{1e300, 1e300};
    for (int run = 0; run < runs; ++run) {
        const TFloor measured =
            measureFloor(tables, account.dir.filePath(QStringLiteral("floor%1.db").arg(run)), coldBest);
        if (measured.insertMs + measured.listMs < floor.insertMs + floor.listMs)
            floor = measured;
    }
    const double floorMs = floor.insertMs + floor.listMs;

    // Warm logins into the cache of the last cold run, each after ten contacts changed on the server.
    QList<TFigures> warm;
    for (int run = 0; run < runs; ++run) {
        if (!editContacts(port, store, run)) {
            std::fprintf(stderr, "bench_login: the contacts could not be changed\n");
            return 1;
        }
        const TFigures figures =
            runLogin(account.address, account.dir.filePath(QStringLiteral("client%1").arg(runs - 1)));
        if (figures.isEmpty()) {
            std::fprintf(stderr, "bench_login: the warm login of run %d failed\n", run + 1);
            return 1;
        }
        warm.append(figures);
    }
    account.Stop();

    std::printf("getalldata answer: %.1f MB of text, %.2f MB as the client receives it (gzip)\n", answerMb,
                double(packed.size()) / 1e6);
    std::printf("  fetched alone with the client's headers: first byte %.0f ms, whole %.0f ms "
                "(uncompressed %.0f ms)\n",
                firstByteMs, packedMs, plainMs);
    std::printf("floor: %lld rows by prepared INSERT %.0f ms + QListView per tab %.0f ms = %.0f ms\n",
                floorRows, floor.insertMs, floor.listMs, floorMs);
    printLogin("cold login", coldBest, floorMs, "the floor, goal <= 3");
    if (coldBest.value(QStringLiteral("transfer reported")) == 0)
        std::printf("  (no download progress reported: parse holds the server answer and the transfer)\n");
    const double peakMb = best(cold, QStringLiteral("peak")) / 1024;
    const double beforeMb = best(cold, QStringLiteral("rss before")) / 1024;
    std::printf("  client peak memory (VmHWM) %.0f MB, %.0f MB of it added by the login: %.2f x / %.2f x "
                "the answer's text (goal <= 3)\n",
                peakMb, peakMb - beforeMb, peakMb / answerMb, (peakMb - beforeMb) / answerMb);
    const TFigures warmBest = fastest(warm);
    printLogin("warm login", warmBest, 500, "the 500 ms goal");
    return 0;
}
