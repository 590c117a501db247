// Processes are started with fork and exec rather than QProcess: the child drops to the postgres
// user and asks for a parent-death signal, and the cluster can be stopped from a static destructor
// after the application object is gone.
#include "PgCluster.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QString binary(const char *name) {
    return QStringLiteral("%1/%2").arg(QLatin1String(TPgCluster::BinDir), QLatin1String(name));
}

// The user the cluster runs as: postgres when this program is root (the server refuses root).
const passwd *clusterUser() {
    return ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
}

// Starts `args` (the binary first) as the cluster's user, output appended to `log`.
pid_t spawn(const QStringList &args, const QString &log) {
    std::vector<QByteArray> storage;
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray logPath = log.toLocal8Bit();
    const passwd *user = clusterUser();
    const uid_t uid = user ? user->pw_uid : ::getuid();
    const gid_t gid = user ? user->pw_gid : ::getgid();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls from here on.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT); // after setuid, which clears it; SIGQUIT stops at once
    if (::getppid() != parent)
        ::_exit(126);
    const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0)
        ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits up to `limit` for the child; its exit code, or -1 when it is still running or died.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

QString tail(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(2000)).trimmed()
                                          : QStringLiteral("(no log)");
}

// Removes the folders of clusters whose test program was killed (the server stops with it, its
// folder stays): no live postmaster in it and untouched for an hour, so a cluster another test
// program is setting up right now is left alone.
void sweepStaleFolders(const QString &base) {
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &folder :
         QDir(base).entryInfoList({QStringLiteral("zorvek-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile pidFile(folder.filePath() + QStringLiteral("/data/postmaster.pid"));
        const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readLine().trimmed().toLong()) : 0;
        const bool running = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
        if (!running && folder.lastModified().toUTC() < hourAgo)
            QDir(folder.filePath()).removeRecursively();
    }
}

// Stops the shared cluster when the program ends.
std::unique_ptr<TPgCluster> sharedCluster;

} // namespace

QString TPgCluster::unavailableReason() {
    for (const char *name : {"initdb", "postgres"}) {
        if (!QFileInfo(binary(name)).isExecutable())
            return QStringLiteral("PostgreSQL 15 is not installed here (%1 missing)").arg(binary(name));
    }
    if (::geteuid() == 0 && !clusterUser())
        return QStringLiteral("running as root and there is no user postgres to run PostgreSQL as");
    return {};
}

TPgCluster *TPgCluster::shared(QString *whyNot) {
    static QString failure;
    if (!sharedCluster && failure.isEmpty()) {
        failure = unavailableReason();
        if (failure.isEmpty()) {
            auto cluster = std::make_unique<TPgCluster>();
            // Nothing here must outlive a crash of the machine: no waiting for the disk.
            if (cluster->start({QStringLiteral("fsync=off"), QStringLiteral("full_page_writes=off"),
                                QStringLiteral("shared_buffers=32MB")},
                               &failure))
                sharedCluster = std::move(cluster);
        }
    }
    if (whyNot)
        *whyNot = failure;
    return sharedCluster.get();
}

TPgCluster::~TPgCluster() {
    stop();
}

bool TPgCluster::start(const QStringList &settings, QString *error) {
    if (const QString reason = unavailableReason(); !reason.isEmpty()) {
        *error = reason;
        return false;
    }
    // The tests' own temporary folder may be closed to other users: as root the cluster's folder
    // goes to /tmp, owned by postgres.
    const passwd *user = clusterUser();
    const QString base = user ? QStringLiteral("/tmp") : QDir::tempPath();
    sweepStaleFolders(base);
    QByteArray pattern = (base + QStringLiteral("/zorvek-pg-XXXXXX")).toLocal8Bit();
    if (!::mkdtemp(pattern.data()) || (user && ::chown(pattern.constData(), user->pw_uid, user->pw_gid) != 0)) {
        *error = QStringLiteral("cannot make a folder for PostgreSQL: %1").arg(qt_error_string(errno));
        return false;
    }
    fDir = QString::fromLocal8Bit(pattern);
    const QString data = fDir + QStringLiteral("/data");
    const QString initLog = fDir + QStringLiteral("/initdb.log");
    const pid_t init = spawn({binary("initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("zorvek"),
                              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                              QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                             initLog);
    if (init < 0 || waitFor(init, 120s) != 0) {
        *error = QStringLiteral("initdb failed: ") + tail(initLog);
        stop();
        return false;
    }
    const QString log = fDir + QStringLiteral("/server.log");
    // A free port can be taken by someone else before the server binds it: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fPort = freeLoopbackPort();
        QStringList args{binary("postgres"),       QStringLiteral("-D"), data,
                         QStringLiteral("-p"),     QString::number(fPort), QStringLiteral("-k"),
                         fDir,                     QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                         QStringLiteral("-c"),     QStringLiteral("max_connections=400")};
        for (const QString &setting : settings)
            args << QStringLiteral("-c") << setting;
        fServer = spawn(args, log);
        if (fServer < 0)
            break;
        const QByteArray ping = connectionString().toUtf8();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (PQping(ping.constData()) == PQPING_OK)
                return true;
            if (::waitpid(fServer, nullptr, WNOHANG) == fServer) {
                fServer = 0;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (fServer)
            break; // running but never ready
        if (!tail(log).contains(QLatin1String("Address already in use")))
            break;
    }
    *error = QStringLiteral("PostgreSQL did not start: ") + tail(log);
    stop();
    return false;
}

void TPgCluster::stop() {
    if (fServer > 0) {
        ::kill(fServer, SIGINT); // fast shutdown: ends the sessions, writes a checkpoint
        if (waitFor(fServer, 30s) < 0 && ::kill(fServer, SIGQUIT) == 0)
            waitFor(fServer, 10s);
        fServer = 0;
    }
    if (!fDir.isEmpty()) {
        QDir(fDir).removeRecursively();
        fDir.clear();
    }
}

QString TPgCluster::connectionString(const QString &database) const {
    return QStringLiteral("host=127.0.0.1 port=%1 user=zorvek dbname=%2 connect_timeout=10").arg(fPort).arg(database);
}

QString TPgCluster::createDatabase(QString *error) {
    const QString name = QStringLiteral("zorvek_%1").arg(++fDatabases);
    PGconn *connection = PQconnectdb(connectionString().toUtf8().constData());
    PGresult *result = PQstatus(connection) == CONNECTION_OK
                           ? PQexec(connection, QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData())
                           : nullptr;
    const bool created = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!created && error)
        *error = QStringLiteral("CREATE DATABASE failed: ") + QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    PQclear(result);
    PQfinish(connection);
    return created ? QStringLiteral("postgresql://zorvek@127.0.0.1:%1/%2").arg(fPort).arg(name) : QString();
}
