// The benchmarks of a large account's synchronisation start the same way: the account's size, the
// run count and the server binary from the command line, then zorvek-server --demo in a temporary
// folder with the account seeded into its store. Header-only, beside BenchServer.h.
#pragma once

#include "bench/BenchServer.h"
#include "tests/server/LargeAccount.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

struct TLargeAccountServer {
    static inline const QString Email = QStringLiteral("demo@zorvek.local");
    static inline const QString Password = QStringLiteral("demo");

    TLargeAccountSize size;
    int runs = 3;
    QString binary;
    QTemporaryDir dir;
    QProcess server;
    QString address; // "http://127.0.0.1:port"
    int port = 0;
    QString store; // the server's SQLite file

    // Reads --contacts, --projects, --tasks, --notes, --messages, --runs and --server from
    // "--option value" pairs; other pairs go to other.
    TLargeAccountServer(const QStringList &args, const QString &defaultBinary,
                        const std::function<void(const QString &, const QString &)> &other = {})
        : binary(defaultBinary) {
        for (int i = 1; i + 1 < args.size(); i += 2) {
            const QString &option = args[i];
            const int number = args[i + 1].toInt();
            if (option == QLatin1String("--contacts"))
                size.contacts = number;
            else if (option == QLatin1String("--projects"))
                size.projects = std::max(1, number);
            else if (option == QLatin1String("--tasks"))
                size.tasks = number;
            else if (option == QLatin1String("--notes"))
                size.notes = number;
            else if (option == QLatin1String("--messages"))
                size.messages = number;
            else if (option == QLatin1String("--runs"))
                runs = std::max(1, number);
            else if (option == QLatin1String("--server"))
                binary = args[i + 1];
            else if (other)
                other(option, args[i + 1]);
        }
    }

    // Starts the server and seeds the account, then prints the account's size and how the runs are
    // summed up (runsText: "best of", "runs, ranges" ...). False, with the reason on stderr, when
    // either fails.
    bool Start(const char *program, const char *runsText) {
        QDir(dir.path()).mkpath(QStringLiteral("server"));
        address = startServer(server, binary, dir.filePath(QStringLiteral("server")));
        if (address.isEmpty()) {
            std::fprintf(stderr, "%s: the server did not start\n", program);
            return false;
        }
        port = address.section(u':', -1).toInt();
        store = dir.filePath(QStringLiteral("server/zorvek.sqlite"));
        const QString seeded = seedLargeAccount(store, Email, size);
        if (!seeded.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", program, qPrintable(seeded));
            return false;
        }
        std::printf("account: %d contacts, %d projects, %d tasks, %d notes, %d messages; %s %d runs\n",
                    size.contacts, size.projects, size.tasks, size.notes, size.messages, runsText, runs);
        return true;
    }

    void Stop() {
        server.terminate();
        server.waitForFinished(20000);
    }
};
