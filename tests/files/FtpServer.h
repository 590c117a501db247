// A real FTP server for tests: tests/files/ftpserver.py (pyftpdlib) started on a free loopback
// port with its own folder and one user; stopped with the object.
#pragma once

#include "files/QamFtp.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class TFtpServer {
public:
    // extra: more arguments of the script ("--full-after", "100").
    explicit TFtpServer(const QStringList &extra = {}) {
        fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fProcess.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(ZORVEK_FTP_SCRIPT), fRoot.path(), User, Password} + extra);
        if (fProcess.waitForStarted(10000) && fProcess.waitForReadyRead(15000))
            fPort = fProcess.readLine().trimmed().toInt();
    }
    ~TFtpServer() {
        fProcess.kill();
        fProcess.waitForFinished(5000);
    }
    int Port() const { return fPort; }
    QString Root() const { return fRoot.path(); }
    // Settings of a client of this server; dir: the attachments' folder below its root.
    TFtpSettings Settings(const QString &dir = QString(), const QString &password = Password) const {
        TFtpSettings settings;
        settings.OwnServer = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = fPort;
        settings.Login = User;
        settings.Password = password;
        settings.Dir = dir;
        settings.Passive = true;
        return settings;
    }

    static inline const QString User = QStringLiteral("anna");
    static inline const QString Password = QStringLiteral("tajne hasło");

private:
    QTemporaryDir fRoot;
    QProcess fProcess;
    int fPort = 0;
};
