// zorvek-server serving HTTPS: the client's own server link reaches it through an https ApiAddress
// when the certificate is trusted (here explicitly, the test's own authority added to the default
// TLS configuration), and refuses it otherwise; peers that do not speak TLS are closed within the
// request deadline, each failed handshake with a log line; a stop ends open TLS connections.
#include "ServiceClient.h"
#include "TestServerLink.h"

#include "util/QamGlobals.h"
#include "util/QamSettings.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>

namespace {

// A self-signed certificate and its key (EC P-256) for the given subjectAltName; false on failure.
bool makeCertificate(const QString &folder, const QString &name, const QString &subjectAltName) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=zorvek test ") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltName, QStringLiteral("-keyout"),
                   folder + QLatin1Char('/') + name + QStringLiteral(".key"), QStringLiteral("-out"),
                   folder + QLatin1Char('/') + name + QStringLiteral(".pem")});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

QStringList tlsOptions(const QString &folder, const QString &name) {
    return {QStringLiteral("--tls-cert"), folder + QLatin1Char('/') + name + QStringLiteral(".pem"),
            QStringLiteral("--tls-key"), folder + QLatin1Char('/') + name + QStringLiteral(".key")};
}

QString httpsAddress(const TServerProcess &server) {
    return QStringLiteral("https://127.0.0.1:%1").arg(server.port());
}

int failedHandshakes(TServerProcess &server) {
    return int(server.errorOutput().count(QLatin1String("event=tls-handshake-failed")));
}

} // namespace

class TstTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clientLinkOverHttps();
    void refusedCertificates_data();
    void refusedCertificates();
    void peersWithoutTls_data();
    void peersWithoutTls();
    void stopEndsOpenTlsConnections();

private:
    QTemporaryDir fDir;
    TServerProcess fTrusted;   // the certificate the test trusts, for 127.0.0.1
    TServerProcess fUntrusted; // a certificate of nobody the test trusts
    TServerProcess fOtherName; // trusted, but for another host name
};

void TstTls::initTestCase() {
    QVERIFY(fDir.isValid());
    qputenv("XDG_CONFIG_HOME", fDir.filePath(QStringLiteral("config")).toUtf8());
    QVERIFY(QDir(fDir.path()).mkpath(QStringLiteral("client")));
    _VERSION = QStringLiteral("1.2.0.11");
    _PATHDB = fDir.filePath(QStringLiteral("client")) + QLatin1Char('/');
    const QString folder = fDir.path();
    QVERIFY(makeCertificate(folder, QStringLiteral("trusted"), QStringLiteral("IP:127.0.0.1")));
    QVERIFY(makeCertificate(folder, QStringLiteral("untrusted"), QStringLiteral("IP:127.0.0.1")));
    QVERIFY(makeCertificate(folder, QStringLiteral("othername"), QStringLiteral("DNS:other.example")));

    // What the test trusts besides the system's authorities; the client's link uses this default.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    for (const QString &name : {QStringLiteral("trusted"), QStringLiteral("othername")})
        trust.addCaCertificates(QSslCertificate::fromPath(folder + QLatin1Char('/') + name + QStringLiteral(".pem")));
    QSslConfiguration::setDefaultConfiguration(trust);

    QVERIFY2(fTrusted.start(QStringList{QStringLiteral("--demo"), QStringLiteral("--request-timeout"),
                                        QStringLiteral("1")} +
                            tlsOptions(folder, QStringLiteral("trusted"))),
             qPrintable(fTrusted.errorOutput()));
    QVERIFY(fUntrusted.start(tlsOptions(folder, QStringLiteral("untrusted"))));
    QVERIFY(fOtherName.start(tlsOptions(folder, QStringLiteral("othername"))));
}

void TstTls::clientLinkOverHttps() {
    TQamSettings settings(fDir.filePath(QStringLiteral("Zorvek.conf")));
    settings.SetToConfigString(QStringLiteral("ApiAddress"), httpsAddress(fTrusted));
    TTestServerLink link(settings);
    QStringList params{QStringLiteral("email=demo@zorvek.local"), QStringLiteral("password=demo")};
    QString userId;
    QCOMPARE(link.Client.SendCommand(nullptr, QStringLiteral("login"), &params, userId), 10);
    QVERIFY(!userId.isEmpty());
    // A command with the session's credentials, on a new connection as every command.
    link.Host.Email = QStringLiteral("demo@zorvek.local");
    link.Host.Password = QStringLiteral("demo");
    QString value;
    QCOMPARE(link.Client.SendCommand(nullptr, QStringLiteral("getprofile"), nullptr, value), 10);
}

void TstTls::refusedCertificates_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("signed by nobody trusted") << 0;
    QTest::newRow("for another host name") << 1;
}

void TstTls::refusedCertificates() {
    QFETCH(int, which);
    TServerProcess &server = which == 0 ? fUntrusted : fOtherName;
    const int failedBefore = failedHandshakes(server);
    TQamSettings settings(fDir.filePath(QStringLiteral("Zorvek.conf")));
    settings.SetToConfigString(QStringLiteral("ApiAddress"), httpsAddress(server));
    TTestServerLink link(settings);
    QStringList params{QStringLiteral("email=demo@zorvek.local"), QStringLiteral("password=demo")};
    QString userId;
    QCOMPARE(link.Client.SendCommand(nullptr, QStringLiteral("login"), &params, userId), -900);
    // The client gave up in the handshake: the password never went out.
    QTRY_COMPARE_WITH_TIMEOUT(failedHandshakes(server), failedBefore + 1, 5000);
    QVERIFY(!server.errorOutput().contains(QLatin1String("cmd=")));
}

void TstTls::peersWithoutTls_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent peer") << QByteArray() << QStringLiteral("reason=timeout");
    QTest::newRow("plain HTTP") << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                << QStringLiteral("reason=\"http request\"");
}

void TstTls::peersWithoutTls() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, reason);
    const int failedBefore = failedHandshakes(fTrusted);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(fTrusted.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(sent);
    // Closed within the request deadline (1 s here), never answered in plain HTTP.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(4000));
    QVERIFY(!socket.readAll().startsWith("HTTP/"));
    QTRY_COMPARE_WITH_TIMEOUT(failedHandshakes(fTrusted), failedBefore + 1, 2000);
    QVERIFY(fTrusted.errorOutput().contains(reason));
}

void TstTls::stopEndsOpenTlsConnections() {
    TServerProcess server;
    QVERIFY(server.start(tlsOptions(fDir.path(), QStringLiteral("trusted"))));
    // One connection idle after the handshake, one kept alive after an answer.
    QSslSocket idle;
    QSslSocket kept;
    for (QSslSocket *socket : {&idle, &kept}) {
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(server.port()));
        QVERIFY2(socket->waitForEncrypted(5000), qPrintable(socket->errorString()));
    }
    kept.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(kept.waitForReadyRead(5000));
    QVERIFY(kept.readAll().startsWith("HTTP/1.1 200"));

    QElapsedTimer clock;
    clock.start();
    int exitCode = -1;
    QVERIFY(server.stop(&exitCode));
    QCOMPARE(exitCode, 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    for (QSslSocket *socket : {&idle, &kept})
        QVERIFY(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(2000));
}

QTEST_GUILESS_MAIN(TstTls)
#include "tst_tls.moc"
