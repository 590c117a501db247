// Starts zorvek-server --demo for a benchmark: a free loopback port, the given data folder, its log
// discarded. Header-only; the benchmarks that start the server share it.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>

// The server's address ("http://127.0.0.1:port"), empty when it does not listen within 20 s.
inline QString startServer(QProcess &server, const QString &binary, const QString &dataDir) {
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(binary, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                          dataDir, QStringLiteral("--demo")});
    static const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)"));
    QByteArray output;
    while (server.waitForReadyRead(20000)) {
        output += server.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return QStringLiteral("http://") + match.captured(1);
    }
    return {};
}
