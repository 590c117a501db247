// Message exchange through zorvek-server: P pairs of users (50 by default) write to each other for a
// fixed time (10 s by default), every user alternating sendmessage to his partner and ping, each
// request with the client's header lines and multipart form on a connection of its own, as the
// client sends them. Prints messages per second, the delivery latency (from the moment a message
// is sent to the recipient's answer that hands it over as new) at p50 and p99, and the messages
// lost, duplicated or out of order (all must be 0); beside it, the rate of plain pings of the same
// users as the anchor (the server's cost of an answer that carries nothing).
//   bench_messages [--pairs P] [--seconds S] [--server PATH]
#include "bench/BenchClient.h"
#include "bench/BenchServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using bench::Clock;
using bench::clientRequest;
using bench::resultOf;

namespace {

in_addr_t userAddress(int user) {
    return htonl((127u << 24) | (1u << 8) | in_addr_t(2 + user % 250)); // 127.0.1.x
}

std::string email(int user) {
    return "rozmowca" + std::to_string(user) + "@example.test";
}

// The loopback address a user's client connects from: each user is a machine of his own, as the
// server's per-address connection cap assumes.
thread_local in_addr_t sourceAddress = htonl(INADDR_LOOPBACK);

// One request on a connection of its own, as the client sends each command: the answer's
// document (unpacked), empty on failure.
std::string roundTrip(int port, const std::string &request) {
    return bench::TPeer(port, false, 30, sourceAddress).text(request);
}

std::string resultValue(const std::string &document) {
    const auto at = document.find("<resultvalue>");
    if (at == std::string::npos)
        return {};
    std::string value = document.substr(at + 13, document.find("</resultvalue>", at) - at - 13);
    if (value.rfind("<![CDATA[", 0) == 0)
        value = value.substr(9, value.size() - 12);
    return value;
}

// The bodies of the message rows an answer hands over as new (odb_time 0).
std::vector<std::string> newMessageBodies(const std::string &document) {
    std::vector<std::string> bodies;
    const auto import = document.find("<import table=\"zv_wiadomosci\"");
    if (import == std::string::npos)
        return bodies;
    const auto end = document.find("</import>", import);
    for (size_t row = document.find("<row>", import); row < end; row = document.find("<row>", row + 5)) {
        const size_t rowEnd = document.find("</row>", row);
        const std::string text = document.substr(row, rowEnd - row);
        if (text.find("<odb_time>0</odb_time>") == std::string::npos)
            continue;
        const auto body = text.find("<body><![CDATA[");
        if (body != std::string::npos)
            bodies.push_back(text.substr(body + 15, text.find("]]></body>", body) - body - 15));
    }
    return bodies;
}

struct TUserLoad {
    long sent = 0;         // messages the server accepted
    long sendErrors = 0;   // sendmessage answers other than 10
    long received = 0;     // messages handed over as new
    long duplicated = 0;   // handed over again
    long outOfOrder = 0;   // handed over before an earlier one of the same sender
    long nextExpected = 0; // the partner's next message number
    long pings = 0;
    std::vector<double> latenciesMs;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int pairs = 50;
    double seconds = 10;
    QString binary = QStringLiteral(ZORVEK_SERVER_BIN);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pairs")
            pairs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (option == "--server")
            binary = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir data;
    QProcess server;
    const QString address = startServer(server, binary, data.path());
    if (address.isEmpty()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const int port = address.section(QLatin1Char(':'), -1).toInt();
    const int users = 2 * pairs;

    // Accounts, and per pair a project of the first whom the second joined by an invitation: a
    // message goes only to someone who shares a group or a project.
    {
        std::vector<std::thread> setup;
        for (int pair = 0; pair < pairs; ++pair) {
            setup.emplace_back([port, pair] {
                sourceAddress = userAddress(2 * pair);
                for (int user : {2 * pair, 2 * pair + 1})
                    roundTrip(port, clientRequest(port, "createaccount", "",
                                                  {{"pname", "Rozmówca"},
                                                   {"psurname", std::to_string(user)},
                                                   {"pemail", email(user)},
                                                   {"pemail2", email(user)},
                                                   {"ppass", "haslo"},
                                                   {"ppass2", "haslo"},
                                                   {"cbRegulamin", "1"}}));
                const std::string owner = email(2 * pair);
                const std::string guest = email(2 * pair + 1);
                const std::string project = resultValue(roundTrip(
                    port, clientRequest(port, "addproject", owner, {{"pnazwa", "Rozmowa"}, {"rowid", "0"}})));
                roundTrip(port, clientRequest(port, "invitationtoadminproject", owner,
                                              {{"rowid", project}, {"xemail", guest}}));
                const std::string invitations = roundTrip(port, clientRequest(port, "getalldata", guest));
                const auto kind = invitations.find("<typ>2</typ>");
                const auto row = kind == std::string::npos ? kind : invitations.rfind("<row><id>", kind);
                const std::string pidw =
                    row == std::string::npos
                        ? std::string()
                        : invitations.substr(row + 9, invitations.find("</id>", row) - row - 9);
                if (resultOf(roundTrip(port, clientRequest(port, "confirminvitationtoadminproject", guest,
                                                           {{"pidw", pidw}}))) != 10)
                    std::fprintf(stderr, "pair %d: the invitation was not accepted\n", pair);
                roundTrip(port, clientRequest(port, "getalldata", owner));
            });
        }
        for (auto &thread : setup)
            thread.join();
    }

    // The anchor: the same users only pinging, answers that carry nothing.
    auto pingRate = [&] {
        std::atomic<long> done{0};
        std::vector<std::thread> threads;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds / 2));
        for (int user = 0; user < users; ++user) {
            threads.emplace_back([&, user] {
                sourceAddress = userAddress(user);
                const std::string ping = clientRequest(port, "ping", email(user));
                while (Clock::now() < deadline)
                    done += resultOf(roundTrip(port, ping)) == 10;
            });
        }
        for (auto &thread : threads)
            thread.join();
        return double(done) / (seconds / 2);
    };
    const double pingsPerSecond = pingRate();

    // The exchange: a message's body names its sender, its number and the moment it was sent.
    std::vector<TUserLoad> loads(static_cast<size_t>(users));
    const auto origin = Clock::now();
    auto take = [&](TUserLoad &load, const std::string &document) {
        const double nowMs = std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
        for (const std::string &body : newMessageBodies(document)) {
            long number = 0;
            double sentMs = 0;
            if (std::sscanf(body.c_str(), "Wiadomość nr %ld z chwili %lf", &number, &sentMs) != 2)
                continue;
            ++load.received;
            if (number < load.nextExpected)
                ++load.duplicated;
            else if (number > load.nextExpected)
                ++load.outOfOrder; // one skipped: it is counted lost unless it comes later
            load.nextExpected = std::max(load.nextExpected, number + 1);
            load.latenciesMs.push_back(nowMs - sentMs);
        }
    };
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    {
        std::vector<std::thread> threads;
        for (int user = 0; user < users; ++user) {
            threads.emplace_back([&, user] {
                sourceAddress = userAddress(user);
                TUserLoad &load = loads[size_t(user)];
                const std::string me = email(user);
                const std::string partner = "Rozmówca <" + email(user ^ 1) + ">";
                const std::string ping = clientRequest(port, "ping", me);
                std::string thread = "0";
                std::this_thread::sleep_until(start);
                while (Clock::now() < deadline) {
                    const double sentMs =
                        std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
                    char body[96];
                    std::snprintf(body, sizeof body, "Wiadomość nr %ld z chwili %.3f", load.sent, sentMs);
                    const std::string answer = roundTrip(port, clientRequest(port, "sendmessage", me,
                                                                             {{"ptemat", "Rozmowa"},
                                                                              {"pto", partner},
                                                                              {"pbody", body},
                                                                              {"first_msg", thread},
                                                                              {"id_projekt", "0"},
                                                                              {"idp_rel", "0"},
                                                                              {"idz_rel", "0"}}));
                    if (resultOf(answer) == 10) {
                        ++load.sent;
                        if (thread == "0")
                            thread = resultValue(answer).substr(0, resultValue(answer).find(':'));
                    } else {
                        ++load.sendErrors;
                    }
                    take(load, answer);
                    take(load, roundTrip(port, ping));
                    ++load.pings;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
    }
    // What is still on its way: every user pings until nothing more comes.
    for (int round = 0; round < 3; ++round) {
        for (int user = 0; user < users; ++user)
            take(loads[size_t(user)], roundTrip(port, clientRequest(port, "ping", email(user))));
    }

    long sent = 0, errors = 0, received = 0, duplicated = 0, outOfOrder = 0, lost = 0, requests = 0;
    std::vector<double> latencies;
    for (int user = 0; user < users; ++user) {
        const TUserLoad &load = loads[size_t(user)];
        const TUserLoad &partner = loads[size_t(user ^ 1)];
        sent += load.sent;
        errors += load.sendErrors;
        received += load.received;
        duplicated += load.duplicated;
        outOfOrder += load.outOfOrder;
        lost += std::max(0L, partner.sent - (load.received - load.duplicated));
        requests += load.sent + load.sendErrors + load.pings;
        latencies.insert(latencies.end(), load.latenciesMs.begin(), load.latenciesMs.end());
    }
    std::printf("%d pairs, %.0f s, each user alternating sendmessage and ping (a connection per request)\n",
                pairs, seconds);
    std::printf("messages        %8ld sent   %8.0f msg/s   %8.0f req/s   send errors %ld\n", sent,
                double(sent) / seconds, double(requests) / seconds, errors);
    std::printf("delivery        p50 %7.2f ms   p99 %7.2f ms   (send to the recipient's answer)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99));
    std::printf("lost %ld   duplicated %ld   out of order %ld   (all must be 0)\n", lost, duplicated,
                outOfOrder);
    std::printf("anchor: pings carrying nothing %8.0f req/s; exchange requests at %.2f of that rate\n",
                pingsPerSecond, pingsPerSecond > 0 ? double(requests) / seconds / pingsPerSecond : 0.0);
    server.terminate();
    server.waitForFinished(15000);
    return lost || duplicated || outOfOrder || errors ? 2 : 0;
}
