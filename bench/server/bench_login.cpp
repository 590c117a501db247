// End-to-end first login of a large account (20,000 contacts, 2,000 projects, 20,000 tasks by
// default): the real zorvek-server started on loopback, the real server link logging in and
// synchronising into a new local database, as the main window does. The anchor, measured in the
// same run, is the same getalldata answer fetched alone (no decompression, parse or import).
// Exits 1 when the login or the synchronisation fails, so a run also proves the large account works.
//   bench_login [--contacts N] [--projects N] [--tasks N] [--server PATH]
#include "../../tests/server/LargeAccount.h"
#include "../../tests/server/TestServerLink.h"
#include "bench/BenchServer.h"

#include "util/QamGlobals.h"
#include "util/QamSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Runs = 3;
const QString Email = QStringLiteral("demo@zorvek.local");
const QString Password = QStringLiteral("demo");

// The anchor: the answer's bytes as they come over the wire, nothing done with them.
qint64 fetchRaw(const QString &address, double &ms) {
    QNetworkAccessManager network;
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const QList<QPair<QString, QString>> fields{
        {"cmd", "getalldata"}, {"user_email", Email}, {"user_pass", Password}, {"version", ZORVEK_VERSION}};
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        form->append(part);
    }
    QNetworkRequest request{QUrl(address + QStringLiteral("/api_zorvek.php"))};
    request.setRawHeader("Accept-Encoding", "identity");
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> reply(network.post(request, form));
    form->setParent(reply.get());
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 size = reply->readAll().size();
    ms = double(timer.nsecsElapsed()) / 1e6;
    return reply->error() == QNetworkReply::NoError ? size : -1;
}

// What the main window's login does: login, the session's database, getalldata. Rows imported, or -1.
qint64 clientLogin(const QString &address, const QString &folder, int run, double &ms) {
    TQamSettings settings(QDir(folder).filePath(QStringLiteral("Zorvek.conf")));
    settings.SetToConfigString(QStringLiteral("ApiAddress"), address);
    TTestServerLink link(settings);
    TTestLinkHost &host = link.Host;
    TCommandClient &client = link.Client;
    QElapsedTimer timer;
    timer.start();
    QStringList params{QStringLiteral("email=") + Email, QStringLiteral("password=") + Password};
    QString value;
    if (client.SendCommand(nullptr, QStringLiteral("login"), &params, value) != 10)
        return -1;
    host.Email = Email;
    host.Password = Password;
    host.QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                                QDir(folder).filePath(QStringLiteral("run%1.db").arg(run)));
    params.clear();
    if (client.SendCommand(nullptr, QStringLiteral("getalldata"), &params, value) <= 0 || host.TrybOffline)
        return -1;
    ms = double(timer.nsecsElapsed()) / 1e6;
    return host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_kontakty")) +
           host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_projekty")) +
           host.QamDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_zadania"));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    TLargeAccountSize size;
    QString binary = QStringLiteral(ZORVEK_SERVER_BIN);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--contacts"))
            size.contacts = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--projects"))
            size.projects = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--tasks"))
            size.tasks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--server"))
            binary = args[i + 1];
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("share")).toUtf8());
    _VERSION = QStringLiteral(ZORVEK_VERSION);
    QDir(dir.path()).mkpath(QStringLiteral("server"));
    QProcess server;
    const QString address = startServer(server, binary, dir.filePath(QStringLiteral("server")));
    if (address.isEmpty()) {
        std::fprintf(stderr, "bench_login: the server did not start\n");
        return 1;
    }
    const QString seeded =
        seedLargeAccount(dir.filePath(QStringLiteral("server/zorvek.sqlite")), Email, size);
    if (!seeded.isEmpty()) {
        std::fprintf(stderr, "bench_login: %s\n", qPrintable(seeded));
        return 1;
    }
    std::printf("account: %d contacts, %d projects, %d tasks\n", size.contacts, size.projects, size.tasks);

    double best = 1e300, anchor = 1e300;
    qint64 bytes = 0, rows = 0;
    for (int run = 0; run < Runs; ++run) {
        double ms = 0;
        bytes = fetchRaw(address, ms);
        anchor = std::min(anchor, ms);
        rows = clientLogin(address, dir.path(), run, ms);
        if (rows < 0 || bytes < 0) {
            std::fprintf(stderr, "bench_login: the login of run %d failed\n", run + 1);
            return 1;
        }
        best = std::min(best, ms);
    }
    std::printf("getalldata answer: %.1f MB, %lld rows imported\n", double(bytes) / 1e6, rows);
    std::printf("client login + first synchronisation: %.0f ms (best of %d)\n", best, Runs);
    std::printf("anchor, the answer fetched alone:      %.0f ms\n", anchor);
    std::printf("ratio to the anchor: %.2f\n", best / anchor);
    server.terminate();
    server.waitForFinished(20000);
    return 0;
}
