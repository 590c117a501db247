// Attachment transfers on loopback, each against curl doing the same transfer in the same run:
// 64 MB up to and down from a real FTP server (pyftpdlib) through the store's FTP client, and an
// 8 MiB file up to the real zorvek-server inside "addattachment" through the command client and
// down again through the web download. Prints the best of a few runs and the ratio to curl
// (goal: at most 1.5). Options: --runs N (default 3; more on a busy machine), --only ftp|web.
#include "../../tests/files/FtpServer.h"
#include "../../tests/server/TestServerLink.h"
#include "../BenchServer.h"

#include "files/QamFtp.h"
#include "files/WebDownload.h"
#include "util/QamGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <limits>

namespace {

// Shared by every Best call; main sets it from --runs before the first transfer and keeps it at 1
// or more.
int Runs = 3;

// A step's best wall time over Runs runs, and the least processor time (user and system) this
// process and its finished children (curl) spent on it: on a busy machine the processor time
// still compares the two sides when the wall times scatter. In ms; -1 when a run failed.
struct TFigure {
    // The negative default is the failure mark that Best returns and Report tests.
    double wall = -1;
    double cpu = -1;
};

// RUSAGE_CHILDREN counts a child only once it has ended and been waited for. A finished curl is
// therefore included, while a server process still running adds nothing. Seconds and microseconds
// are joined in ms: 1 s and 250,000 us give 1,250.
double CpuMs() {
    double ms = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// The two minimums are kept apart and may come from different runs: 100 ms wall with 40 ms cpu,
// then 90 with 45, gives 90 and 40. One failed step drops the whole figure, and the remaining runs
// are skipped.
TFigure Best(const std::function<bool()> &step) {
    TFigure best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < Runs; ++i) {
        // The processor time is read outside the wall clock on both ends, so that reading it is
        // not part of the wall time.
        const double cpu = CpuMs();
        QElapsedTimer clock;
        clock.start();
        if (!step())
            return {};
        best.wall = std::min(best.wall, clock.nsecsElapsed() / 1e6);
        best.cpu = std::min(best.cpu, CpuMs() - cpu);
    }
    return best;
}

// curl with arguments; its standard output when it succeeded.
bool Curl(const QStringList &arguments, QByteArray *output = nullptr) {
    QProcess curl;
    // With --fail an HTTP error status gives a non-zero exit code instead of a saved error page;
    // -sS hides the progress meter but keeps error messages for the report below.
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--fail")} + arguments);
    // Waiting also reaps the process, which CpuMs needs to see its time. The limit is five
    // minutes; a curl that cannot be started fails here too.
    const bool done = curl.waitForFinished(300000) && curl.exitCode() == 0;
    if (output)
        *output = curl.readAllStandardOutput();
    if (!done)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return done;
}

// A ratio above 1 means ours is slower: 120 ms against 100 ms prints 1.20. The floor of 0.1 ms
// under curl's processor time avoids a division by zero.
void Report(const char *what, const TFigure &ours, const TFigure &curl) {
    if (ours.wall < 0 || curl.wall < 0)
        return (void)std::printf("%-22s failed\n", what);
    std::printf("%-22s ours %7.1f ms (cpu %6.1f)  curl %7.1f ms (cpu %6.1f)  ratio %.2f (cpu %.2f)\n", what,
                ours.wall, ours.cpu, curl.wall, curl.cpu, ours.wall / curl.wall,
                ours.cpu / std::max(curl.cpu, 0.1));
}

// The buffer starts uninitialized and is filled in 4-byte words, so size must be a multiple of 4;
// 64 MB is 16,777,216 words. A short write counts as a failure.
bool WriteRandom(const QString &path, qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == size;
}

// Reads both files whole into memory. One that cannot be opened counts as different, so a download
// that never produced its file is reported as well.
bool SameFile(const QString &a, const QString &b) {
    QFile first(a), second(b);
    return first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) && first.readAll() == second.readAll();
}

void BenchFtp(const QTemporaryDir &work) {
    TFtpServer server;
    const int port = server.Port();
    if (port <= 0)
        return (void)std::printf("FTP server did not start\n");
    const QString local = work.filePath(QStringLiteral("ftp64.bin"));
    if (!WriteRandom(local, 64 << 20))
        return (void)std::printf("cannot write the 64 MB file\n");

    TQamFtp ftp;
    ftp.SetSettings(server.Settings());
    // A connection per transfer, as the attachment editor makes one.
    const auto transfer = [&ftp](const std::function<TFtpResult()> &operation) {
        // The connection is part of the timed step, as it is for curl, which connects anew in each
        // process. The operation is skipped when connecting fails.
        const bool done = ftp.Connect() == TFtpResult::Ok && operation() == TFtpResult::Ok;
        if (!done)
            std::fprintf(stderr, "FTP: %s\n", qPrintable(ftp.ErrorText()));
        // Runs after a failure too, so that the next transfer starts from a closed connection; the
        // error text is read before it.
        ftp.Disconnect();
        return done;
    };
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(port);
    const QStringList user{QStringLiteral("--user"), TFtpServer::User + QLatin1Char(':') + TFtpServer::Password};

    // The uploads have to come first: ours.bin and curl.bin, left on the server here, are what the
    // two downloads fetch.
    const TFigure upOurs =
        Best([&] { return transfer([&] { return ftp.Upload(local, QStringLiteral("ours.bin")); }); });
    const TFigure upCurl = Best([&] {
        return Curl(user + QStringList{QStringLiteral("-T"), local, base + "curl.bin"});
    });
    Report("FTP upload 64 MB", upOurs, upCurl);

    const QString back = work.filePath(QStringLiteral("ftp-ours.bin"));
    const QString backCurl = work.filePath(QStringLiteral("ftp-curl.bin"));
    const TFigure downOurs =
        Best([&] { return transfer([&] { return ftp.Download(QStringLiteral("ours.bin"), back); }); });
    const TFigure downCurl = Best([&] {
        return Curl(user + QStringList{QStringLiteral("-o"), backCurl, base + "curl.bin"});
    });
    Report("FTP download 64 MB", downOurs, downCurl);
    // Compared once, outside the timed steps, so it covers the files left by the last download of
    // each side.
    if (!SameFile(local, back) || !SameFile(local, backCurl))
        std::printf("FTP: a downloaded file differs from the uploaded one\n");
}

void BenchWeb(const QTemporaryDir &work) {
    // Outlives the server process declared after it, which uses this directory for its data.
    QTemporaryDir data;
    QProcess server;
    const QString address = startServer(server, QStringLiteral(ZORVEK_SERVER_BIN), data.path());
    if (address.isEmpty())
        return (void)std::printf("zorvek-server did not start\n");
    const QString local = work.filePath(QStringLiteral("web8.bin"));
    if (!WriteRandom(local, 8388608))
        return (void)std::printf("cannot write the 8 MiB file\n");

    TQamSettings settings(work.filePath(QStringLiteral("Zorvek.conf")));
    // The address must be in the settings before the link's client sends its first command.
    settings.SetToConfigString(QStringLiteral("ApiAddress"), address);
    TTestServerLink link(settings);
    const QString email = QStringLiteral("demo@zorvek.local");
    QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=demo")};
    QString value;
    // Here too 10 is the result for success, and any other ends the web part before something is
    // measured.
    if (link.Client.SendCommand(nullptr, QStringLiteral("login"), &params, value) != 10)
        return (void)std::printf("login failed\n");
    link.Host.Email = email;
    link.Host.Password = QStringLiteral("demo");
    _PATHDB = work.path() + QLatin1Char('/');
    link.Host.QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                                     work.filePath(QStringLiteral("bench.db")));
    params.clear();
    link.Client.SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
    params = QStringList{QStringLiteral("pnazwa=Pomiary"), QStringLiteral("ptresc="), QStringLiteral("rowid=0")};
    if (link.Client.SendCommand(nullptr, QStringLiteral("addnote"), &params, value) != 10)
        return (void)std::printf("addnote failed\n");
    // Both sides attach their uploads to this one note, so the server gets the same request from
    // each.
    const QString note = value;
    // Every upload is deleted again, so that the account's quota never ends the run.
    const auto remove = [&link](const QString &id) {
        QStringList parameters{QStringLiteral("rowid=") + id};
        QString ignored;
        return link.Client.SendCommand(nullptr, QStringLiteral("delattachment"), &parameters, ignored) == 10;
    };

    QString kept; // the last upload of ours, downloaded below
    const TFigure upOurs = Best([&] {
        // On the first run kept is empty and nothing is deleted. Later runs delete the previous
        // upload first, so one attachment of ours is left at the end for the download.
        if (!kept.isEmpty() && !remove(kept))
            return false;
        QStringList parameters{QStringLiteral("pnazwa=web8.bin"), QStringLiteral("projectid=0"),
                               QStringLiteral("noteid=") + note, QStringLiteral("rowid=0"),
                               QStringLiteral("@file=") + local};
        return link.Client.SendCommand(nullptr, QStringLiteral("addattachment"), &parameters, kept) == 10;
    });
    // Built once, outside the timing. The fields are those of our own upload plus the version,
    // login and command, which curl must send itself. In curl's form syntax "file=@" sends the
    // contents of the file, not its path.
    const QStringList form{QStringLiteral("-F"), QStringLiteral("version=") + _VERSION,
                           QStringLiteral("-F"), QStringLiteral("user_email=") + email,
                           QStringLiteral("-F"), QStringLiteral("user_pass=demo"),
                           QStringLiteral("-F"), QStringLiteral("cmd=addattachment"),
                           QStringLiteral("-F"), QStringLiteral("pnazwa=curl.bin"),
                           QStringLiteral("-F"), QStringLiteral("projectid=0"),
                           QStringLiteral("-F"), QStringLiteral("noteid=") + note,
                           QStringLiteral("-F"), QStringLiteral("rowid=0"),
                           QStringLiteral("-F"), QStringLiteral("file=@") + local,
                           address + QStringLiteral("/api_zorvek.php")};
    // Picks the new attachment's id out of the answer: from
    // <resultvalue><![CDATA[57]]></resultvalue> it captures 57.
    static const QRegularExpression id(QStringLiteral("<resultvalue><!\\[CDATA\\[(\\d+)\\]\\]></resultvalue>"));
    const TFigure upCurl = Best([&] {
        QByteArray answer;
        // A successful HTTP transfer is not enough, as the command's own result stands in the
        // answer. The upload is deleted at once through our client, since the download below uses
        // ours.
        return Curl(form, &answer) && answer.contains("<result>10</result>") &&
               remove(id.match(QString::fromUtf8(answer)).captured(1));
    });
    Report("web upload 8 MiB", upOurs, upCurl);

    // Both values come from the local database under the id in kept, so they belong to the last
    // upload made through our client.
    const QString md5 = link.Host.QamDB->GetValue(QStringLiteral("SELECT md5 FROM zv_zalaczniki WHERE id=") + kept, {});
    const QString pfile =
        link.Host.QamDB->GetValue(QStringLiteral("SELECT pfile FROM zv_zalaczniki WHERE id=") + kept, {});
    // Both sides fetch this same address, so they are served the same stored file.
    const QUrl url = AttachmentUrl(address, md5, pfile);
    const QString back = work.filePath(QStringLiteral("web-ours.bin"));
    const QString backCurl = work.filePath(QStringLiteral("web-curl.bin"));
    QString error;
    const TFigure downOurs = Best([&] { return WebDownload(url, back, {}, error); });
    const TFigure downCurl = Best([&] { return Curl({QStringLiteral("-o"), backCurl, url.toString()}); });
    Report("web download 8 MiB", downOurs, downCurl);
    if (!SameFile(local, back) || !SameFile(local, backCurl))
        std::printf("web: a downloaded file differs from the uploaded one %s\n", qPrintable(error));
    server.terminate();
    server.waitForFinished(10000);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Must come before the first output. Into a pipe or a file stdout would otherwise be buffered
    // in blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    const QStringList arguments = app.arguments();
    // Index 0 is the program's name, so an option found is above 0 and a missing one is -1. With
    // no number after it, value gives an empty string, toInt gives 0 and the maximum makes it one
    // run.
    const qsizetype runs = arguments.indexOf(QStringLiteral("--runs"));
    if (runs > 0)
        Runs = std::max(1, arguments.value(runs + 1).toInt());
    const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
    // An empty part runs both benchmarks, also when --only is the last argument; a word other than
    // ftp or web runs neither.
    const QString part = only > 0 ? arguments.value(only + 1) : QString();
    QTemporaryDir work;
    if (part.isEmpty() || part == QLatin1String("ftp"))
        BenchFtp(work);
    if (part.isEmpty() || part == QLatin1String("web"))
        BenchWeb(work);
    return 0;
}
