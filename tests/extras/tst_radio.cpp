// The radio against a small HTTP peer on loopback: a WAV stream, a playlist pointing at it, a page
// that is no audio, a port where nobody listens. Whether an audio device exists or not, Qt Multimedia
// plays into its fallback output here, so the player's state and advancing position are what is
// checked. The main window's station menu is covered with the real server's demo stations in
// tst_extraswindow.
#include "extras/QamRadio.h"

#include <QMediaPlayer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace {

// A WAV file of a tone: 16-bit mono PCM.
QByteArray ToneWav(int seconds) {
    constexpr int rate = 22050;
    QByteArray pcm;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto sample = qint16(6000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        pcm.append(bytes, 2);
    }
    QByteArray header("RIFF....WAVEfmt ");
    const auto le32 = [&header](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    const auto le16 = [&header](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    le32(16);
    le16(1);
    le16(1);
    le32(rate);
    le32(rate * 2);
    le16(2);
    le16(16);
    header.append("data");
    le32(quint32(pcm.size()));
    qToLittleEndian(quint32(header.size() - 8 + pcm.size()), header.data() + 4);
    return header + pcm;
}

// Answers GET requests from a table of paths; any other path gets 404.
class THttpPeer : public QObject {
public:
    struct TFile {
        QByteArray Type, Body;
    };
    QHash<QString, TFile> Files;
    QStringList Requested; // paths in the order asked

    THttpPeer() : fServer(this) {
        fServer.listen(QHostAddress::LocalHost);
        connect(&fServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = fServer.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        });
    }
    QString Url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(fServer.serverPort()).arg(path);
    }

private:
    void Answer(QTcpSocket *socket) {
        QByteArray &request = fPending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        fPending.remove(socket);
        Requested.append(path);
        const auto found = Files.constFind(path);
        const QByteArray status = found == Files.cend() ? "404 Not Found" : "200 OK";
        const TFile file = found == Files.cend() ? TFile{"text/plain", "brak"} : *found;
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + file.Type +
                      "\r\nContent-Length: " + QByteArray::number(file.Body.size()) +
                      "\r\nConnection: close\r\n\r\n" + file.Body);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer fServer;
    QHash<QTcpSocket *, QByteArray> fPending;
};

} // namespace

class TestRadio : public QObject {
    Q_OBJECT

    THttpPeer fPeer;

private slots:
    void initTestCase() {
        fPeer.Files[QStringLiteral("/ton.wav")] = {"audio/wav", ToneWav(20)};
        fPeer.Files[QStringLiteral("/strona.html")] = {"text/html; charset=utf-8",
                                                      "<html><body>To nie jest radio.</body></html>"};
        // Titles and counts around the stream address; a relative address is not a stream.
        fPeer.Files[QStringLiteral("/lista.pls")] = {
            "audio/x-scpls", "[playlist]\nNumberOfEntries=3\nTitle1=Radio bez adresu\nFile1=/ton.wav\n"
                             "File2=" + fPeer.Url(QStringLiteral("/brak.wav")).toUtf8() +
                                 "\nFile3=" + fPeer.Url(QStringLiteral("/ton.wav")).toUtf8() + "\nVersion=2\n"};
    }

    void playlistStreams() {
        QCOMPARE(TQamRadio::PlaylistStreams(QStringLiteral("[playlist]\r\nFile1=http://a/x.mp3\r\nTitle1=Radio\r\n"
                                                           "File2 = https://b/y?q=1=2\r\nLength1=-1\r\nhttp://c/z\r\n")),
                 QStringList({QStringLiteral("http://a/x.mp3"), QStringLiteral("https://b/y?q=1=2")}));
    }

    void plays_data() {
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QString>("played"); // the stream that plays, empty for none
        const QString tone = fPeer.Url(QStringLiteral("/ton.wav"));
        QTest::newRow("stream") << tone << tone;
        QTest::newRow("relative to the base") << QStringLiteral("/ton.wav") << tone;
        QTest::newRow("playlist: dead entry skipped") << fPeer.Url(QStringLiteral("/lista.pls")) << tone;
        QTest::newRow("dead address, then a stream")
            << QStringLiteral("http://127.0.0.1:1/radio.mp3;") + tone << tone;
        QTest::newRow("missing playlist, then a stream")
            << fPeer.Url(QStringLiteral("/brak.pls")) + u';' + tone << tone;
        QTest::newRow("nobody listens") << QStringLiteral("http://127.0.0.1:1/radio.mp3") << QString();
        QTest::newRow("not audio") << fPeer.Url(QStringLiteral("/strona.html")) << QString();
        QTest::newRow("missing file") << fPeer.Url(QStringLiteral("/brak.wav")) << QString();
        QTest::newRow("empty station") << QString() << QString();
    }

    void plays() {
        QFETCH(QString, urls);
        QFETCH(QString, played);
        TQamRadio radio(nullptr);
        radio.SetBaseUrl(QUrl(fPeer.Url(QStringLiteral("/"))));
        radio.SetTimeout(10000);
        const TQamRadio::TResult result = radio.Play(urls);
        if (played.isEmpty()) {
            QCOMPARE(result, TQamRadio::TResult::Failed);
            QVERIFY(!radio.IsPlaying());
            return;
        }
        QCOMPARE(result, TQamRadio::TResult::Playing);
        QCOMPARE(radio.Player().source().toString(), played);
        const qint64 start = radio.Player().position();
        QTRY_VERIFY_WITH_TIMEOUT(radio.Player().position() > start + 300, 10000);
        radio.Stop();
        QVERIFY(!radio.IsPlaying());
    }

    // A second station stops the first; a Stop during the wait cancels it; a Stop with nothing
    // playing does nothing.
    void stopAndSwitch() {
        TQamRadio radio(nullptr);
        radio.Stop();
        QVERIFY(!radio.IsPlaying());
        QCOMPARE(radio.Play(fPeer.Url(QStringLiteral("/ton.wav"))), TQamRadio::TResult::Playing);
        QCOMPARE(radio.Play(QStringLiteral("http://127.0.0.1:1/radio.mp3")), TQamRadio::TResult::Failed);
        QVERIFY(!radio.IsPlaying());

        QTimer::singleShot(0, &radio, [&radio] { radio.Stop(); });
        QCOMPARE(radio.Play(fPeer.Url(QStringLiteral("/ton.wav"))), TQamRadio::TResult::Cancelled);
        QVERIFY(!radio.IsPlaying());
    }
};

QTEST_MAIN(TestRadio)
#include "tst_radio.moc"
