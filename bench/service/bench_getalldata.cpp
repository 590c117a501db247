// The server's side of a large account's first synchronisation: getalldata of the login benchmark's
// account (20,000 contacts, 2,000 projects, 20,000 tasks, 5,000 notes, 10,000 messages) asked of the
// real zorvek-server over loopback with the client's request bytes, once with the client's
// Accept-Encoding and once each with a single coding. Printed per coding: time to the first byte, to
// the last, and the bytes on the wire; beside them, in the same run, the floor: the same rows read
// by a plain sqlite3_step loop and written as element text into one buffer. The server's processor
// time per answer is printed too: steadier than elapsed time on a machine that others load. Then the
// same answer phase by phase in this process, with this build's server code: query, whole command,
// compression, each beside the floor.
//   bench_getalldata [--runs N] [--server PATH] [--save FILE] [--contacts N] [--projects N] [--tasks N]
//                    [--notes N] [--messages N]
// --save writes the uncompressed document, to compare what two builds answer.
#include "bench/BenchClient.h"
#include "bench/LargeAccountServer.h"
#include "service/Access.h"
#include "service/HttpFrontend.h"
#include "service/Records.h"
#include "tests/server/LargeAccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using bench::Clock;

namespace {

const QString &Email = TLargeAccountServer::Email;
const QString &Password = TLargeAccountServer::Password;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Fields of a process's /proc stat line after its name (the state first).
QList<QByteArray> processStat(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// User and system time of a process so far.
double processorMs(qint64 pid) {
    const QList<QByteArray> fields = processStat(pid);
    return fields.size() > 12 ? double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
                                    double(sysconf(_SC_CLK_TCK))
                              : 0;
}

// Minor page faults of a process so far: each first touch of a fresh page of a large buffer.
double pageFaults(qint64 pid) {
    const QList<QByteArray> fields = processStat(pid);
    return fields.size() > 7 ? double(fields[7].toLongLong()) : 0;
}

struct TRange {
    double low = 1e300;
    double high = 0;
    void add(double value) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

volatile size_t readSink = 0;

// The floor: every row the account receives read by one statement per table and written, column by
// column, as <name>value</name> into one text, with nothing escaped or converted. Without write,
// each column's text is only read (its length summed into out's size).
size_t floorText(const QString &storePath, std::string &out, bool write = true) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    out.clear();
    size_t rows = 0;
    const char *group = "(SELECT id FROM users WHERE pemail = 'demo@zorvek.local')";
    const std::vector<std::string> selects{
        std::string("SELECT * FROM zv_kontakty WHERE owner_group = ") + group,
        std::string("SELECT * FROM zv_projekty WHERE owner_group = ") + group,
        std::string("SELECT * FROM zv_zadania WHERE owner_group = ") + group,
        std::string("SELECT * FROM zv_notatki WHERE owner_group = ") + group,
        std::string("SELECT * FROM zv_wiadomosci WHERE idn = ") + group + " OR ido = " + group,
    };
    for (const std::string &sql : selects) {
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        while (sqlite3_step(select) == SQLITE_ROW) {
            if (!write) {
                size_t bytes = 0;
                for (int c = 0; c < columns; ++c) {
                    sqlite3_column_text(select, c);
                    bytes += size_t(sqlite3_column_bytes(select, c));
                }
                readSink = readSink + bytes; // kept, so the reads are not optimised away
                ++rows;
                continue;
            }
            out += "<row>";
            for (int c = 0; c < columns; ++c) {
                const char *name = sqlite3_column_name(select, c);
                out += '<';
                out += name;
                out += '>';
                out.append(reinterpret_cast<const char *>(sqlite3_column_text(select, c)),
                           size_t(sqlite3_column_bytes(select, c)));
                out += "</";
                out += name;
                out += '>';
            }
            out += "</row>\n";
            ++rows;
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return rows;
}

// The request with another Accept-Encoding line.
std::string withEncoding(std::string request, const std::string &encoding) {
    const std::string name = "Accept-Encoding: ";
    const size_t at = request.find(name);
    request.replace(at + name.size(), request.find("\r\n", at) - at - name.size(), encoding);
    return request;
}

// The answer's phases inside one process, on the store the server used: the rows read as getalldata
// reads them (query), the whole command through the dispatcher as the front end calls it (answer),
// and the front end's gzip of that document (compress); beside them the floor's read alone and its
// read and write. Ranges over runs, each ratio within its run.
void printPhases(const QString &storePath, int runs) {
    using namespace zorvek::service;
    qint64 userId = 0;
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM users WHERE pemail = 'demo@zorvek.local'", -1, &select,
                           nullptr);
        if (sqlite3_step(select) == SQLITE_ROW)
            userId = sqlite3_column_int64(select, 0);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    TStore store(storePath);
    TDispatcher dispatcher(store, TServiceConfig{});
    TParams params;
    params.add(QStringLiteral("version"), QStringLiteral("1.2.0.11"));
    params.add(QStringLiteral("user_email"), Email);
    params.add(QStringLiteral("user_pass"), Password);
    params.add(QStringLiteral("cmd"), QStringLiteral("getalldata"));
    TRange readFloorMs, writeFloorMs, queryMs, answerMs, compressMs, query, answer, compress;
    std::string floor;
    floorText(storePath, floor); // the floor's text keeps its room: a plain append, no growth timed
    size_t rows = 0, documentBytes = 0, packedBytes = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        floorText(storePath, floor, false);
        const double readFloor = msSince(start);
        start = Clock::now();
        floorText(storePath, floor);
        const double writeFloor = msSince(start);

        start = Clock::now();
        {
            const TConnectionLease db = store.acquire();
            const std::optional<TUser> me = TAccess(*db).loadUser(userId);
            rows = 0;
            for (const TTableDef &t : allTables()) {
                if (!t.imported)
                    continue;
                TRecords(*db).forEach(
                    t, TAccess::visibleCondition(t), [&](TStatement &s) { TAccess::bindUser(s, *me); },
                    [&](TRow &) { return ++rows > 0; });
            }
        }
        const double queryRun = msSince(start);
        start = Clock::now();
        TOutcome outcome = dispatcher.handle(params);
        const double answerRun = msSince(start);
        if (outcome.written)
            outcome.written();
        start = Clock::now();
        const QByteArray packed = THttpFrontend::gzip(outcome.body);
        const double compressRun = msSince(start);
        documentBytes = size_t(outcome.body.size());
        packedBytes = size_t(packed.size());

        readFloorMs.add(readFloor);
        writeFloorMs.add(writeFloor);
        queryMs.add(queryRun);
        answerMs.add(answerRun);
        compressMs.add(compressRun);
        query.add(queryRun / readFloor);
        answer.add(answerRun / writeFloor);
        compress.add(compressRun / writeFloor);
    }
    std::printf("phases in one process (%zu rows, %.1f MB of answer, %.2f MB packed):\n", rows,
                double(documentBytes) / 1e6, double(packedBytes) / 1e6);
    std::printf("  floor read (sqlite3_step, column text)     %5.0f-%5.0f ms\n", readFloorMs.low,
                readFloorMs.high);
    std::printf("  floor read and written as text             %5.0f-%5.0f ms\n", writeFloorMs.low,
                writeFloorMs.high);
    std::printf("  query: the rows as getalldata reads them   %5.0f-%5.0f ms, %4.1f-%4.1fx the floor read\n",
                queryMs.low, queryMs.high, query.low, query.high);
    std::printf(
        "  answer: the whole command, query included  %5.0f-%5.0f ms, %4.1f-%4.1fx the floor read and "
        "write\n",
        answerMs.low, answerMs.high, answer.low, answer.high);
    std::printf(
        "  compress: the front end's gzip             %5.0f-%5.0f ms, %4.1f-%4.1fx the floor read and "
        "write\n",
        compressMs.low, compressMs.high, compress.low, compress.high);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    TLargeAccountServer account(app.arguments(), QStringLiteral(ZORVEK_SERVER_BIN));
    if (!account.Start("bench_getalldata", "ranges over"))
        return 1;
    const int runs = account.runs;
    const int port = account.port;
    const QString &store = account.store;

    const std::string request =
        bench::clientRequest(port, "getalldata", Email.toStdString(), {}, Password.toStdString());
    // Each run times every coding and the floor, so that each ratio is taken within one run.
    struct TCoding {
        TCoding(const char *name, std::string text) : label(name), request(std::move(text)) {}
        const char *label;
        std::string request;
        TRange firstByte, whole, processor; // ratios to the floor of the same run
        TRange wholeMs, processorMs, faults;
        size_t bytes = 0;
    };
    std::vector<TCoding> codings;
    codings.push_back({"client's Accept-Encoding", request});
    for (const char *coding : {"gzip", "identity"})
        codings.push_back({coding, withEncoding(request, coding)});
    TRange floorMs;
    size_t floorRows = 0;
    std::string floor, document;
    floorText(store, floor);
    for (int run = 0; run < runs; ++run) {
        const auto floorStart = Clock::now();
        floorRows = floorText(store, floor);
        const double floorRun = msSince(floorStart);
        floorMs.add(floorRun);
        for (TCoding &coding : codings) {
            bench::TPeer peer(port, false, 300);
            bool packed = false;
            const double cpuBefore = processorMs(account.server.processId());
            const double faultsBefore = pageFaults(account.server.processId());
            const auto start = Clock::now();
            if (!peer.exchange(coding.request, document, packed)) {
                std::fprintf(stderr, "bench_getalldata: the answer did not come\n");
                return 1;
            }
            const double wholeMs = msSince(start);
            const double firstByteMs =
                std::chrono::duration<double, std::milli>(peer.AnswerBegan - start).count();
            const double cpu = processorMs(account.server.processId()) - cpuBefore;
            coding.processor.add(cpu / floorRun);
            coding.processorMs.add(cpu);
            coding.faults.add(pageFaults(account.server.processId()) - faultsBefore);
            coding.whole.add(wholeMs / floorRun);
            coding.firstByte.add(firstByteMs / floorRun);
            coding.wholeMs.add(wholeMs);
            coding.bytes = document.size();
        }
    }
    account.Stop();
    const QStringList args = app.arguments();
    if (const int at = args.indexOf(QStringLiteral("--save")); at > 0 && at + 1 < args.size()) {
        QFile saved(args[at + 1]);
        if (saved.open(QIODevice::WriteOnly))
            saved.write(document.data(), qint64(document.size()));
    }

    printPhases(store, runs);
    std::printf("floor: %zu rows read by sqlite3_step and written as text (%.1f MB): %.0f-%.0f ms\n",
                floorRows, double(floor.size()) / 1e6, floorMs.low, floorMs.high);
    std::printf("getalldata (%.1f MB of text), each figure as ranges of its ratio to the floor of its run:\n",
                double(document.size()) / 1e6);
    for (const TCoding &coding : codings)
        std::printf("  %-25s first byte %4.1f-%4.1fx, whole %4.1f-%4.1fx (%5.0f-%5.0f ms), server CPU "
                    "%4.1f-%4.1fx (%4.0f-%4.0f ms, %5.0f-%5.0f page faults), %6.2f MB on the wire\n",
                    coding.label, coding.firstByte.low, coding.firstByte.high, coding.whole.low,
                    coding.whole.high, coding.wholeMs.low, coding.wholeMs.high, coding.processor.low,
                    coding.processor.high, coding.processorMs.low, coding.processorMs.high, coding.faults.low,
                    coding.faults.high, double(coding.bytes) / 1e6);
    return 0;
}
