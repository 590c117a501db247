// zorvek-server over real HTTP on loopback: the HTTP front end. Raw sockets where the bytes on the
// wire matter (slow, oversized, chunked, compressed), the test client where the client's own form
// matters; stops and limits on servers of their own.
#include "PgCluster.h"
#include "ServiceClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

const QString demoEmail = QStringLiteral("demo@zorvek.local");
// The boundary contains an equals sign, so it has to stand in quotes in the Content-Type header,
// as postRequest writes it. No field value may contain it, or the form would end early.
const QByteArray boundary = "boundary_.oOo._MTk4NDQ2NzQwNjIxMDY1NTY5Mw==";

// One HTTP answer as far as it was read. Status and headers may already be filled while complete
// is still false, because parseAnswer sets them before it knows whether the whole body has
// arrived. A default object, with status 0 and complete false, stands for no answer at all.
struct THttpAnswer {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool complete = false;
    int result() const { return TReply::parse(status, body).result; }
};

// Parses what arrived so far; true once a whole answer is there.
bool parseAnswer(const QByteArray &data, THttpAnswer &answer) {
    // The data is the whole buffer from its first byte, not just the newest piece. A repeated call
    // therefore parses the header again and overwrites the same entries.
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return at the end of each line, which trimmed()
    // removes from the header values below. "HTTP/1.1 200 OK" split at blanks gives 200 at index
    // 1; a malformed status line gives 0 instead of an out-of-range access.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon separates, so a value may hold more of them. A header sent twice
        // keeps its last value, since insert() replaces.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                  lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length reads as 0, so such an answer counts as complete with an empty body
    // once its header is there. The 4 is the blank line's CR LF CR LF: with headerEnd at 100 and a
    // length of 5, the answer is whole from 109 bytes on.
    const qsizetype length = answer.headers.value("content-length").toLongLong();
    if (data.size() - headerEnd - 4 < length)
        return false;
    answer.body = data.mid(headerEnd + 4, length);
    answer.complete = true;
    return true;
}

// Collects bytes until parseAnswer finds a whole answer. The deadline covers all the waits
// together, so a server that sends a little at a time cannot stretch it. Callers must look at
// complete, because a timeout or a closed connection also returns, with whatever was parsed by
// then.
THttpAnswer readAnswer(QTcpSocket &socket, int waitMs = 10000) {
    THttpAnswer answer;
    QByteArray data;
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        data += socket.readAll();
        if (parseAnswer(data, answer))
            return answer;
        // The wait fails on a timeout and also when the server closes the connection. Bytes that
        // came in just before are still in the socket, hence one last read and parse before giving
        // up.
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            data += socket.readAll();
            parseAnswer(data, answer);
            return answer;
        }
    }
}

bool connectFrom(QTcpSocket &socket, int port, const QString &from = QStringLiteral("127.0.0.1")) {
    if (!socket.bind(QHostAddress(from)))
        return false;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(5000);
}

// A connection whose receive buffer is as small as the system allows: the server's writes to it
// stall once its own send buffer is full.
bool connectStalling(QTcpSocket &socket, int port) {
    const int size = 2048;
    const int fd = connectWithSmallReceiveBuffer(port, size);
    // Qt would otherwise read everything the server sends into the socket's own buffer.
    socket.setReadBufferSize(size);
    // The descriptor is handed over only when it is valid. From then on the QTcpSocket owns it and
    // closes it.
    return fd >= 0 && socket.setSocketDescriptor(fd);
}

// The form as the client's multipart writer lays it out.
QByteArray clientForm(const TFields &fields) {
    // Each value is followed by a CR LF that belongs to the next delimiter and not to the value.
    // Without fields only the closing delimiter is left.
    QByteArray body;
    for (const auto &[name, value] : fields)
        body += "--" + boundary +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
                "Content-Disposition: form-data; name=\"" +
                name.toUtf8() + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// Builds a complete POST of the form. Extra headers must each end with CR LF, because they are
// placed directly before the blank line that closes the header block. The target may carry a query
// string.
QByteArray postRequest(const TFields &fields, const QByteArray &headers = {},
                       const QByteArray &target = "/api_zorvek.php") {
    const QByteArray body = clientForm(fields);
    // The length counts the bytes of the encoded body, not characters: a value with Polish letters
    // is longer in UTF-8 than in QString.
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=\"" + boundary +
           "\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body;
}

// One request on a connection of its own, which closes when the function returns. write() only
// queues the bytes; the waits inside readAnswer send them. A failed connection gives the default
// answer, so callers see status 0 and complete false.
THttpAnswer exchange(int port, const QByteArray &request, const QString &from = QStringLiteral("127.0.0.1")) {
    QTcpSocket socket;
    if (!connectFrom(socket, port, from))
        return {};
    socket.write(request);
    return readAnswer(socket);
}

// The fields are prepended in reverse, so the form reads version, user_email, user_pass, cmd and
// then the command's own parameters.
TFields demoCommand(const QString &command, TFields params = {}) {
    params.prepend({QStringLiteral("cmd"), command});
    params.prepend({QStringLiteral("user_pass"), QStringLiteral("demo")});
    params.prepend({QStringLiteral("user_email"), demoEmail});
    params.prepend({QStringLiteral("version"), QStringLiteral("1.2.0.11")});
    return params;
}

// Unpacks with the system's gzip program instead of the code under test. Closing the write channel
// is what tells gzip that its input has ended; without it the wait would run into its 20 s limit.
// Damaged input ends in a non-zero exit code and an empty result, which then fails the caller's
// comparison.
QByteArray gunzip(const QByteArray &packed) {
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    gzip.write(packed);
    gzip.closeWriteChannel();
    gzip.waitForFinished(20000);
    return gzip.exitCode() == 0 ? gzip.readAllStandardOutput() : QByteArray();
}

// The root's datetime differs between two answers to the same request.
QByteArray withoutTime(QByteArray document) {
    static const QRegularExpression time(QStringLiteral("datetime=\"[^\"]*\""));
    return QString::fromUtf8(document).replace(time, QString()).toUtf8();
}

// VmHWM in Linux's /proc is the highest resident memory the process has reached in its whole life,
// not its present use. A line such as "VmHWM:   20480 kB" gives 20480. The result is -1 when the
// process is gone, so callers must also check that the value is positive.
qint64 peakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Only the permission bits are kept, without the file type. A file that does not exist gives 0,
// which matches none of the modes the tests expect.
mode_t modeOf(const QString &path) {
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}


// A sample's value in the Prometheus text, or -1 when the series is missing.
qint64 metricValue(const QByteArray &metrics, const QByteArray &series) {
    for (const QByteArray &line : metrics.split('\n')) {
        // The blank after the name keeps a series from matching a longer one that begins the same
        // way. The labels are part of the name and must be written in the order the server prints
        // them. For "zorvek_open_connections 4" the result is 4.
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toLongLong();
    }
    return -1;
}

THttpAnswer getPage(int port, const QByteArray &path) {
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// A statement on a database of the test's PostgreSQL cluster, as its superuser; false on failure.
bool pgExec(const QString &database, const QString &sql) {
    TPgCluster *cluster = TPgCluster::shared(nullptr);
    if (!cluster)
        return false;
    // PQconnectdb returns an object even when the connection fails. PQexec then returns a null
    // result, whose status is a fatal error, so a failed connection takes the same path as a
    // failed statement. PQclear accepts null, and PQfinish is needed in either case.
    PGconn *connection = PQconnectdb(cluster->connectionString(database).toUtf8().constData());
    PGresult *result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    // Statements without rows, such as ALTER DATABASE, end in PGRES_COMMAND_OK; a SELECT ends in
    // PGRES_TUPLES_OK.
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        qWarning("SQL failed: %s", PQerrorMessage(connection));
    PQclear(result);
    PQfinish(connection);
    return ok;
}

// The single text of a query on an SQLite file opened read-only, or the error.
QString sqliteText(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    QString text;
    // When the file cannot be opened the text stays empty, which equals none of the values the
    // tests expect. The handle is closed below in that case too, as SQLite requires after a failed
    // open.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // The column's text lives only until the statement is finalized, so it is copied into the
        // QString first. The statement in turn must be finalized before the close, which would
        // otherwise refuse with SQLITE_BUSY. Finalizing a null statement after a failed prepare
        // does nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        else
            text = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return text;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase first, and runs a
// test once per row of the _data slot with the same name. Tests that only send requests share
// fServer and must leave it serving. Those that stop a server, change its options or store, or
// measure its memory start their own.
class TstFrontend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slowClientsDoNotStarveOthers();
    void slowBodies_data();
    void slowBodies();
    void refusedRequests_data();
    void refusedRequests();
    void forms_data();
    void forms();
    void chunkedBodyOverLimit();
    void compression_data();
    void compression();
    void controlCharactersInLog_data();
    void controlCharactersInLog();
    void fileModes();
    void stopRightAfterStart_data();
    void stopRightAfterStart();
    void stopWithStuckClientsIsBounded();
    void writePastFileSizeLimit();
    void healthAndMetrics();
    void healthFollowsStore();
    void requestLogFields_data();
    void requestLogFields();
    void jsonLog();
    void backupUnderWriteLoad();

private:
    // Its counters, log and notes pile up over the tests. A test that reads them therefore
    // compares with a state taken before, or looks for a marker of its own.
    TServerProcess fServer; // --demo, one allowed origin
    // Created in initTestCase, because its URL holds the port that is known only once the server
    // runs. Declared after fServer, it is destroyed before it.
    std::unique_ptr<TApiClient> fApi;
};

void TstFrontend::initTestCase() {
    // When this fails, Qt Test skips all the other tests, so they may rely on fServer and fApi.
    // The one allowed origin is what refusedRequests checks against.
    QVERIFY(fServer.start({QStringLiteral("--demo"), QStringLiteral("--allow-origin"),
                           QStringLiteral("http://allowed.example")}));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstFrontend::slowClientsDoNotStarveOthers() {
    // 70 connections trickle a request's header, a line every half second: they never finish it.
    TServerProcess server;
    QVERIFY(server.start({QStringLiteral("--request-timeout"), QStringLiteral("2")}));
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 70; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // All 70 connects are expected to succeed, including those above the limit: the server
        // closes the surplus ones afterwards instead of refusing the TCP connection.
        QVERIFY(connectFrom(*socket, server.port()));
        socket->write("POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        slow.push_back(std::move(socket));
    }
    QElapsedTimer clock;
    clock.start();
    QTimer trickle;
    // The timer fires only while an event loop runs, which is during the QTRY waits. The same loop
    // lets the sockets notice that the server closed them, so open() is meaningful only after such
    // a wait.
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (const auto &socket : slow) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Slow: 1\r\n");
        }
    });
    trickle.start(500);
    const auto open = [&] {
        return std::count_if(slow.begin(), slow.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    };
    // One address holds at most 32 connections; the rest are closed at once.
    QTRY_COMPARE_WITH_TIMEOUT(open(), 32, 1000);

    // Another address is served at once.
    QElapsedTimer ping;
    // The first address has used up its 32 connections at this point. An answer within 1 s shows
    // that the limit counts per address and that the stuck headers do not hold up the handling of
    // other requests.
    ping.start();
    const THttpAnswer answer = exchange(
        server.port(), postRequest({{"version", "1.2.0.11"}, {"cmd", "ping"}}), QStringLiteral("127.0.0.2"));
    QVERIFY2(ping.elapsed() < 1000, qPrintable(QString::number(ping.elapsed())));
    QCOMPARE(answer.result(), 10);

    // The whole request had to arrive within 2 s: trickling does not keep a connection.
    QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 4000);
    // The lower bound shows that the deadline closed the connections and nothing earlier did. It
    // is below the 2 s of the option because the clock started only after all 70 connections had
    // been opened.
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
}

void TstFrontend::slowBodies_data() {
    // The server: a 3 s request deadline, bodies at 256 KiB/s at least; an 8 MiB body. The paces
    // stay four times or more away from that rate, so that a loaded machine does not blur them.
    QTest::addColumn<qint64>("bytesPerSecond"); // the peer's pace
    QTest::addColumn<qint64>("silentAfter");    // body bytes after which it sends nothing more; -1: all
    QTest::addColumn<bool>("answered");
    // 8 MiB at 2 MiB/s take about 4 s: longer than the 3 s deadline, but at eight times the
    // minimum rate, so the upload must be allowed to finish.
    QTest::newRow("honest upload longer than the deadline") << qint64(2 << 20) << qint64(-1) << true;
    // 64 KiB/s is a quarter of the minimum rate. The body never stops flowing, so a server that
    // only watched for silence would not cut it.
    QTest::newRow("trickle below the rate") << qint64(64 << 10) << qint64(-1) << false;
    // 3 MiB go out in 1.5 s and then nothing follows. Averaged from the start, that much would
    // satisfy 256 KiB/s for 12 s, longer than the test waits, so the early speed must not buy the
    // peer that much time.
    QTest::newRow("stall in the middle") << qint64(2 << 20) << qint64(3 << 20) << false;
}

void TstFrontend::slowBodies() {
    QFETCH(qint64, bytesPerSecond);
    QFETCH(qint64, silentAfter);
    QFETCH(bool, answered);
    TServerProcess server;
    QVERIFY(server.start({QStringLiteral("--request-timeout"), QStringLiteral("3"),
                          QStringLiteral("--min-upload-rate"), QString::number(256 << 10)}));
    // The 8 MiB field stays under the 10 MiB limit for bodies, so only the pace decides the
    // outcome.
    const QByteArray request =
        postRequest({{"version", "1.2.0.11"}, {"cmd", "ping"}, {"file", QString(8 << 20, QLatin1Char('z'))}});
    const qsizetype header = request.indexOf("\r\n\r\n") + 4;
    // silentAfter counts body bytes, so the header's length is added to get a position in the
    // request.
    const qsizetype end = silentAfter < 0 ? request.size() : header + silentAfter;
    QTcpSocket socket;
    QVERIFY(connectFrom(socket, server.port()));
    QElapsedTimer clock;
    clock.start();
    // Paced by the clock: a peer that falls behind catches up at once. A trickle would need 128 s.
    const QDeadlineTimer giveUp(20000);
    for (qsizetype sent = 0;
         sent < end && socket.state() == QAbstractSocket::ConnectedState && !giveUp.hasExpired();) {
        // The header is due at once and the body in proportion to the time passed. At 2 MiB/s and
        // 500 ms, the header and 1 MiB of the body are due. The result is capped at end, where the
        // loop stops.
        const qsizetype due = std::min(end, header + qsizetype(bytesPerSecond * clock.elapsed() / 1000));
        if (due > sent)
            sent += socket.write(request.mid(sent, due - sent));
        // The event loop has to run here: it sends the queued bytes and notices when the server
        // cuts the connection, which ends the loop.
        QTest::qWait(20);
    }
    const qint64 sendingMs = clock.elapsed();
    const THttpAnswer answer = readAnswer(socket, 8000);
    QCOMPARE(answer.complete, answered);
    if (answered) {
        QCOMPARE(answer.result(), 10);
        // Proves that the row really tested something: sending took longer than the 3 s deadline
        // and the request was still answered.
        QVERIFY2(sendingMs > 3500, qPrintable(QString::number(sendingMs))); // past the deadline
    } else {
        // Cut one span of the deadline after the body fell below the rate, without an answer.
        QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(1000));
        // The log reaches the test through another process, so the entry may show up a little
        // after the connection has ended.
        QTRY_VERIFY_WITH_TIMEOUT(server.errorOutput().contains(QLatin1String("event=slow-body")), 5000);
    }
}

void TstFrontend::refusedRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result"); // of the XML answer; 0: none expected
    const TFields ping{{"version", "1.2.0.11"}, {"cmd", "ping"}};
    // Most refusals come as HTTP 200 with a negative code in the XML. Here the form itself is
    // valid and would give 10; the credentials in the query alone turn it into -306.
    QTest::newRow("credentials in the query")
        << postRequest(ping, {}, "/api_zorvek.php?user_email=demo%40zorvek.local&user_pass=demo") << 200
        << -306;
    QTest::newRow("password in the query")
        << postRequest(ping, {}, "/api_zorvek.php?password=demo") << 200 << -306;
    // The cmd in the query is ignored and the one in the body runs: the result is ping's 10.
    QTest::newRow("other query never read")
        << postRequest(ping, {}, "/api_zorvek.php?cmd=getprofile") << 200 << 10;
    QTest::newRow("foreign origin") << postRequest(ping, "Origin: http://evil.example\r\n") << 403 << 0;
    QTest::newRow("allowed origin") << postRequest(ping, "Origin: http://allowed.example\r\n") << 200 << 10;
    QTest::newRow("unknown path") << postRequest(ping, {}, "/other.php") << 404 << 0;
    // 20000 bytes in one header exceed the limit of 16384 for the whole header block.
    QTest::newRow("header above 16 KiB")
        << postRequest(ping, "X-Big: " + QByteArray(20000, 'x') + "\r\n") << 200 << -306;
    QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 200 << -306;
    // 11534336 bytes are 11 MiB. No body follows, so the refusal has to come from the declared
    // length alone; a server that waited for the body would not answer here.
    QTest::newRow("declared body above 10 MiB")
        << QByteArray(
               "POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
               "boundary=X\r\nContent-Length: 11534336\r\n\r\n")
        << 200 << -309;
}

void TstFrontend::refusedRequests() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, result);
    const THttpAnswer answer = exchange(fServer.port(), request);
    QVERIFY(answer.complete);
    QCOMPARE(answer.status, status);
    // The 403 and 404 rows expect no XML result and are judged by their status alone.
    if (result)
        QCOMPARE(answer.result(), result);
    // After every refused request the shared server must still serve an ordinary one.
    QCOMPARE(fApi->send(QStringLiteral("ping")).result, 10);
}

void TstFrontend::forms_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");
    // The final CR LF belongs to the delimiter that follows, so the value is exactly "ping". Every
    // row that expects 10 from this part would fail if the parser kept those two bytes.
    const QByteArray cmdPart = "Content-Disposition: form-data; name=\"cmd\"\r\n\r\nping\r\n";
    // A boundary with a blank in it is valid only in quotes. Text before the first delimiter and
    // after the closing one is no part of the form and must be ignored.
    QTest::newRow("quoted boundary, preamble, epilogue")
        << QByteArray("multipart/form-data; boundary=\"a b\"")
        << "preamble\r\n--a b\r\n" + cmdPart + "--a b--\r\nepilogue" << 10;
    // The media type is compared without regard to case, the boundary need not be the first
    // parameter, and blanks or tabs may follow a delimiter on its line.
    QTest::newRow("token boundary, padding after the delimiter")
        << QByteArray("Multipart/Form-Data; charset=utf-8; boundary=XYZ")
        << "--XYZ \t\r\n" + cmdPart + "--XYZ--" << 10;
    QTest::newRow("empty file name is a text part")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray(
               "--XYZ\r\nContent-Disposition: form-data; name=\"cmd\"; filename=\"\"\r\n\r\nping\r\n--XYZ--")
        << 10;
    // The form is readable, so this is not a -306. The part with a file name does not count as the
    // parameter cmd, and the result is 0, the same as for an unknown command.
    QTest::newRow("file part is no parameter")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray("--XYZ\r\nContent-Disposition: form-data; name=\"cmd\"; filename=\"C:\\a\\cmd.txt\"\r\n"
                      "Content-Type: text/plain\r\n\r\nping\r\n--XYZ--")
        << 0;
    QTest::newRow("part without a name")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray("--XYZ\r\nContent-Disposition: form-data\r\n\r\nping\r\n--XYZ--") << -306;
    QTest::newRow("part without Content-Disposition")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray("--XYZ\r\nContent-Type: text/plain\r\n\r\nping\r\n--XYZ--") << -306;
    // A header continued on a second line is refused as a whole, even though the joined line would
    // name the part correctly.
    QTest::newRow("folded header") << QByteArray("multipart/form-data; boundary=XYZ")
                                   << QByteArray(
                                          "--XYZ\r\nContent-Disposition: form-data;\r\n name=\"cmd\"\r\n\r\n"
                                          "ping\r\n--XYZ--")
                                   << -306;
    QTest::newRow("bare line feeds")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray("--XYZ\nContent-Disposition: form-data; name=\"cmd\"\n\nping\n--XYZ--") << -306;
    // The body ends inside the part's header, without the blank line that would start the value.
    // The 20000 bytes also make sure that a parser cannot go on collecting such a header.
    QTest::newRow("header block never ends")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << "--XYZ\r\nContent-Disposition: form-data; name=\"cmd\"\r\nX: " + QByteArray(20000, 'x') << -306;
    // 71 characters are one more than a boundary may have. Header and body agree, so the length is
    // the only reason for the refusal.
    QTest::newRow("boundary above 70 characters")
        << "multipart/form-data; boundary=" + QByteArray(71, 'b')
        << "--" + QByteArray(71, 'b') + "\r\n" + cmdPart + "--" + QByteArray(71, 'b') + "--" << -306;
    // %40 becomes @ and de%6Do becomes demo, so the login succeeds only when the escapes are
    // decoded. The empty pair and the name without an equals sign at the end must not spoil the
    // form.
    QTest::newRow("urlencoded, escapes decoded")
        << QByteArray("application/x-www-form-urlencoded")
        << QByteArray("version=1.2.0.11&cmd=login&email=demo%40zorvek.local&password=de%6Do&&x") << 10;
    // One broken escape refuses the whole form, although cmd itself is readable. Otherwise the
    // command would run with a parameter the client did not mean.
    QTest::newRow("urlencoded, broken escape")
        << QByteArray("application/x-www-form-urlencoded") << QByteArray("cmd=ping&x=%zz") << -306;
}

void TstFrontend::forms() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    const TReply reply = fApi->sendRaw(contentType, body);
    QCOMPARE(reply.http, 200);
    QCOMPARE(reply.result, expected);
}

void TstFrontend::chunkedBodyOverLimit() {
    // 64 MiB in 1 MiB chunks: refused once past 10 MiB, and never held in memory.
    TServerProcess server;
    // A server of its own is needed, because the peak memory read at the end covers the whole life
    // of the process, including anything earlier tests made it hold.
    QVERIFY(server.start());
    QTcpSocket socket;
    QVERIFY(connectFrom(socket, server.port()));
    socket.write("POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                 "boundary=XYZ\r\nTransfer-Encoding: chunked\r\n\r\n");
    // A chunk's size is written in hexadecimal: 100000 is 1048576 bytes, the 1 << 20 that follow.
    // The data ends with a CR LF that the size does not count.
    const QByteArray chunk = "100000\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
    // The loop ends early once the server answers or closes the connection. An answer before the
    // 64th chunk is the expected course, since the limit is passed in the eleventh.
    for (int i = 0; i < 64 && socket.state() == QAbstractSocket::ConnectedState && !socket.bytesAvailable();
         ++i) {
        socket.write(chunk);
        // Each chunk is sent before the next is queued. Otherwise the test would pile up the 64
        // MiB itself and notice the refusal late.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }
    socket.write("0\r\n\r\n");
    const THttpAnswer answer = readAnswer(socket);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.result(), -309);
    const qint64 peak = peakMemoryKiB(server.pid());
    // The bound of 48 MiB lies below the 64 MiB offered, so a server that kept the whole body
    // would exceed it. The check for a positive value catches the -1 of an unreadable process
    // status.
    QVERIFY2(peak > 0 && peak < 48 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peak)));
    TApiClient api(server.apiUrl());
    QCOMPARE(api.send(QStringLiteral("ping")).result, 10);
}

void TstFrontend::compression_data() {
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<QString>("command");
    // Empty means that the header must be missing, so the answer goes out uncompressed.
    QTest::addColumn<QByteArray>("expected"); // Content-Encoding of the answer
    const QString large = QStringLiteral("gettable");
    QTest::newRow("what the client's network stack asks")
        << QByteArray("gzip, deflate, br") << large << QByteArray("gzip");
    QTest::newRow("brotli only") << QByteArray("br") << large << QByteArray();
    // A weight of 0 means that the coding is not acceptable. Looking only for the word gzip in the
    // header would get this row wrong.
    QTest::newRow("gzip refused by weight") << QByteArray("gzip;q=0, br;q=1") << large << QByteArray();
    QTest::newRow("any coding") << QByteArray("*") << large << QByteArray("gzip");
    QTest::newRow("small answer") << QByteArray("gzip, deflate, br") << QStringLiteral("ping")
                                  << QByteArray();
}

void TstFrontend::compression() {
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(QString, command);
    QFETCH(QByteArray, expected);
    // Makes the table large enough to be worth compressing. The check comes before every row, so
    // each row can run alone and no note is added once the answer has reached 1 MiB.
    if (fApi->send(QStringLiteral("gettable"), {{"table", "zv_notatki"}}, demoEmail, QStringLiteral("demo"))
            .raw.size() < 1 << 20) {
        QString text;
        // The loop ends with the first line that reaches 1000000 characters. A line has well under
        // 100, so the text stays below the limit of 1048576. The changing numbers keep the lines
        // from being identical.
        for (int i = 0; text.size() < 1000000; ++i) // under the 1 Mi characters of a text value
            text += QStringLiteral("Notatka %1: spotkanie z klientem w sprawie projektu %2.\r\n")
                        .arg(i)
                        .arg(i * 7919);
        QCOMPARE(fApi->send(QStringLiteral("addnote"), {{"rowid", "0"}, {"pnazwa", "Duża"}, {"ptresc", text}},
                            demoEmail, QStringLiteral("demo"))
                     .result,
                 10);
    }
    const QByteArray request = postRequest(demoCommand(command, {{"table", "zv_notatki"}}),
                                           "Accept-Encoding: " + acceptEncoding + "\r\n");
    // The same command without Accept-Encoding gives the reference. What the other answer holds
    // after unpacking must equal it except for the time, whatever coding was chosen.
    const THttpAnswer plain =
        exchange(fServer.port(), postRequest(demoCommand(command, {{"table", "zv_notatki"}})));
    const THttpAnswer answer = exchange(fServer.port(), request);
    QVERIFY(plain.complete && answer.complete);
    QCOMPARE(plain.result(), 10);
    QCOMPARE(answer.headers.value("content-encoding"), expected);
    const QByteArray document = expected.isEmpty() ? answer.body : gunzip(answer.body);
    QCOMPARE(withoutTime(document), withoutTime(plain.body));
}

void TstFrontend::controlCharactersInLog_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("email");
    // A complete log line of a successful admin login. If a line break in an e-mail address
    // reached the log as it is, this text would stand there as an entry of its own.
    const QString forged =
        QStringLiteral("2026-01-01 00:00:00.000 cmd=login user=admin result=10 1.0 ms from=127.0.0.1");
    QTest::newRow("CR LF in user_email") << "ping" << QStringLiteral("forged-crlf@example.test\r\n") + forged;
    QTest::newRow("as the client writes CR LF")
        << "login" << QStringLiteral("forged-hash@example.test#13#10") + forged;
    // Beyond CR and LF, this row tries characters that some programs also treat as line ends:
    // U+0085 and U+2028. NUL and escape could cut a line short or steer a terminal.
    QTest::newRow("line feed, NUL, escape, next line")
        << "login"
        << QStringLiteral("forged-c0@example.test\n") + QChar(0) + QChar(0x1b) + QChar(0x85) + QChar(0x2028) +
               forged;
}

void TstFrontend::controlCharactersInLog() {
    QFETCH(QString, command);
    QFETCH(QString, email);
    if (command == QLatin1String("login"))
        fApi->send(command, {{"email", email}, {"password", "x"}});
    else
        fApi->send(command, {}, email, QStringLiteral("x"));
    // The part before the @ differs from row to row, for example forged-crlf, so the entry can be
    // found among those of all the other tests in the shared log.
    const QString marker = email.section(QLatin1Char('@'), 0, 0);
    const QStringList lines = fServer.errorOutput().split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(marker).size(), 1);
    // The pattern is anchored: two words of time stamp and directly after them the forged login.
    // The same text further along in an entry is allowed, since there it is only part of the
    // address.
    static const QRegularExpression forgedLine(QStringLiteral("^\\S+ \\S+ cmd=login user=admin "));
    QCOMPARE(lines.filter(forgedLine).size(), 0);
}

void TstFrontend::fileModes() {
    // A folder the server makes is its user's alone; an existing store is tightened when opened.
    if (TServerProcess::onPostgres())
        QSKIP("the store's files are SQLite's: on PostgreSQL the database server keeps them");
    QTemporaryDir outer;
    // The folder does not exist yet. The first run makes the server create it, which is the case
    // where its mode of 0700 is the server's doing.
    const QString data = outer.filePath(QStringLiteral("store"));
    const QStringList files{QStringLiteral("zorvek.sqlite"), QStringLiteral("zorvek.sqlite-wal"),
                            QStringLiteral("zorvek.sqlite-shm")};
    // The first run checks the modes of a new store. It leaves the files at 0644, so the second
    // run finds an existing store with loose modes and has to tighten them again.
    for (int run = 0; run < 2; ++run) {
        TServerProcess server;
        QVERIFY(server.start({QStringLiteral("--data"), data}));
        QCOMPARE(TApiClient(server.apiUrl()).send(QStringLiteral("ping")).result, 10);
        QCOMPARE(modeOf(data), mode_t(0700));
        // The modes are read while the server runs, because SQLite normally removes the -wal and
        // -shm files when the last connection closes cleanly.
        for (const QString &file : files) {
            const QString path = QDir(data).filePath(file);
            QCOMPARE(modeOf(path), mode_t(0600));
            ::chmod(path.toLocal8Bit().constData(), 0644); // as a store made before
        }
        QVERIFY(server.stop());
    }
}

void TstFrontend::stopRightAfterStart_data() {
    QTest::addColumn<int>("delayMs"); // -1: once listening
    QTest::newRow("at once") << 0;
    QTest::newRow("during start-up") << 15;
    QTest::newRow("while the store opens") << 40;
    QTest::newRow("once listening") << -1;
}

void TstFrontend::stopRightAfterStart() {
    QFETCH(int, delayMs);
    // The delays only aim at a stage of the start-up and the exact moment varies with the machine,
    // so each one is tried five times, each time with an empty data folder.
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir data;
        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        // Port 0 lets the system pick a free port, so the rounds cannot collide with each other or
        // with another server.
        server.start(QStringLiteral(ZORVEK_SERVER_BIN),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                      data.path()});
        QVERIFY(server.waitForStarted());
        if (delayMs < 0) {
            // Waits until the server reports on its standard output that it is listening. The loop
            // also ends after 5 s without output or when the process is gone.
            while (!server.readAllStandardOutput().contains("listening") && server.waitForReadyRead(5000)) {
            }
        } else {
            QThread::msleep(ulong(delayMs));
        }
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY2(server.waitForFinished(5000), "still serving after SIGTERM");
        // Before the server takes the signal over, it ends the process the default way.
        if (server.exitStatus() == QProcess::NormalExit)
            QCOMPARE(server.exitCode(), 0);
    }
}

void TstFrontend::stopWithStuckClientsIsBounded() {
    TServerProcess server;
    QVERIFY(server.start({QStringLiteral("--demo")}));
    TApiClient api(server.apiUrl());
    // Six notes of 1 MiB each make the gettable answer about 6 MiB, far more than the small socket
    // buffers hold, so the server cannot finish sending it to a peer that does not read. Each note
    // has its own letter.
    for (int i = 0; i < 6; ++i) // a text value holds at most 1 Mi characters
        QCOMPARE(api.send(QStringLiteral("addnote"),
                          {{"rowid", "0"}, {"ptresc", QString(1 << 20, QLatin1Char('a' + i))}}, demoEmail,
                          QStringLiteral("demo"))
                     .result,
                 10);
    // Two readers that take nothing of a 6 MiB answer (one reads after the stop, one never), and a
    // request that never ends its header.
    const QByteArray request =
        postRequest(demoCommand(QStringLiteral("gettable"), {{"table", "zv_notatki"}}));
    QTcpSocket late;
    QTcpSocket never;
    QTcpSocket unfinished;
    QVERIFY(connectStalling(late, server.port()) && connectStalling(never, server.port()));
    late.write(request);
    never.write(request);
    QVERIFY(late.waitForBytesWritten(5000) && never.waitForBytesWritten(5000));
    QVERIFY(connectFrom(unfinished, server.port()));
    unfinished.write("POST /api_zorvek.php HTTP/1.1\r\n");
    QVERIFY(unfinished.waitForBytesWritten(5000));
    QTest::qWait(1000); // the answers are built and stall in the sockets

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(server.pid()), SIGTERM);
    // A request whose header is still incomplete gets no grace: its connection must end within 2 s
    // of the signal, while the answers under way go on.
    QTRY_VERIFY_WITH_TIMEOUT(unfinished.state() == QAbstractSocket::UnconnectedState, 2000);
    // A request under way is finished after the stop ...
    const THttpAnswer answer = readAnswer(late, 10000);
    QVERIFY(answer.complete);
    QCOMPARE(answer.result(), 10);
    // ... and its connection ends after it (its header may have gone out before the stop).
    QVERIFY(late.state() == QAbstractSocket::UnconnectedState || late.waitForDisconnected(5000));
    // The one that never reads is dropped after the grace of 10 s.
    int exitCode = -1;
    // The signal was already sent above. This call collects the exit code, which must be 0
    // although one client never read its answer.
    QVERIFY(server.stop(&exitCode));
    QCOMPARE(exitCode, 0);
    // 10 s of grace for the reader that never reads, and 3 s for everything else. A server that
    // waited for that reader without a limit would fail here.
    QVERIFY2(clock.elapsed() < 13000, qPrintable(QString::number(clock.elapsed())));
}

void TstFrontend::writePastFileSizeLimit() {
    // A store write past RLIMIT_FSIZE fails (EFBIG) instead of killing the server with SIGXFSZ.
    if (TServerProcess::onPostgres())
        QSKIP("on PostgreSQL the database server writes the store, not this process");
    TServerProcess server;
    server.childModifier = [] {
        // 2 << 20 is 2 MiB, set as both the soft and the hard limit. An unprivileged process
        // cannot raise a hard limit again.
        const rlimit limit{2 << 20, 2 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    QVERIFY(server.start({QStringLiteral("--demo")}));
    TApiClient api(server.apiUrl());
    const TReply refused =
        api.send(QStringLiteral("addnote"), {{"rowid", "0"}, {"ptresc", QString(3 << 20, 'x')}}, demoEmail,
                 QStringLiteral("demo"));
    QCOMPARE(refused.http, 200);
    QVERIFY2(refused.result < 0, refused.raw.left(300));
    QCOMPARE(api.send(QStringLiteral("ping")).result, 10);
    int exitCode = -1;
    QVERIFY(server.stop(&exitCode));
    QCOMPARE(exitCode, 0);
}

void TstFrontend::healthAndMetrics() {
    const THttpAnswer health = getPage(fServer.port(), "/health");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));

    // The shared server has already counted the requests of earlier tests, so only the growth
    // between this reading and the next is compared.
    const THttpAnswer before = getPage(fServer.port(), "/metrics");
    QCOMPARE(before.status, 200);
    QVERIFY(before.headers.value("content-type").startsWith("text/plain; version=0.0.4"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fApi->send(QStringLiteral("ping")).result, 10);
    QCOMPARE(fApi->send(QStringLiteral("no-such-command")).result, 0);
    QCOMPARE(fApi->sendRaw("application/x-www-form-urlencoded", "cmd=ping&x=%zz").result, -306);
    // Three connections held open meanwhile.
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectFrom(*open.back(), fServer.port()));
    }
    QTest::qWait(200); // accepted on the server's side
    const THttpAnswer after = getPage(fServer.port(), "/metrics");
    // A series that did not exist in the first reading gives -1 and counts as 0. If it is missing
    // from the second as well, the growth is -1 and the comparison fails.
    const auto grown = [&](const QByteArray &series) {
        return metricValue(after.body, series) - std::max<qint64>(0, metricValue(before.body, series));
    };
    QCOMPARE(grown(R"(zorvek_commands_total{command="ping",code="10"})"), 3);
    QCOMPARE(grown(R"(zorvek_commands_total{command="other",code="0"})"), 1);
    QCOMPARE(grown(R"(zorvek_commands_total{command="other",code="-306"})"), 1);
    // The refusal never ran a command: four timings, every one in the +Inf bucket too.
    QCOMPARE(grown("zorvek_command_duration_seconds_count"), 4);
    QCOMPARE(grown(R"(zorvek_command_duration_seconds_bucket{le="+Inf"})"), 4);
    // A page is counted after its text is made: the first reading appears only in the second, and
    // the second not yet in itself. The /health request came before both and cancels out.
    QCOMPARE(grown(R"(zorvek_pages_total{status="2xx"})"), 1); // the first /metrics
    // Only the presence of the series is checked: it must be listed even when no error has
    // occurred, since a missing one would give -1.
    QVERIFY(metricValue(after.body, "zorvek_store_errors_total") >= 0);
    open.clear();
    QTest::qWait(200);
    const THttpAnswer closed = getPage(fServer.port(), "/metrics");
    // Connections that exist at both readings cancel out, so the difference is just the three that
    // were closed in between.
    QCOMPARE(metricValue(after.body, "zorvek_open_connections") - metricValue(closed.body, "zorvek_open_connections"),
             3);
    // A peer cannot add series: an unknown command counts as "other".
    QVERIFY(!after.body.contains("no-such-command"));
}

void TstFrontend::healthFollowsStore() {
    TServerProcess server;
    QVERIFY(server.start());
    const auto health = [&server] { return getPage(server.port(), "/health").status; };
    QCOMPARE(health(), 200);
    {
        // A store the server cannot query, then whole again.
        QVERIFY(server.storeExec(QStringLiteral("ALTER TABLE schema_version RENAME TO schema_version_away")));
        // The guard renames the table back at the end of the block, also when the comparison below
        // fails and leaves the function early. The check after the block depends on it.
        auto restore = qScopeGuard([&server] {
            server.storeExec(QStringLiteral("ALTER TABLE schema_version_away RENAME TO schema_version"));
        });
        QCOMPARE(health(), 503);
    }
    QCOMPARE(health(), 200);
    // What follows concerns sessions with a database server, which an SQLite store does not have.
    if (!TServerProcess::onPostgres())
        return;

    // The database refuses the server: its sessions ended, new ones not allowed. Once allowed
    // again, the server connects anew by itself.
    const QStringList options = server.storeOptions();
    // The value after --store is a URL whose path is the database name with a slash in front:
    // /name gives name.
    const QString database = QUrl(options.value(options.indexOf(QStringLiteral("--store")) + 1)).path().mid(1);
    QVERIFY(!database.isEmpty());
    {
        // The statements run from the database postgres, since the server's own database accepts
        // no connection while the test has it locked. The guard opens it again even when a check
        // in the block fails.
        auto allow = qScopeGuard([&database] {
            pgExec(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
        });
        // New connections are barred first and the present sessions ended second. The other way
        // round, the server could connect again in between and the health check would find a
        // working store.
        QVERIFY(pgExec(QStringLiteral("postgres"),
                       QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database)));
        QVERIFY(pgExec(QStringLiteral("postgres"),
                       QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'")
                           .arg(database)));
        // Asked twice, because the store must still count as down after a first failed check, when
        // the old session is known to be lost.
        QCOMPARE(health(), 503);
        QCOMPARE(health(), 503);
    }
    // Connecting anew may take a few attempts, so the status is polled for up to 10 s. The further
    // check shows that the recovery lasts.
    QTRY_COMPARE_WITH_TIMEOUT(health(), 200, 10000);
    QCOMPARE(health(), 200);
}

void TstFrontend::requestLogFields_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("line"); // pattern of the whole line after the time stamp
    // The time stamp is matched only as two words without blanks. Each row adds the complete rest
    // of the line up to its end, so an additional or reordered field fails the test.
    const QString time = QStringLiteral("^\\S+ \\S+ ");
    QTest::newRow("command")
        << postRequest({{"version", "1.2.0.11"}, {"cmd", "ping"}, {"user_email", "fields-1@example.test"}})
        << time + "cmd=ping user=fields-1@example.test result=-?\\d+ ms=\\d+\\.\\d bytes=\\d+ from=127\\.0\\.0\\.1$";
    // A value with a blank, a quote or an equals sign is put in quotes, and a quote inside it gets
    // a backslash. Without this, a reader splitting the line at blanks would take "x"=y for a
    // field of its own.
    QTest::newRow("blank, quote and equals sign quoted")
        << postRequest({{"version", "1.2.0.11"}, {"cmd", "login"}, {"email", "fields 2 \"x\"=y"}, {"password", "p"}})
        << time + "cmd=login user=\"fields 2 \\\\\"x\\\\\"=y\" result=-305 ms=\\d+\\.\\d bytes=\\d+ from=127\\.0\\.0\\.1$";
    // The query is left out of the log: only /health appears as the path, without fields-3.
    QTest::newRow("page") << QByteArray("GET /health?fields-3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                          << time + "method=GET path=/health status=200 ms=\\d+\\.\\d from=127\\.0\\.0\\.1$";
    // The body has exactly the 5 bytes declared, so the request is complete, but the form breaks
    // off after its first delimiter. No command was recognised, hence the dashes for cmd and user.
    QTest::newRow("unreadable form")
        << QByteArray("POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                      "boundary=x\r\nContent-Length: 5\r\n\r\n--x\r\n")
        << time + "cmd=- user=- result=-306 reason=\"unreadable form\" from=127\\.0\\.0\\.1$";
}

void TstFrontend::requestLogFields() {
    QFETCH(QByteArray, request);
    QFETCH(QString, line);
    // Only lines after this count are searched, so an entry of an earlier test that fits the
    // pattern cannot make this one pass.
    const qsizetype linesBefore = fServer.errorOutput().count(QLatin1Char('\n'));
    QVERIFY(exchange(fServer.port(), request).complete);
    const QRegularExpression pattern(line);
    // The answer may arrive before the log line has reached the test, hence the wait for at least
    // one new line.
    QTRY_VERIFY_WITH_TIMEOUT(fServer.errorOutput().count(QLatin1Char('\n')) > linesBefore, 2000);
    const QStringList lines = fServer.errorOutput().split(QLatin1Char('\n')).mid(linesBefore);
    QVERIFY2(!lines.filter(pattern).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
}

void TstFrontend::jsonLog() {
    // Every line one JSON object, request fields as members, values back exactly as sent.
    TServerProcess server;
    QVERIFY(server.start({QStringLiteral("--log-format"), QStringLiteral("json")}));
    // Line ends, quotes, a backslash and U+2028 all need care in a line-based JSON log: unescaped,
    // they would break the string or split the line.
    const QString email = QStringLiteral("json\r\n\"log\"\\") + QChar(0x2028) + QStringLiteral("@example.test");
    QCOMPARE(TApiClient(server.apiUrl()).send(QStringLiteral("ping"), {}, email, QStringLiteral("x")).result, -305);
    // The server is stopped before the log is read, so that the output is complete and its last
    // line is whole.
    QVERIFY(server.stop());
    const QStringList lines = server.errorOutput().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 3); // stopping, the request, stopped
    int requests = 0;
    for (const QString &line : lines) {
        QJsonParseError error{};
        // Text that is no JSON sets the error, and JSON that is no object gives an empty one. The
        // check below catches both.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError && !object.isEmpty(), qPrintable(line));
        QVERIFY(object.contains(QLatin1String("time")) && object.contains(QLatin1String("level")));
        // Entries that do not belong to a request need only the time and the level. The counter
        // makes sure that the loop did not skip the one request as well.
        if (object.value(QLatin1String("category")) != QLatin1String("zorvek.server.request"))
            continue;
        ++requests;
        QCOMPARE(object.value(QLatin1String("cmd")).toString(), QStringLiteral("ping"));
        QCOMPARE(object.value(QLatin1String("user")).toString(), email);
        QCOMPARE(object.value(QLatin1String("result")).toInt(), -305);
        // The duration must be a JSON number; a string with digits would fail.
        QVERIFY(object.value(QLatin1String("ms")).isDouble());
    }
    QCOMPARE(requests, 1);
}

void TstFrontend::backupUnderWriteLoad() {
    if (TServerProcess::onPostgres())
        QSKIP("--backup copies the SQLite store; PostgreSQL is backed up with pg_dump");
    TServerProcess server;
    QVERIFY(server.start({QStringLiteral("--demo")}));
    TApiClient api(server.apiUrl());
    QTemporaryDir target;
    QStringList acknowledged; // note ids answered 10 before the backup of the round started
    for (int round = 0; round < 3; ++round) {
        const QString copy = target.filePath(QStringLiteral("copy.sqlite"));
        // Only notes acknowledged before the backup starts must be in the copy. Those written
        // while it runs may be in it or not, so they are not checked until the next round.
        const QStringList before = acknowledged;
        QProcess backup;
        // The backup is a second process of the same program working on the data folder that the
        // running server has open.
        backup.start(QStringLiteral(ZORVEK_SERVER_BIN), {QStringLiteral("--data"), server.dataDir(),
                                                         QStringLiteral("--backup"), copy});
        QVERIFY(backup.waitForStarted());
        int written = 0;
        const QDeadlineTimer limit(30000);
        // Writing goes on for as long as the backup runs, and for at least 20 notes, so that a
        // quick backup still leaves ids for the next round. After 30 s the loop gives up and the
        // state check below reports it.
        while ((backup.state() != QProcess::NotRunning || written < 20) && !limit.hasExpired()) {
            const TReply reply =
                api.send(QStringLiteral("addnote"),
                         {{"rowid", "0"}, {"pnazwa", QStringLiteral("kopia %1").arg(written)}, {"ptresc", "x"}},
                         demoEmail, QStringLiteral("demo"));
            // Each write must succeed while the copy is being made: the backup may not lock the
            // server out of its store.
            QCOMPARE(reply.result, 10);
            acknowledged.append(reply.resultValue);
            ++written;
            // A wait of 0 ms does not block; it lets QProcess notice that the process has ended,
            // which the loop condition depends on.
            backup.waitForFinished(0);
        }
        QCOMPARE(backup.state(), QProcess::NotRunning);
        QVERIFY2(backup.exitStatus() == QProcess::NormalExit && backup.exitCode() == 0,
                 backup.readAllStandardError().constData());
        // One self-contained, sound file, the store as of one moment after the backup began.
        QVERIFY(!QFile::exists(copy + QStringLiteral("-wal")));
        QCOMPARE(sqliteText(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // In journal mode delete the copy needs no -wal or -shm file beside it, so it can be moved
        // or opened read-only as a single file.
        QCOMPARE(sqliteText(copy, "PRAGMA journal_mode"), QStringLiteral("delete"));
        // The first round has no earlier ids. The 0 keeps the IN list valid SQL, and the query
        // then yields 0 - 0.
        const QString ids = before.isEmpty() ? QStringLiteral("0") : before.join(QLatin1Char(','));
        // Counts how many of the earlier notes the copy lacks: with 40 ids and 39 of them found
        // the query gives 1, with all found 0.
        const QByteArray missing = "SELECT " + QByteArray::number(before.size()) +
                                   " - count(*) FROM zv_notatki WHERE id IN (" + ids.toLatin1() + ")";
        QCOMPARE(sqliteText(copy, missing.constData()), QStringLiteral("0"));
        QVERIFY(QFile::remove(copy)); // the next round writes a new one
    }
    QCOMPARE(api.send(QStringLiteral("ping")).result, 10); // the server served on
}

QTEST_GUILESS_MAIN(TstFrontend)
#include "tst_frontend.moc"
