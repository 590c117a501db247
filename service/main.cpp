// zorvek-server: the companion API server of the Zorvek client. Opens (and migrates) the store
// in the data folder, optionally adds the demo data, then serves until SIGINT or SIGTERM.
#include "service/Accounts.h"
#include "service/Backup.h"
#include "service/Demo.h"
#include "service/Dispatcher.h"
#include "service/HttpFrontend.h"
#include "service/Logging.h"
#include "service/Mailer.h"
#include "service/Schema.h"
#include "service/ServiceOptions.h"
#include "service/Store.h"
#include "service/UpdateSigning.h"

#include <QDir>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace zorvek::service;

namespace {

// Activates the account and counts its e-mail verified: the administrator vouches for it.
int activateAccount(TStore &store, const QString &email) {
    TConnectionLease db = store.acquire();
    TTransaction transaction(store, *db, TTransaction::TKind::Write);
    const auto user = userIdByEmail(*db, email);
    if (user)
        confirmEmail(*db, *user, true, localEpochNow());
    const bool found = user.has_value();
    transaction.commit();
    std::fprintf(found ? stdout : stderr, found ? "activated %s\n" : "no account %s\n",
                 email.toUtf8().constData());
    return found ? 0 : 1;
}

// GET /health: 200 while the store answers a query, 503 otherwise, so that a load balancer takes
// an instance whose store is gone out of rotation.
TPage health(TStore &store) {
    TPage page;
    page.contentType = "text/plain; charset=utf-8";
    try {
        TConnectionLease db = store.acquire();
        TTransaction transaction(store, *db, TTransaction::TKind::Read);
        db->prepare("SELECT MAX(version) FROM schema_version").next();
        transaction.commit();
        page.status = 200;
        page.body = "ok\n";
    } catch (const std::exception &error) {
        qCWarning(lcService) << "health check failed:" << error.what();
        page.status = 503;
        page.body = "store unreachable\n";
    }
    return page;
}

// GET /metrics goes to loopback peers and those named by --metrics-from; to others the path does
// not exist. The figures name no user and no address, but they tell how busy the server is.
bool mayReadMetrics(const QString &peer, const QStringList &allowed) {
    return peer.startsWith(QLatin1String("127.")) || peer == QLatin1String("::1") ||
           peer.startsWith(QLatin1String("::ffff:127.")) || allowed.contains(peer);
}

int serve(TStore &store, const TServiceOptions &options) {
    TServiceConfig config = options.config;
    config.dataDir = options.dataDir;
    if (!options.smtpUrl.isEmpty())
        config.mailer = std::make_shared<TMailer>(options.smtpUrl, options.mailFrom);
    TDispatcher dispatcher(store, config);
    THttpFrontend frontend(
        [&](const TParams &params) { return dispatcher.handle(params); },
        [&](const QString &path, const TParams &query, const TParams *form) {
            if (!form && path == QLatin1String("/health"))
                return health(store);
            if (!form && path == QLatin1String("/metrics") && mayReadMetrics(query.peer(), options.metricsPeers))
                return TPage{200, "text/plain; version=0.0.4; charset=utf-8", frontend.metrics().render(), {}};
            if (!form && path.startsWith(QLatin1String("/download/")))
                return attachmentDownload(options.dataDir, path);
            return dispatcher.page(path, query, form);
        },
        [&](int code, const QString &message) { return dispatcher.refusal(code, message); },
        options.frontend);
    const bool secure = !options.tlsCertificateFile.isEmpty();
    if (secure) {
        if (const QString failure = frontend.enableTls(options.tlsCertificateFile, options.tlsKeyFile);
            !failure.isEmpty()) {
            qCCritical(lcService).noquote() << failure;
            return 1;
        }
    }
    const int port = frontend.bind(options.host, options.port);
    if (port < 0) {
        qCCritical(lcService).noquote() << "cannot listen on" << options.host << options.port;
        return 1;
    }
    if (config.mailer)
        config.mailer->setPublicUrl(options.publicUrl.isEmpty()
                                        ? QStringLiteral("%1://%2:%3")
                                              .arg(QLatin1String(secure ? "https" : "http"), options.host)
                                              .arg(port)
                                        : options.publicUrl);
    // SIGINT and SIGTERM are blocked in every thread and taken by this one, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        qCInfo(lcService) << "stopping on signal" << signal;
        frontend.stop();
    });
    std::printf("listening on %s:%d\n", options.host.toUtf8().constData(), port);
    std::fflush(stdout);
    const bool served = frontend.run();
    pthread_kill(signalWaiter.native_handle(), SIGTERM); // wakes the waiter when run() ended by itself
    signalWaiter.join();
    qCInfo(lcService) << "stopped";
    return served ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    setLogFormat(TLogFormat::Text);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.contains(QLatin1String("--help"))) {
        std::fputs(serviceUsage().toUtf8().constData(), stdout);
        return 0;
    }
    QString error;
    const TServiceOptions options = parseServiceOptions(arguments, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "zorvek-server: %s\n%s", error.toUtf8().constData(),
                     serviceUsage().toUtf8().constData());
        return 2;
    }
    if (options.jsonLog)
        setLogFormat(TLogFormat::Json);
    if (!options.signUpdateFile.isEmpty()) {
        const QString failure = signUpdate(options.signUpdateFile, options.signKeyFile);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "zorvek-server: %s\n", failure.toUtf8().constData());
            return 1;
        }
        std::printf("signed %s.sig\n", options.signUpdateFile.toUtf8().constData());
        return 0;
    }

    // Before any thread starts: the stop signals go to the waiter only (one that arrives during
    // start-up waits, blocked, until the waiter takes it); a peer that closed its connection must
    // not kill the process through SIGPIPE, nor a write past the file-size limit through SIGXFSZ
    // (that write fails with EFBIG and the request gets an error answer).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The store holds password hashes and FTP passwords: every file and folder the server makes
    // is its user's alone.
    ::umask(S_IRWXG | S_IRWXO);
    // Memory freed by one request is kept for the next instead of going back to the system: the
    // workers' heaps were trimmed and large blocks unmapped hundreds of times a second, and every
    // such return stalls all the server's threads to flush their address translations.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Room for the connection cap beside the store's files.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    if (!options.backupFile.isEmpty()) {
        if (isPostgresUrl(options.store)) {
            std::fputs("zorvek-server: --backup copies the SQLite store; back up PostgreSQL with pg_dump\n", stderr);
            return 2;
        }
        const QString storePath = options.store.isEmpty()
                                      ? QDir(options.dataDir).filePath(QStringLiteral("zorvek.sqlite"))
                                      : options.store.mid(7);
        if (const QString failure = backupStore(storePath, options.backupFile); !failure.isEmpty()) {
            std::fprintf(stderr, "zorvek-server: %s\n", failure.toUtf8().constData());
            return 1;
        }
        std::printf("backed up %s to %s\n", storePath.toUtf8().constData(), options.backupFile.toUtf8().constData());
        return 0;
    }

    try {
        if (!QDir().mkpath(options.dataDir)) {
            qCCritical(lcService).noquote() << "cannot create the data folder" << options.dataDir;
            return 1;
        }
        TStore store(options.store.isEmpty() ? QDir(options.dataDir).filePath(QStringLiteral("zorvek.sqlite"))
                                             : options.store);
        {
            TConnectionLease db = store.acquire();
            migrateSchema(*db);
        }
        if (!options.activateEmail.isEmpty())
            return activateAccount(store, options.activateEmail);
        if (options.demo && createDemoData(store))
            qCInfo(lcService) << "demo accounts demo@zorvek.local and anna.nowak@zorvek.local created";
        if (options.demo && addDemoRadioStations(store))
            qCInfo(lcService) << "demo radio stations created";
        return serve(store, options);
    } catch (const std::exception &e) {
        qCCritical(lcService) << "zorvek-server:" << e.what();
        return 1;
    }
}
