// The client tests' companion server: zorvek-server --demo on a free loopback port with a data
// folder of its own, and the run's settings, data and temporary folders (XDG_CONFIG_HOME,
// XDG_DATA_HOME, TMPDIR) placed below a folder of the test's. Header-only: each test executable
// defines ZORVEK_SERVER_BIN.
#pragma once

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class TDemoServer {
public:
    ~TDemoServer() {
        fProcess.terminate();
        fProcess.waitForFinished(10000);
    }

    // Points the run's folders below home and starts the server; false (with the server's output in
    // Output) when it does not listen within 20 s.
    bool Start(const QTemporaryDir &home) {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const QString folder = home.filePath(QLatin1String(name));
            if (!QDir().mkpath(folder))
                return false;
            qputenv(name, folder.toLocal8Bit());
        }
        if (!home.isValid() || !fData.isValid())
            return false;
        fProcess.setStandardErrorFile(fData.filePath(QStringLiteral("server.log")));
        fProcess.start(QStringLiteral(ZORVEK_SERVER_BIN),
                       {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                        fData.path(), QStringLiteral("--demo")});
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        while (Address.isEmpty() && fProcess.waitForReadyRead(20000)) {
            Output += fProcess.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(Output));
            if (match.hasMatch())
                Address = QStringLiteral("http://127.0.0.1:") + match.captured(1);
        }
        return !Address.isEmpty();
    }

    // The server's store file.
    QString StorePath() const { return fData.filePath(QStringLiteral("zorvek.sqlite")); }

    QString Address;   // "http://127.0.0.1:port" once started
    QByteArray Output; // what the server printed while starting

private:
    QTemporaryDir fData;
    QProcess fProcess;
};
