// Load benchmark of zorvek-server: N concurrent clients (50 by default) send ping and addcontact
// in turn over loopback for a fixed time (10 s by default) to the real server executable; then
// the same clients send ping to the server's HTTP front end answering a constant document in this
// process (its ceiling), and to a static HTTP server on cpp-httplib answering the same document
// (the anchor). Prints requests per second, p50 and p99 latency, errors, and checks that every
// contact written is there afterwards. Then a first synchronisation of a large account (about
// 30 MB of XML), plain and gzip'd, with the cost of the compression beside that of the answer.
//   bench_service [--clients N] [--seconds S] [--server PATH]
#include "service/HttpFrontend.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zorvek::service;
using Clock = std::chrono::steady_clock;

namespace {

struct TLoad {
    std::vector<double> latenciesMs;
    long errors = 0;
    long written = 0; // contacts the server confirmed
};

httplib::MultipartFormDataItems form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    httplib::MultipartFormDataItems items;
    for (const auto &[name, value] : fields)
        items.push_back({name, value, "", "text/plain; charset=utf-8"});
    return items;
}

int resultOf(const httplib::Result &reply) {
    if (!reply || reply->status != 200)
        return -900;
    const auto begin = reply->body.find("<result>");
    return begin == std::string::npos ? 0 : std::atoi(reply->body.c_str() + begin + 8);
}

std::string email(int client) {
    return "bench" + std::to_string(client) + "@example.test";
}

// Each client alternates ping and (when addContacts) addcontact until the deadline.
std::vector<TLoad> runClients(int port, int clients, double seconds, bool addContacts) {
    std::vector<TLoad> loads(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30);
            TLoad &load = loads[size_t(c)];
            load.latenciesMs.reserve(50000);
            std::this_thread::sleep_until(start);
            for (long i = 0; Clock::now() < deadline; ++i) {
                const bool add = addContacts && i % 2 == 1;
                const auto items = add ? form({{"version", "1.2.0.11"},
                                               {"user_email", email(c)},
                                               {"user_pass", "haslo"},
                                               {"cmd", "addcontact"},
                                               {"pnazwisko", "Kontakt " + std::to_string(i)},
                                               {"rowid", "0"}})
                                       : form({{"version", "1.2.0.11"},
                                               {"user_email", email(c)},
                                               {"user_pass", "haslo"},
                                               {"cmd", "ping"}});
                const auto sent = Clock::now();
                const int code = resultOf(client.Post("/api_zorvek.php", items));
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

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A large account: its contacts written straight into the store, then its first synchronisation
// asked plain and with gzip allowed. The compression's own cost is measured on the same document.
void largeAnswer(int port, const QString &storePath) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120);
    client.set_decompress(false);
    const std::string owner = "large@example.test";
    client.Post("/api_zorvek.php", form({{"version", "1.2.0.11"},
                                         {"cmd", "createaccount"},
                                         {"pname", "Duże"},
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

    const httplib::MultipartFormDataItems sync =
        form({{"version", "1.2.0.11"}, {"user_email", owner}, {"user_pass", "haslo"}, {"cmd", "getalldata"}});
    auto timed = [&](const httplib::Headers &headers, std::string &body) {
        double best = 1e12;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            const auto reply = client.Post("/api_zorvek.php", headers, sync);
            best = std::min(best, msSince(start));
            body = reply ? reply->body : std::string();
        }
        return best;
    };
    std::string plain;
    std::string packed;
    const double plainMs = timed({}, plain);
    const double packedMs = timed({{"Accept-Encoding", "gzip, deflate, br"}}, packed);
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

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int clients = 50;
    double seconds = 10;
    QString serverBin = QStringLiteral(ZORVEK_SERVER_BIN);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--clients")
            clients = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::string(argv[i]) == "--server")
            serverBin = QString::fromLocal8Bit(argv[i + 1]);
    }
    // The in-process HTTP layer logs every request like the server; here that goes nowhere, as
    // the server's log goes to the null device.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir data;
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    // All clients come from one address here, as from a reverse proxy.
    server.start(serverBin, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--data"), data.path(),
                             QStringLiteral("--max-connections-per-address"), QString::number(clients + 8)});
    int port = 0;
    QByteArray output;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    while (!port && server.waitForReadyRead(20000)) {
        output += server.readAllStandardOutput();
        if (const auto m = listening.match(QString::fromUtf8(output)); m.hasMatch())
            port = m.captured(1).toInt();
    }
    if (!port) {
        std::fprintf(stderr, "bench_service: the server did not start\n");
        return 1;
    }

    // Accounts, and one request each so that the credential check is cached before timing.
    std::vector<std::thread> setup;
    for (int part = 0; part < 2; ++part) {
        setup.emplace_back([&, part] {
            httplib::Client client("127.0.0.1", port);
            for (int c = part; c < clients; c += 2) {
                client.Post("/api_zorvek.php", form({{"version", "1.2.0.11"},
                                                     {"cmd", "createaccount"},
                                                     {"pname", "Test"},
                                                     {"psurname", "Obciążenie"},
                                                     {"pemail", email(c)},
                                                     {"pemail2", email(c)},
                                                     {"ppass", "haslo"},
                                                     {"ppass2", "haslo"},
                                                     {"cbRegulamin", "1"}}));
                client.Post("/api_zorvek.php", form({{"version", "1.2.0.11"},
                                                     {"user_email", email(c)},
                                                     {"user_pass", "haslo"},
                                                     {"cmd", "getalldata"}}));
            }
        });
    }
    for (auto &t : setup)
        t.join();

    std::printf("bench_service: %d clients, %.0f s per run, loopback\n", clients, seconds);
    const auto serverLoads = runClients(port, clients, seconds, true);
    const TFigures serverFigures = summarise(serverLoads, seconds);
    print("zorvek-server (ping + addcontact)", serverFigures);

    // No lost write: every contact the server confirmed is in the user's table.
    long written = 0;
    long found = 0;
    httplib::Client check("127.0.0.1", port);
    for (int c = 0; c < clients; ++c) {
        written += serverLoads[size_t(c)].written;
        const auto reply = check.Post("/api_zorvek.php", form({{"version", "1.2.0.11"},
                                                               {"user_email", email(c)},
                                                               {"user_pass", "haslo"},
                                                               {"cmd", "gettable"},
                                                               {"table", "zv_kontakty"}}));
        for (size_t at = reply ? reply->body.find("<row>") : std::string::npos; at != std::string::npos;
             at = reply->body.find("<row>", at + 5))
            ++found;
    }
    std::printf("%-38s %8ld confirmed, %ld found afterwards\n", "contacts written", written, found);
    largeAnswer(port, data.filePath(QStringLiteral("zorvek.sqlite")));
    server.terminate();
    server.waitForFinished(20000);

    // The ceiling: the same HTTP layer and request parsing, a constant answer, no store.
    const QByteArray constant =
        TResponse(localEpochNow()).toUtf8().replace("<result>0</result>", "<result>10</result>");
    TFrontendLimits limits;
    limits.maxConnectionsPerAddress = clients + 8;
    THttpFrontend frontend(
        [&](const TParams &) {
            TOutcome outcome;
            outcome.body = constant;
            outcome.command = QStringLiteral("ping");
            outcome.code = 10;
            return outcome;
        },
        [](const QString &, const TParams &) { return TPage(); },
        [&](int, const QString &) { return constant; }, limits);
    const int constantPort = frontend.bind(QStringLiteral("127.0.0.1"), 0);
    std::thread serving([&] { frontend.run(); });
    const TFigures ceiling = summarise(runClients(constantPort, clients, seconds, false), seconds);
    frontend.stop();
    serving.join();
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
    anchorServer.Post("/api_zorvek.php", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(constant.constData(), size_t(constant.size()), "text/xml; charset=utf-8");
    });
    const int anchorPort = anchorServer.bind_to_any_port("127.0.0.1");
    ::listen(anchorSocket, SOMAXCONN); // the library's backlog of 5 refuses a burst of clients
    std::thread anchorServing([&] { anchorServer.listen_after_bind(); });
    const TFigures anchor = summarise(runClients(anchorPort, clients, seconds, false), seconds);
    anchorServer.stop();
    anchorServing.join();
    print("cpp-httplib static server (anchor)", anchor);

    std::printf("%-38s %8.2f of the ceiling's requests per second, p50 x%.1f\n", "ratio server / ceiling",
                ceiling.perSecond > 0 ? serverFigures.perSecond / ceiling.perSecond : 0.0,
                ceiling.p50 > 0 ? serverFigures.p50 / ceiling.p50 : 0.0);
    std::printf("%-38s %8.2f of the anchor's requests per second, p50 x%.1f\n", "ratio ceiling / anchor",
                anchor.perSecond > 0 ? ceiling.perSecond / anchor.perSecond : 0.0,
                anchor.p50 > 0 ? ceiling.p50 / anchor.p50 : 0.0);

    const bool ok =
        serverFigures.errors == 0 && ceiling.errors == 0 && anchor.errors == 0 && found == written;
    if (!ok)
        std::printf("FAILED: errors or lost writes\n");
    return ok ? 0 : 1;
}
