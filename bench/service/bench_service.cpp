// Load benchmark of zorvek-server: N concurrent clients (50 by default) send ping and addcontact
// in turn over loopback for a fixed time (10 s by default) to the real server executable, each
// request with the bytes the client sends (its header lines, Accept-Encoding among them, and its
// multipart form) on a connection of its own, as the client opens one per command; then
// the same clients send ping to the server's HTTP front end answering a constant document in this
// process (its ceiling), and to a static HTTP server on cpp-httplib answering the same document
// (the anchor). Prints requests per second, p50 and p99 latency, errors, the server's CPU time per
// request (steadier than its rate on a shared machine), and checks that every contact written is
// there afterwards. Then a first synchronisation of a large account (about
// 30 MB of XML), plain and gzip'd, with the cost of the compression beside that of the answer.
//   bench_service [--clients N] [--seconds S] [--server PATH] [--keep-alive]
// --keep-alive sends each client's requests over one kept connection instead.
#include "service/HttpFrontend.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zorvek::service;
using Clock = std::chrono::steady_clock;

namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

// The header lines of the client's command requests as its network stack (Qt 6.4 on Debian 12)
// writes them: it asks for compressed answers and names its languages. Host, the boundary and the
// length are filled in per request.
constexpr const char *clientHeaders = "Accept: text/html, */*\r\n"
                                      "User-Agent: Zorvek\r\n"
                                      "Content-Type: multipart/form-data; boundary=\"%s\"\r\n"
                                      "MIME-Version: 1.0\r\n"
                                      "Content-Length: %zu\r\n"
                                      "Connection: Keep-Alive\r\n"
                                      "Accept-Encoding: zstd, br, gzip, deflate\r\n"
                                      "Accept-Language: pl-PL,en,*\r\n";

std::string email(int client) {
    return "bench" + std::to_string(client) + "@example.test";
}

// A command's request as the client builds it: the fixed parts (version, credentials when there
// are any, MAX_FILE_SIZE, cmd) bare, the command's parameters as UTF-8 text parts that declare
// their charset and transfer encoding.
std::string clientRequest(int port, const std::string &command, const std::string &user,
                          const TFields &params = {}) {
    static const std::string boundary = "boundary_.oOo._bYx1HJqFtZ4Q3mUw7kRcLp0sN8eVdGo2";
    std::string body;
    auto part = [&](const std::string &name, const std::string &value, bool declared) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n";
        if (declared)
            body += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
        body += "\r\n" + value + "\r\n";
    };
    part("version", "1.2.0.11", false);
    if (!user.empty()) {
        part("user_email", user, false);
        part("user_pass", "haslo", false);
    }
    part("MAX_FILE_SIZE", "8388608", false);
    part("cmd", command, false);
    for (const auto &[name, value] : params)
        part(name, value, true);
    body += "--" + boundary + "--\r\n";
    char head[1024];
    std::snprintf(head, sizeof head, clientHeaders, boundary.c_str(), body.size());
    return "POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + head +
           "\r\n" + body;
}

std::string inflated(const std::string &packed) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    std::string out;
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

// One client's link to the server over a plain blocking socket. Like the client, which makes a
// fresh network manager per command, it opens a connection per request unless told to keep one.
class TPeer {
public:
    TPeer(int port, bool keepAlive, int timeoutSeconds = 30)
        : fPort(port), fKeepAlive(keepAlive), fTimeout(timeoutSeconds) {}
    TPeer(const TPeer &) = delete;
    TPeer &operator=(const TPeer &) = delete;
    ~TPeer() { close(); }

    // The answer's body as it came (packed when the server compressed it); empty on failure.
    bool exchange(const std::string &request, std::string &body, bool &packed) {
        body.clear();
        if (fSocket < 0 && !open())
            return false;
        const bool ok = send(request) && receive(body, packed);
        if (!ok || !fKeepAlive)
            close();
        return ok;
    }

    // The answer's document, unpacked; empty when none came.
    std::string text(const std::string &request) {
        std::string body;
        bool packed = false;
        if (!exchange(request, body, packed))
            return {};
        return packed ? inflated(body) : body;
    }

    // The result code of a command (-900 when no answer came).
    int post(const std::string &request) {
        const std::string body = text(request);
        if (body.empty())
            return -900;
        const auto begin = body.find("<result>");
        return begin == std::string::npos ? 0 : std::atoi(body.c_str() + begin + 8);
    }

private:
    bool open() {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(fPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval timeout{fTimeout, 0};
        const int on = 1;
        ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        close();
        return false;
    }
    void close() {
        if (fSocket >= 0)
            ::close(fSocket);
        fSocket = -1;
        fBuffer.clear();
    }
    bool send(const std::string &data) {
        for (size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(fSocket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fSocket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        fBuffer.append(chunk, size_t(n));
        return true;
    }
    bool receive(std::string &body, bool &packed) {
        size_t end;
        while ((end = fBuffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return false;
        }
        std::string head = fBuffer.substr(0, end);
        fBuffer.erase(0, end + 4);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (head.compare(0, 13, "http/1.1 200 ") != 0)
            return false;
        const size_t length = head.find("\r\ncontent-length:");
        if (length == std::string::npos)
            return false;
        const size_t size = std::strtoul(head.c_str() + length + 17, nullptr, 10);
        packed = head.find("\r\ncontent-encoding: gzip") != std::string::npos;
        if (head.find("\r\nconnection: close") != std::string::npos)
            fKeepAlive = false;
        while (fBuffer.size() < size) {
            if (!fill())
                return false;
        }
        body = fBuffer.substr(0, size);
        fBuffer.erase(0, size);
        return true;
    }

    const int fPort;
    bool fKeepAlive;
    const int fTimeout;
    int fSocket = -1;
    std::string fBuffer; // read beyond the current answer
};

struct TLoad {
    std::vector<double> latenciesMs;
    long errors = 0;
    long written = 0; // contacts the server confirmed
};

// Each client alternates ping and (when addContacts) addcontact until the deadline.
std::vector<TLoad> runClients(int port, int clients, double seconds, bool addContacts, bool keepAlive) {
    std::vector<TLoad> loads(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            TPeer peer(port, keepAlive);
            TLoad &load = loads[size_t(c)];
            load.latenciesMs.reserve(50000);
            const std::string ping = clientRequest(port, "ping", email(c));
            std::this_thread::sleep_until(start);
            for (long i = 0; Clock::now() < deadline; ++i) {
                const bool add = addContacts && i % 2 == 1;
                const auto sent = Clock::now();
                const int code = peer.post(
                    add ? clientRequest(port, "addcontact", email(c),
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

// CPU seconds a process spent, in user space and in the kernel: on a machine shared with other
// work this says more than its requests per second.
std::pair<double, double> cpuSeconds(qint64 pid) {
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return {0, 0};
    char text[1024] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = 0;
    // The fields after the command's name: state is the 3rd, utime the 14th, stime the 15th.
    const char *at = std::strrchr(text, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (at)
        std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    const double tick = double(::sysconf(_SC_CLK_TCK));
    return {double(user) / tick, double(system) / tick};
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
    std::string identity = sync;
    identity.replace(identity.find("zstd, br, gzip, deflate"), 23, "identity");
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

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int clients = 50;
    double seconds = 10;
    QString serverBin = QStringLiteral(ZORVEK_SERVER_BIN);
    bool keepAlive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep-alive")
            keepAlive = true;
        else if (i + 1 == argc)
            break;
        else if (option == "--clients")
            clients = std::max(1, std::atoi(argv[++i]));
        else if (option == "--seconds")
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (option == "--server")
            serverBin = QString::fromLocal8Bit(argv[++i]);
    }
    // The in-process HTTP layer logs every request like the server; here that goes nowhere, as
    // the server's log goes to the null device.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir data;
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    // All clients come from one address here, as from a reverse proxy; a connection the client
    // closed may still count for a moment while its successor is admitted.
    const int connectionsPerAddress = 1000;
    server.start(serverBin,
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                  data.path(), QStringLiteral("--max-connections-per-address"),
                  QString::number(connectionsPerAddress)});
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
            TPeer peer(port, true);
            for (int c = part; c < clients; c += 2) {
                peer.post(clientRequest(port, "createaccount", "",
                                        {{"pname", "Test"},
                                         {"psurname", "Obciążenie"},
                                         {"pemail", email(c)},
                                         {"pemail2", email(c)},
                                         {"ppass", "haslo"},
                                         {"ppass2", "haslo"},
                                         {"cbRegulamin", "1"}}));
                peer.post(clientRequest(port, "getalldata", email(c)));
            }
        });
    }
    for (auto &t : setup)
        t.join();

    std::printf("bench_service: %d clients, %.0f s per run, loopback, %s\n", clients, seconds,
                keepAlive ? "one kept connection per client" : "a connection per request, as the client");
    const auto cpuBefore = cpuSeconds(server.processId());
    const auto serverLoads = runClients(port, clients, seconds, true, keepAlive);
    const auto cpuAfter = cpuSeconds(server.processId());
    const TFigures serverFigures = summarise(serverLoads, seconds);
    print("zorvek-server (ping + addcontact)", serverFigures);
    if (serverFigures.requests)
        std::printf("%-38s %8.0f us per request (user %.0f, kernel %.0f), %.2f cores\n", "server CPU",
                    1e6 * (cpuAfter.first + cpuAfter.second - cpuBefore.first - cpuBefore.second) /
                        double(serverFigures.requests),
                    1e6 * (cpuAfter.first - cpuBefore.first) / double(serverFigures.requests),
                    1e6 * (cpuAfter.second - cpuBefore.second) / double(serverFigures.requests),
                    (cpuAfter.first + cpuAfter.second - cpuBefore.first - cpuBefore.second) / seconds);

    // No lost write: every contact the server confirmed is in the user's table.
    long written = 0;
    long found = 0;
    TPeer check(port, true, 120);
    for (int c = 0; c < clients; ++c) {
        written += serverLoads[size_t(c)].written;
        const std::string table =
            check.text(clientRequest(port, "gettable", email(c), {{"table", "zv_kontakty"}}));
        for (size_t at = table.find("<row>"); at != std::string::npos; at = table.find("<row>", at + 5))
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
    const TFigures ceiling = summarise(runClients(constantPort, clients, seconds, false, keepAlive), seconds);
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
    // The document goes under a type the library does not compress: it would answer the client's
    // Accept-Encoding with Brotli, while the server leaves answers this small as they are.
    anchorServer.Post("/api_zorvek.php", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(constant.constData(), size_t(constant.size()), "application/octet-stream");
    });
    const int anchorPort = anchorServer.bind_to_any_port("127.0.0.1");
    ::listen(anchorSocket, SOMAXCONN); // the library's backlog of 5 refuses a burst of clients
    std::thread anchorServing([&] { anchorServer.listen_after_bind(); });
    const TFigures anchor = summarise(runClients(anchorPort, clients, seconds, false, keepAlive), seconds);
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
