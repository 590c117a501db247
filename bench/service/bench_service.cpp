// Load benchmark of zorvek-server: N concurrent clients (50 by default) send ping and addcontact
// in turn over loopback for a fixed time (10 s by default) to the real server executable, each
// request with the bytes the client sends (its header lines, Accept-Encoding among them, and its
// multipart form) on a connection of its own, as the client opens one per command. Before, between
// and after four rounds of that load, for as long in all, the same clients send ping to the server's
// HTTP front end answering a constant document in this process (its ceiling); at the end, to a
// static HTTP server on cpp-httplib answering the same document (the anchor). Prints requests per second, p50
// and p99 latency, errors, the server's CPU time per request (steadier than its rate on a shared machine),
// and checks that every contact written is there afterwards. Then a first synchronisation of a large account
// (about 30 MB of XML), plain and gzip'd, with the cost of the compression beside that of the answer. With
// --store the same load runs on PostgreSQL too, against one server process and against two over the same
// database (the clients spread over both), and the growth from one to two is printed.
//   bench_service [--clients N] [--seconds S] [--server PATH] [--keep-alive]
//                 [--store postgresql | --store postgresql://user@host:port/db] [--postgresql-only]
// --keep-alive sends each client's requests over one kept connection instead. --store postgresql
// starts a PostgreSQL 15 of its own (a fresh database per run, commits not waiting for the disk,
// as the SQLite store's); a URL names an existing database, shared by both runs. --postgresql-only
// skips the SQLite store and the large answer (for quick turns on PostgreSQL).
#include "bench/BenchClient.h"
#include "service/HttpFrontend.h"
#include "tests/service/PgCluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zorvek::service;
using bench::clientRequest;
using bench::Clock;
using bench::TPeer;

namespace {

// A run's accounts are its own (tag), also on a database that earlier runs filled.
std::string email(const std::string &tag, int client) {
    return tag + "." + std::to_string(client) + "@example.test";
}

struct TLoad {
    std::vector<double> latenciesMs;
    long errors = 0;
    long written = 0; // contacts the server confirmed
};

// Each client alternates ping and (when addContacts) addcontact until the deadline; client c talks to
// ports[c % ports.size()].
std::vector<TLoad> runClients(const std::vector<int> &ports, int clients, double seconds, bool addContacts,
                              bool keepAlive, const std::string &tag = "bench") {
    std::vector<TLoad> loads(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const int port = ports[size_t(c) % ports.size()];
            TPeer peer(port, keepAlive);
            TLoad &load = loads[size_t(c)];
            load.latenciesMs.reserve(50000);
            const std::string ping = clientRequest(port, "ping", email(tag, c));
            std::this_thread::sleep_until(start);
            for (long i = 0; Clock::now() < deadline; ++i) {
                const bool add = addContacts && i % 2 == 1;
                const auto sent = Clock::now();
                const int code = peer.post(
                    add ? clientRequest(port, "addcontact", email(tag, c),
                                        {{"pnazwisko", "Kontakt " + std::to_string(i)}, {"rowid", "0"}})
                        : ping);
                load.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (code != 10)
                    ++load.errors;
                else if (add)
                    ++load.written;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    return loads;
}

struct TFigures {
    size_t requests = 0;
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    long errors = 0;
};

TFigures summarise(const std::vector<TLoad> &loads, double seconds) {
    std::vector<double> all;
    TFigures f;
    for (const TLoad &load : loads) {
        all.insert(all.end(), load.latenciesMs.begin(), load.latenciesMs.end());
        f.errors += load.errors;
    }
    std::sort(all.begin(), all.end());
    f.requests = all.size();
    f.perSecond = double(all.size()) / seconds;
    if (!all.empty()) {
        f.p50 = all[all.size() / 2];
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
}

void print(const char *what, const TFigures &f) {
    std::printf("%-38s %8zu requests %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   errors %ld\n", what,
                f.requests, f.perSecond, f.p50, f.p99, f.errors);
}

// What /proc/PID/stat tells of a process: its parent, and its CPU seconds in user space and in the
// kernel, its own and those of its children that ended.
struct TProcessStat {
    long parent = 0;
    double user = 0;
    double system = 0;
    double childrenUser = 0;
    double childrenSystem = 0;
    std::string name;
};

std::optional<TProcessStat> processStat(long pid) {
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return std::nullopt;
    char text[1024] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = 0;
    // The name is in parentheses; the fields after it: state is the 3rd, the parent the 4th, utime
    // the 14th, stime the 15th, cutime and cstime the 16th and 17th.
    const char *open = std::strchr(text, '(');
    const char *at = std::strrchr(text, ')');
    if (!open || !at)
        return std::nullopt;
    TProcessStat stat;
    stat.name.assign(open + 1, at);
    unsigned long user = 0;
    unsigned long system = 0;
    long childrenUser = 0;
    long childrenSystem = 0;
    std::sscanf(at + 2, "%*c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %ld %ld", &stat.parent, &user,
                &system, &childrenUser, &childrenSystem);
    const double tick = double(::sysconf(_SC_CLK_TCK));
    stat.user = double(user) / tick;
    stat.system = double(system) / tick;
    stat.childrenUser = double(childrenUser) / tick;
    stat.childrenSystem = double(childrenSystem) / tick;
    return stat;
}

// CPU seconds a process spent, in user space and in the kernel: on a machine shared with other
// work this says more than its requests per second.
std::pair<double, double> cpuSeconds(qint64 pid) {
    const auto stat = processStat(long(pid));
    return stat ? std::make_pair(stat->user, stat->system) : std::make_pair(0.0, 0.0);
}

// The processes whose parent is `parent`.
std::vector<std::pair<long, TProcessStat>> children(long parent) {
    std::vector<std::pair<long, TProcessStat>> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const long pid = entry.toLong(&number);
        if (!number)
            continue;
        if (const auto stat = processStat(pid); stat && stat->parent == parent)
            found.emplace_back(pid, *stat);
    }
    return found;
}

// CPU seconds (user, kernel) of the PostgreSQL this program started: its postmaster, its running
// backends and those that ended. Zero when it runs none (a --store URL).
std::pair<double, double> postgresCpuSeconds() {
    std::pair<double, double> sum;
    for (const auto &[pid, postmaster] : children(long(::getpid()))) {
        if (postmaster.name != "postgres")
            continue;
        sum.first += postmaster.user + postmaster.childrenUser;
        sum.second += postmaster.system + postmaster.childrenSystem;
        for (const auto &[child, backend] : children(pid)) {
            sum.first += backend.user;
            sum.second += backend.system;
        }
    }
    return sum;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A large account: its contacts written straight into the store, then its first synchronisation
// asked as the client asks it (gzip accepted) and with compression refused. The compression's own
// cost is measured on the same document.
void largeAnswer(int port, const QString &storePath) {
    const std::string owner = "large@example.test";
    TPeer(port, false)
        .post(clientRequest(port, "createaccount", "",
                            {{"pname", "Duże"},
                             {"psurname", "Konto"},
                             {"pemail", owner},
                             {"pemail2", owner},
                             {"ppass", "haslo"},
                             {"ppass2", "haslo"},
                             {"cbRegulamin", "1"}}));
    sqlite3 *db = nullptr;
    sqlite3_open(storePath.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    char *error = nullptr;
    sqlite3_exec(
        db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
        "INSERT INTO zv_kontakty (owner_group, author_id, pfirma, pimie, pnazwisko, padres, "
        "pkodpocztowy, pmiejscowosc, pkraj, ptelefon1, pemail, pprywatny, idu) "
        "SELECT u, u, 'Przedsiębiorstwo Handlowo-Usługowe „Złoty Kłos” nr ' || i, 'Małgorzata', "
        "'Wiśniewska-Zielińska ' || i, 'ul. Długa ' || i || ' lok. 4', '31-147', 'Kraków', 'Polska', "
        "'+48 12 421 30 ' || (i % 100), 'kontakt' || i || '@zloty-klos.example.pl', 0, u "
        "FROM n, (SELECT id AS u FROM users WHERE pemail = 'large@example.test')",
        nullptr, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "bench_service: %s\n", error);
        sqlite3_free(error);
    }
    sqlite3_close(db);

    const std::string sync = clientRequest(port, "getalldata", owner);
    const std::string identity = bench::uncompressed(sync);
    auto timed = [&](const std::string &request, std::string &body) {
        double best = 1e12;
        for (int run = 0; run < 3; ++run) {
            TPeer peer(port, false, 120);
            bool packed = false;
            const auto start = Clock::now();
            peer.exchange(request, body, packed);
            best = std::min(best, msSince(start));
        }
        return best;
    };
    std::string plain;
    std::string packed;
    const double plainMs = timed(identity, plain);
    const double packedMs = timed(sync, packed);
    const auto start = Clock::now();
    const QByteArray local = THttpFrontend::gzip(QByteArrayView(plain.data(), qsizetype(plain.size())));
    const double gzipMs = msSince(start);
    std::printf("%-38s %8.1f MB plain in %7.0f ms, %6.2f MB gzip in %7.0f ms (ratio %.0f:1)\n",
                "first sync of 60,000 contacts", double(plain.size()) / 1e6, plainMs,
                double(packed.size()) / 1e6, packedMs,
                packed.empty() ? 0.0 : double(plain.size()) / double(packed.size()));
    std::printf("%-38s %8.0f ms for the document (%.0f%% of the plain answer's time), %.2f MB\n",
                "gzip level 1 alone", gzipMs, plainMs > 0 ? 100 * gzipMs / plainMs : 0.0,
                double(local.size()) / 1e6);
}

// All clients come from one address here, as from a reverse proxy; a connection the client closed
// may still count for a moment while its successor is admitted.
constexpr int connectionsPerAddress = 1000;

// Server processes over one store, all started with the same store options.
struct TServers {
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<int> ports;

    bool start(const QString &bin, int count, const QStringList &storeOptions) {
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < count; ++i) {
            auto server = std::make_unique<QProcess>();
            server->setStandardErrorFile(QProcess::nullDevice());
            server->start(bin, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                           QStringLiteral("--max-connections-per-address"),
                                           QString::number(connectionsPerAddress)} +
                                   storeOptions);
            int port = 0;
            QByteArray output;
            while (!port && server->waitForReadyRead(20000)) {
                output += server->readAllStandardOutput();
                if (const auto m = listening.match(QString::fromUtf8(output)); m.hasMatch())
                    port = m.captured(1).toInt();
            }
            if (!port) {
                std::fprintf(stderr, "bench_service: the server did not start with %s\n",
                             qPrintable(storeOptions.join(QLatin1Char(' '))));
                return false;
            }
            ports.push_back(port);
            processes.push_back(std::move(server));
        }
        return true;
    }
    std::pair<double, double> cpu() const {
        std::pair<double, double> sum;
        for (const auto &process : processes) {
            const auto [user, system] = cpuSeconds(process->processId());
            sum.first += user;
            sum.second += system;
        }
        return sum;
    }
    ~TServers() {
        for (const auto &process : processes) {
            process->terminate();
            process->waitForFinished(20000);
        }
    }
};

// The store's writers' lock as the servers' /metrics count it, summed over the processes: writing
// transactions and the seconds they waited for the lock and held it.
struct TLockFigures {
    double transactions = 0;
    double waitSeconds = 0;
    double holdSeconds = 0;
};

double metricValue(const std::string &text, const std::string &series) {
    const std::string line = "\n" + series + " ";
    const size_t at = text.find(line);
    return at == std::string::npos ? 0 : std::strtod(text.c_str() + at + line.size(), nullptr);
}

TLockFigures lockFigures(const TServers &servers) {
    TLockFigures sum;
    for (const int port : servers.ports) {
        const std::string text =
            TPeer(port, false).text("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        sum.transactions += metricValue(text, "zorvek_store_write_lock_hold_seconds_count");
        sum.waitSeconds += metricValue(text, "zorvek_store_write_lock_wait_seconds_sum");
        sum.holdSeconds += metricValue(text, "zorvek_store_write_lock_hold_seconds_sum");
    }
    return sum;
}

// One run on started servers: the run's accounts, one request each so that the credential check
// is cached before timing (on the server the client talks to), the load, the servers' CPU time,
// and whether every contact they confirmed is there afterwards (lost when not). beside, when
// given, is another measure taken in slices between rounds of the load (its argument: the
// slice's seconds).
TFigures measure(const char *label, const TServers &servers, const std::string &tag, int clients,
                 double seconds, bool keepAlive, bool *lost, const std::function<void(double)> &beside = {}) {
    std::vector<std::thread> setup;
    for (int part = 0; part < 2; ++part) {
        setup.emplace_back([&, part] {
            for (int c = part; c < clients; c += 2) {
                const int port = servers.ports[size_t(c) % servers.ports.size()];
                TPeer peer(port, true);
                peer.post(clientRequest(port, "createaccount", "",
                                        {{"pname", "Test"},
                                         {"psurname", "Obciążenie"},
                                         {"pemail", email(tag, c)},
                                         {"pemail2", email(tag, c)},
                                         {"ppass", "haslo"},
                                         {"ppass2", "haslo"},
                                         {"cbRegulamin", "1"}}));
                peer.post(clientRequest(port, "getalldata", email(tag, c)));
            }
        });
    }
    for (auto &t : setup)
        t.join();

    // With beside the load runs in rounds, a slice of beside's before each and after the last: the
    // two then share the same minutes of a machine whose speed drifts.
    const int rounds = beside ? 4 : 1;
    std::vector<TLoad> loads(static_cast<size_t>(clients));
    std::pair<double, double> cpu;   // the servers' (user, kernel) seconds during the load
    std::pair<double, double> pgCpu; // PostgreSQL's
    TLockFigures lock;               // the writers' lock during the load
    for (int round = 0; round < rounds; ++round) {
        if (beside)
            beside(seconds / (rounds + 1));
        const TLockFigures lockBefore = lockFigures(servers);
        const auto cpuBefore = servers.cpu();
        const auto pgBefore = postgresCpuSeconds();
        const auto part = runClients(servers.ports, clients, seconds / rounds, true, keepAlive, tag);
        const auto cpuAfter = servers.cpu();
        const auto pgAfter = postgresCpuSeconds();
        const TLockFigures lockAfter = lockFigures(servers);
        cpu.first += cpuAfter.first - cpuBefore.first;
        cpu.second += cpuAfter.second - cpuBefore.second;
        pgCpu.first += pgAfter.first - pgBefore.first;
        pgCpu.second += pgAfter.second - pgBefore.second;
        lock.transactions += lockAfter.transactions - lockBefore.transactions;
        lock.waitSeconds += lockAfter.waitSeconds - lockBefore.waitSeconds;
        lock.holdSeconds += lockAfter.holdSeconds - lockBefore.holdSeconds;
        for (size_t c = 0; c < loads.size(); ++c) {
            loads[c].latenciesMs.insert(loads[c].latenciesMs.end(), part[c].latenciesMs.begin(),
                                        part[c].latenciesMs.end());
            loads[c].errors += part[c].errors;
            loads[c].written += part[c].written;
        }
    }
    if (beside)
        beside(seconds / (rounds + 1));
    const TFigures figures = summarise(loads, seconds);
    print(label, figures);
    auto printCpu = [&](const char *what, std::pair<double, double> spent) {
        const auto [user, system] = spent;
        std::printf("%-38s %8.0f us per request (user %.0f, kernel %.0f), %.2f cores\n", what,
                    1e6 * (user + system) / double(figures.requests), 1e6 * user / double(figures.requests),
                    1e6 * system / double(figures.requests), (user + system) / seconds);
    };
    long writes = 0;
    for (const TLoad &load : loads)
        writes += load.written;
    if (figures.requests) {
        printCpu("  server CPU", cpu);
        if (pgCpu.first + pgCpu.second > 0)
            printCpu("  PostgreSQL CPU (all its processes)", pgCpu);
    }
    // The lock all writers of all processes take in turn: the share of the time it was held, and
    // the rate of writing transactions (and of write commands, grouped as in this run) that its mean
    // hold allows at most, whatever the number of processes.
    if (lock.transactions > 0) {
        const double hold = lock.holdSeconds / lock.transactions;
        const double wait = lock.waitSeconds / lock.transactions;
        std::printf("%-38s %8.0f transactions, %.2f commands each, wait %.0f us, hold %.0f us (means)\n",
                    "  writers' lock", lock.transactions, double(writes) / lock.transactions, 1e6 * wait,
                    1e6 * hold);
        std::printf("%-38s %8.1f %% occupied; caps at %.0f transactions/s, %.0f write commands/s\n", "",
                    100 * hold * lock.transactions / seconds, 1 / hold,
                    double(writes) / lock.transactions / hold);
    }

    // No lost write: every contact the server confirmed is in the user's table.
    long written = 0;
    long found = 0;
    TPeer check(servers.ports.front(), true, 120);
    for (int c = 0; c < clients; ++c) {
        written += loads[size_t(c)].written;
        const std::string table = check.text(
            clientRequest(servers.ports.front(), "gettable", email(tag, c), {{"table", "zv_kontakty"}}));
        for (size_t at = table.find("<row>"); at != std::string::npos; at = table.find("<row>", at + 5))
            ++found;
    }
    std::printf("%-38s %8ld confirmed, %ld found afterwards\n", "  contacts written", written, found);
    *lost = *lost || found != written || figures.errors != 0;
    return figures;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int clients = 50;
    double seconds = 10;
    QString serverBin = QStringLiteral(ZORVEK_SERVER_BIN);
    bool keepAlive = false;
    bool sqliteRuns = true;
    QString store; // PostgreSQL beside SQLite: "postgresql" (a cluster of its own) or a URL
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep-alive")
            keepAlive = true;
        else if (option == "--postgresql-only")
            sqliteRuns = false;
        else if (i + 1 == argc)
            break;
        else if (option == "--clients")
            clients = std::max(1, std::atoi(argv[++i]));
        else if (option == "--seconds")
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (option == "--server")
            serverBin = QString::fromLocal8Bit(argv[++i]);
        else if (option == "--store")
            store = QString::fromLocal8Bit(argv[++i]);
    }
    // The in-process HTTP layer logs every request like the server; here that goes nowhere, as
    // the server's log goes to the null device.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    std::printf("bench_service: %d clients, %.0f s per run, loopback, %s\n", clients, seconds,
                keepAlive ? "one kept connection per client" : "a connection per request, as the client");
    // The ceiling: the same HTTP layer and request parsing, a constant answer, no store. It runs in
    // slices between the rounds of the SQLite store's load: the speed of a shared machine drifts
    // from one minute to the next, and the ratio of the two is the figure.
    const QByteArray constant =
        TResponse(localEpochNow()).toUtf8().replace("<result>0</result>", "<result>10</result>");
    TFrontendLimits limits;
    limits.maxConnectionsPerAddress = connectionsPerAddress;
    THttpFrontend frontend(
        [&](const TParams &) {
            TOutcome outcome;
            outcome.body = constant;
            outcome.command = QStringLiteral("ping");
            outcome.code = 10;
            return outcome;
        },
        [](const QString &, const TParams &, const TParams *) { return TPage(); },
        [&](int, const QString &) { return constant; }, limits);
    const int constantPort = frontend.bind(QStringLiteral("127.0.0.1"), 0);
    std::thread serving([&] { frontend.run(); });
    std::vector<TLoad> ceilingLoads;
    auto runCeiling = [&](double part) {
        for (TLoad &load : runClients({constantPort}, clients, part, false, keepAlive))
            ceilingLoads.push_back(std::move(load));
    };

    bool lost = false;
    TFigures serverFigures;
    if (sqliteRuns) {
        QTemporaryDir data;
        TServers sqlite;
        if (!sqlite.start(serverBin, 1, {QStringLiteral("--data"), data.path()}))
            return 1;
        serverFigures = measure("zorvek-server, SQLite (ping + addcontact)", sqlite, "sqlite", clients,
                                seconds, keepAlive, &lost, runCeiling);
        largeAnswer(sqlite.ports.front(), data.filePath(QStringLiteral("zorvek.sqlite")));
    }

    if (!store.isEmpty()) {
        TPgCluster cluster;
        if (store == QLatin1String("postgresql")) {
            QString error;
            if (!cluster.start({QStringLiteral("synchronous_commit=off")}, &error)) {
                std::fprintf(stderr, "bench_service: %s\n", qPrintable(error));
                return 1;
            }
        }
        TFigures byProcesses[2];
        for (int count = 1; count <= 2; ++count) {
            QString url = store;
            if (store == QLatin1String("postgresql")) {
                QString error;
                url = cluster.createDatabase(&error);
                if (url.isEmpty()) {
                    std::fprintf(stderr, "bench_service: %s\n", qPrintable(error));
                    return 1;
                }
            }
            QTemporaryDir data; // the web-stored attachments' folder, shared by the processes
            TServers servers;
            if (!servers.start(serverBin, count,
                               {QStringLiteral("--data"), data.path(), QStringLiteral("--store"), url}))
                return 1;
            const std::string label = "zorvek-server, PostgreSQL, " + std::to_string(count) +
                                      (count == 1 ? " process" : " processes");
            byProcesses[count - 1] = measure(label.c_str(), servers,
                                             "pg" + std::to_string(count) + "-" +
                                                 std::to_string(QDateTime::currentSecsSinceEpoch()),
                                             clients, seconds, keepAlive, &lost);
        }
        std::printf("%-38s x%.2f requests per second, p99 %.2f -> %.2f ms\n", "PostgreSQL, 1 -> 2 processes",
                    byProcesses[0].perSecond > 0 ? byProcesses[1].perSecond / byProcesses[0].perSecond : 0.0,
                    byProcesses[0].p99, byProcesses[1].p99);
    }

    if (!sqliteRuns)
        runCeiling(seconds);
    frontend.stop();
    serving.join();
    const TFigures ceiling = summarise(ceilingLoads, seconds);
    print("front end, constant answer (ceiling)", ceiling);

    // The anchor: a static HTTP server answering the same document.
    httplib::Server anchorServer;
    anchorServer.new_task_queue = [] { return new httplib::ThreadPool(64); };
    anchorServer.set_keep_alive_max_count(1000);
    anchorServer.set_tcp_nodelay(true);
    int anchorSocket = -1;
    anchorServer.set_socket_options([&](socket_t socket) {
        anchorSocket = socket;
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // The document goes under a type the library does not compress: it would answer the client's
    // Accept-Encoding with Brotli, while the server leaves answers this small as they are.
    anchorServer.Post("/api_zorvek.php", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(constant.constData(), size_t(constant.size()), "application/octet-stream");
    });
    const int anchorPort = anchorServer.bind_to_any_port("127.0.0.1");
    ::listen(anchorSocket, SOMAXCONN); // the library's backlog of 5 refuses a burst of clients
    std::thread anchorServing([&] { anchorServer.listen_after_bind(); });
    const TFigures anchor = summarise(runClients({anchorPort}, clients, seconds, false, keepAlive), seconds);
    anchorServer.stop();
    anchorServing.join();
    print("cpp-httplib static server (anchor)", anchor);

    std::printf("%-38s %8.2f of the ceiling's requests per second, p50 x%.1f\n", "ratio server / ceiling",
                ceiling.perSecond > 0 ? serverFigures.perSecond / ceiling.perSecond : 0.0,
                ceiling.p50 > 0 ? serverFigures.p50 / ceiling.p50 : 0.0);
    std::printf("%-38s %8.2f of the anchor's requests per second, p50 x%.1f\n", "ratio ceiling / anchor",
                anchor.perSecond > 0 ? ceiling.perSecond / anchor.perSecond : 0.0,
                anchor.p50 > 0 ? ceiling.p50 / anchor.p50 : 0.0);

    const bool ok = !lost && ceiling.errors == 0 && anchor.errors == 0;
    if (!ok)
        std::printf("FAILED: errors or lost writes\n");
    return ok ? 0 : 1;
}
