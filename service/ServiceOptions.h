// The command line of zorvek-server.
#pragma once

#include "service/Commands.h"
#include "service/HttpFrontend.h"

#include <QString>
#include <QStringList>

namespace zorvek::service {

struct TServiceOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080; // 0: any free port
    QString dataDir;
    QString store; // --store URL: empty or sqlite:PATH (the file), postgresql://... (a database engine)
    bool demo = false;
    QString activateEmail; // administration: activate that account and exit
    QString signUpdateFile; // publishing: sign this update with signKeyFile and exit
    QString signKeyFile;    // PEM private key of the update's publisher
    QString smtpUrl;       // relay of the activation mails; empty: the administrator verifies e-mails
    QString mailFrom = QStringLiteral("zorvek@localhost");
    QString publicUrl; // base of the links in mails; empty: http://HOST:PORT of --listen
    TServiceConfig config;
    TFrontendLimits frontend; // deadlines, connection caps, allowed origins
    QString tlsCertificateFile; // with tlsKeyFile: HTTPS only (PEM certificate chain)
    QString tlsKeyFile;         // PEM private key of that certificate
    QString backupFile;         // administration: copy the SQLite store into this file and exit
    QStringList metricsPeers;   // addresses besides loopback that may read GET /metrics
    bool jsonLog = false;       // --log-format json: every log line a JSON object
};

// The options, or an error text (with the usage) in error.
TServiceOptions parseServiceOptions(const QStringList &arguments, QString &error);
QString serviceUsage();

} // namespace zorvek::service
