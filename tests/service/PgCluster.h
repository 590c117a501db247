// A throw-away PostgreSQL 15 for the tests and benchmarks of zorvek-server: initdb and the server
// from Debian's packages in a temporary folder, listening only on 127.0.0.1 on a free port (its
// unix socket in that folder), trust authentication, a fresh database per server store. As root
// the binaries run as the unprivileged user postgres. Stopped and removed with the object; if the
// test program dies first, the kernel stops the server with it (parent-death signal) and a later
// start removes the folder it left.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

class TPgCluster {
public:
    static constexpr const char *BinDir = "/usr/lib/postgresql/15/bin";

    // The cluster of this program, started at first use (one per test program). Null with the
    // reason in whyNot when it cannot start.
    static TPgCluster *shared(QString *whyNot);
    // Empty when PostgreSQL can run here, otherwise why not (binaries missing, no user to run as).
    static QString unavailableReason();

    TPgCluster() = default;
    ~TPgCluster();
    TPgCluster(const TPgCluster &) = delete;
    TPgCluster &operator=(const TPgCluster &) = delete;

    // Initialises and starts the cluster; `settings` are extra `name=value` server settings.
    bool start(const QStringList &settings, QString *error);
    void stop();
    // A new empty database: its URL for `zorvek-server --store`, empty (and error) on failure.
    QString createDatabase(QString *error);
    // libpq connection string of a database of this cluster (for direct SQL from the tests).
    QString connectionString(const QString &database = QStringLiteral("postgres")) const;
    int port() const { return fPort; }

private:
    QString fDir;  // the cluster's temporary folder: data/, the socket, the log
    pid_t fServer = 0;
    int fPort = 0;
    int fDatabases = 0;
};
