// The update download against real peers on loopback: a signed installer fetched by HTTP (a small
// file server of the test's own) and by anonymous FTP (pyftpdlib), a tampered or unsigned one
// refused and deleted, a download stopped half-way, and the whole road from a login that the
// server (zorvek-server --min-version --update-url) refuses with -311 to the next start's offer.
#include "../app/ScriptedPrompt.h"
#include "app/StartUp.h"
#include "app/mGlowny.h"
#include "extras/mAutoPobieranie.h"
#include "util/QamGlobals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// The same name is used for the served file, for the file expected in the update folder and, with
// ".sig" added, for its signature.
const QString Installer = QStringLiteral("SetupZorvek.deb");

// Serves the files of a folder by HTTP/1.0 from a thread of its own (the download blocks the test's
// thread). "/slow/NAME" sends the headers and the first 64 KiB of NAME, then nothing more.
class TFileServer {
public:
    // The server is created without a parent because an object with a parent cannot move to
    // another thread. Everything it does afterwards runs in fThread, so requests are answered
    // while the test's thread is busy in a download.
    explicit TFileServer(QString folder) : fFolder(std::move(folder)) {
        fServer = new QTcpServer;
        fServer->moveToThread(&fThread);
        // Naming fServer as the context makes the lambda run in fThread, so the sockets taken in
        // Accept() belong to that thread too.
        QObject::connect(fServer, &QTcpServer::newConnection, fServer, [this] { Accept(); });
        fThread.start();
        // Port 0 lets the system pick a free port. The blocking call waits until listen() has
        // returned, so Url() can read the real port as soon as the constructor is done. It needs
        // the thread's event loop, hence the start before it.
        QMetaObject::invokeMethod(
            fServer, [this] { fServer->listen(QHostAddress::LocalHost, 0); }, Qt::BlockingQueuedConnection);
    }
    ~TFileServer() {
        // The server and the sockets it owns must be deleted in the thread they live in, and
        // before quit() ends the event loop that runs this call.
        QMetaObject::invokeMethod(fServer, [this] { delete fServer; }, Qt::BlockingQueuedConnection);
        fThread.quit();
        // Destroying a QThread that is still running aborts the program.
        fThread.wait();
    }
    // The path comes without a leading slash, for example "slow/SetupZorvek.deb". The port no
    // longer changes after the constructor, so reading it from the test's thread works.
    QString Url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(fServer->serverPort()).arg(path);
    }

private:
    void Accept() {
        while (QTcpSocket *socket = fServer->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // readyRead can come again after the answer has been sent. The property marks the
                // request as answered, so the file goes out once per connection.
                if (!socket->property("request").isNull())
                    return;
                // peek() leaves the bytes in the socket, so a request that arrives in pieces is
                // seen from its start at the next readyRead. Headers must end within these 8192
                // bytes to be answered.
                const QByteArray head = socket->peek(8192);
                if (!head.contains("\r\n\r\n"))
                    return;
                socket->setProperty("request", head);
                // "GET /slow/SetupZorvek.deb HTTP/1.0" splits at the spaces; the second part
                // without its slash is "slow/SetupZorvek.deb". A malformed line without a second
                // part gives an empty path.
                QString path = QString::fromLatin1(head.split(' ').value(1)).mid(1);
                const bool slow = path.startsWith(QLatin1String("slow/"));
                if (slow)
                    path = path.mid(5);
                QFile file(fFolder + u'/' + path);
                if (!file.open(QIODevice::ReadOnly)) {
                    socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                const QByteArray body = file.readAll();
                // Content-Length gives the full size for a slow request as well, so the client
                // goes on waiting for bytes that are not sent.
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n");
                socket->write(slow ? body.left(65536) : body);
                // disconnectFromHost() closes after the pending bytes are written. A slow
                // connection stays open, otherwise the client would see an early end instead of a
                // stall.
                if (!slow)
                    socket->disconnectFromHost();
            });
        }
    }

    QString fFolder;
    QThread fThread;
    QTcpServer *fServer; // lives in fThread
};

// Port 0 makes the system choose; the probe's destructor releases the port on return, so that the
// FTP server can bind it.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A refused connection fails at once and costs the 100 ms pause, about 10 seconds over the 100
// attempts; if every attempt uses its 200 ms as well, the limit is about 30 seconds.
bool WaitForPort(quint16 port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A short write counts as a failure too. The folder must already exist.
bool WriteFile(const QString &name, const QByteArray &data) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The private key is written without encryption, since no cipher is given. The key stays the
// caller's.
QByteArray Pem(EVP_PKEY *key, bool isPrivate) {
    BIO *bio = BIO_new(BIO_s_mem());
    if (isPrivate)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    else
        PEM_write_bio_PUBKEY(bio, key);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory, so the bytes are copied before BIO_free().
    QByteArray pem(data, length);
    BIO_free(bio);
    return pem;
}

// Searches the children at any depth by object name and type. It gives null when nothing matches,
// and the callers use the result unchecked, so a renamed widget crashes the test.
template <class T>
T *Child(QWidget &window, const char *name) {
    return window.findChild<T *>(QLatin1String(name));
}

} // namespace

// The servers, the key and the served files are made once and shared by the tests, which must
// leave them unchanged. The update folder, the prompt and the restart count are reset by init()
// before each test and each data row.
class TestAutoPobieranie : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fRoot;
    QString fServed;    // what the HTTP and FTP servers serve
    QString fPublicKey; // the publisher's, as the settings hold it
    std::unique_ptr<TFileServer> fHttp;
    QProcess fFtp;
    quint16 fFtpPort = 0;
    std::unique_ptr<TQamSettings> fSettings;
    // Shared by the windows, the start-ups and the download dialog's messages, so one object shows
    // what the user would have been told or asked.
    TScriptedPrompt fPrompt;
    // Counts the requested restarts; nothing is really restarted.
    int fRestarts = 0;

    QString Path(const QString &relative) const { return fRoot.filePath(relative); }
    // An empty path still leaves the slash after the port, which download() cuts off for its row
    // without a file.
    QString FtpUrl(const QString &path) const { return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(fFtpPort).arg(path); }
    // _PATHDB is set by a start-up, so this is valid after init() has run. Sorting by name puts
    // the installer before its ".sig", the order the tests compare with.
    QStringList UpdateFiles() const {
        return QDir(_PATHDB + QStringLiteral("update")).entryList(QDir::Files, QDir::Name);
    }

    // Signs a served file with the server's own tool, as a deployment publishes an update.
    void Sign(const QString &file) {
        // The tool reads key.pem, which must be written first, and leaves the signature beside the
        // file under the added suffix ".sig".
        QProcess tool;
        tool.start(QStringLiteral(ZORVEK_SERVER_BIN),
                   {QStringLiteral("--sign-update"), file, QStringLiteral("--key"), Path(QStringLiteral("key.pem"))});
        QVERIFY(tool.waitForFinished(20000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }

    // The window is cut off from the outside: links open nothing, the periodic timer is stopped so
    // it cannot interfere, and a restart is counted instead of done.
    std::unique_ptr<TfGlowny> NewWindow() {
        TGlownyOptions options;
        options.UrlOpener = [](const QUrl &) {};
        options.PasswordKeyFile = Path(QStringLiteral("passwordkey"));
        auto window = std::make_unique<TfGlowny>(fPrompt, *fSettings, options);
        window->SystemTimer->stop();
        window->UpdateRestarter = [this] { ++fRestarts; };
        return window;
    }

    // A start-up with the launcher recording what it is asked to start; answers Run's result.
    TStartUp::TResult StartUp(QStringList *launched) {
        // The launcher notes the file and drops the arguments, so no package installer runs. The
        // list must outlive Run().
        TStartUp startUp(fPrompt, *fSettings,
                         [launched](const QString &file, const QStringList &) { launched->append(file); },
                         TStartUpFolders{Path(QStringLiteral("program")), Path(QStringLiteral("run"))});
        return startUp.Run({QStringLiteral("zorvek")});
    }

private slots:
    void initTestCase() {
        QVERIFY(fRoot.isValid());
        for (const char *folder : {"config", "data", "tmp", "program", "run", "served/tampered", "served/unsigned"})
            QVERIFY(QDir(fRoot.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(Path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The standard folders are pointed into fRoot before the settings and the first start-up
        // exist, so the user's own files are not touched.
        qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", Path(QStringLiteral("data")).toUtf8());
        qputenv("TMPDIR", Path(QStringLiteral("tmp")).toUtf8());
        fSettings = std::make_unique<TQamSettings>(Path(QStringLiteral("Zorvek.conf")));

        using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
        // A new key pair is made for each run. The PEM copies taken below outlast the key, which
        // is freed at the end of this method.
        TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
        QVERIFY(WriteFile(Path(QStringLiteral("key.pem")), Pem(key.get(), true)));
        fPublicKey = QString::fromLatin1(Pem(key.get(), false));

        // An installer of a few hundred KiB, signed; a tampered copy under the genuine signature; an
        // unsigned one.
        fServed = Path(QStringLiteral("served"));
        // The 40000 numbers, one per line, come to 385964 bytes. That is well over the 65536 that
        // a slow request sends, so such a download cannot complete.
        QByteArray package;
        for (int i = 0; i < 40000; ++i)
            package += QByteArray::number(i * 7919) + '\n';
        QVERIFY(WriteFile(fServed + u'/' + Installer, package));
        Sign(fServed + u'/' + Installer);
        QByteArray tampered = package;
        // The text holds digits and line ends, so an 'X' is sure to differ. The size stays the
        // same, which leaves the signature to reveal the change.
        tampered[1000] = 'X';
        QVERIFY(WriteFile(fServed + QStringLiteral("/tampered/") + Installer, tampered));
        QVERIFY(QFile::copy(fServed + u'/' + Installer + QStringLiteral(".sig"),
                            fServed + QStringLiteral("/tampered/") + Installer + QStringLiteral(".sig")));
        QVERIFY(WriteFile(fServed + QStringLiteral("/unsigned/") + Installer, package));

        fHttp = std::make_unique<TFileServer>(fServed);
        fFtpPort = FreePort();
        fFtp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server's standard output is thrown away, while its errors appear among the test's
        // own.
        fFtp.setStandardOutputFile(QProcess::nullDevice());
        fFtp.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("-p"), QString::number(fFtpPort), QStringLiteral("-d"), fServed});
        // start() returns before Python has opened the port; without the wait the first FTP row
        // could be refused.
        QVERIFY(WaitForPort(fFtpPort));
    }

    void cleanupTestCase() {
        // Waiting for the end keeps the process from still using the served folder when fRoot is
        // removed.
        fFtp.terminate();
        fFtp.waitForFinished(5000);
    }

    // The order matters: the start-up sets _PATHDB, so the files of an earlier row can be removed
    // only after it. The prompt is replaced last, so whatever that start-up asked or showed does
    // not count in the test.
    void init() {
        fSettings->SetToConfigString(QStringLiteral("InstallerPublicKey"), fPublicKey);
        QStringList launched;
        QCOMPARE(StartUp(&launched), TStartUp::ShowMainWindow); // sets _PATHDB, makes "update"
        QDir update(_PATHDB + QStringLiteral("update"));
        for (const QString &file : update.entryList(QDir::Files))
            QVERIFY(update.remove(file));
        fPrompt = TScriptedPrompt();
        fRestarts = 0;
    }

    // The first column is a scheme and a path relative to the served folder, not yet an address;
    // download() adds host and port. The second tells whether the update must end up in place.
    void download_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("installed");

        QTest::newRow("HTTP") << "http:" + Installer << true;
        QTest::newRow("FTP") << "ftp:" + Installer << true;
        QTest::newRow("HTTP, tampered") << "http:tampered/" + Installer << false;
        QTest::newRow("FTP, tampered") << "ftp:tampered/" + Installer << false;
        QTest::newRow("HTTP, no signature") << "http:unsigned/" + Installer << false;
        QTest::newRow("HTTP, no file") << "http:missing/" + Installer << false;
        QTest::newRow("FTP, no file after the host") << "ftp:" << false;
    }
    void download() {
        QFETCH(QString, url);
        QFETCH(bool, installed);
        // Takes what follows the first colon: "http:tampered/SetupZorvek.deb" gives
        // "tampered/SetupZorvek.deb", and "ftp:" gives an empty path.
        const QString path = url.section(u':', 1);
        const QString address = url.startsWith(QLatin1String("ftp:"))
                                    ? (path.isEmpty() ? FtpUrl(QString()).chopped(1) : FtpUrl(path))
                                    : fHttp->Url(path);

        TAutoPobieranieOptions options;
        options.URL = address;
        options.UpdateFolder = _PATHDB + QStringLiteral("update");
        options.FtpPassword = QStringLiteral("anonymous@");
        options.PublicKey = fPublicKey.toUtf8();
        // Messages go to the scripted prompt, where they can be counted and no message box waits
        // for a click.
        options.ShowMessage = [this](const QString &body, const QString &title) {
            fPrompt.ShowHtmlMessage(body, title);
        };
        options.Restart = [this] { ++fRestarts; };
        TfAutoPobieranie window(options, nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Pobieranie aktualizacji..."));
        // exec() returns when the dialog closes itself, with 1 for an installed update and 0 for a
        // failure.
        const int tag = window.exec();

        QCOMPARE(tag, installed ? 1 : 0);
        QCOMPARE(fRestarts, installed ? 1 : 0);
        // Nothing that failed stays behind, not even in part.
        QCOMPARE(UpdateFiles(), (installed ? QStringList{Installer, Installer + QStringLiteral(".sig")} : QStringList{}));
        if (installed) {
            QFile stored(_PATHDB + QStringLiteral("update/") + Installer);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QFile served(fServed + u'/' + Installer);
            QVERIFY(served.open(QIODevice::ReadOnly));
            QVERIFY(stored.readAll() == served.readAll());
            // The bar counts bytes, so after a complete download it stands at the file's size.
            QCOMPARE(Child<QProgressBar>(window, "ProgressBar1")->value(), int(served.size()));
            QCOMPARE(fPrompt.Messages.size(), 0);
        } else {
            QCOMPARE(fPrompt.Messages.size(), 1);
            QCOMPARE(fPrompt.Messages[0].Body, QStringLiteral("Nie udało się dokonać aktualizacji."));
            QCOMPARE(fPrompt.Messages[0].Title, QString());
        }
    }

    // "Zamknij" half-way: the part stays under its ".download" name, no restart, and the main
    // window says that it cannot go on in this version.
    void stoppedHalfWay() {
        auto window = NewWindow();
        QTimer watcher;
        // AutoPobieranie() below returns only after the dialog has closed, so the click must come
        // from a timer running inside the dialog's event loop. A value above 0 shows that data has
        // arrived, so there is a part to leave behind.
        connect(&watcher, &QTimer::timeout, this, [] {
            auto *dialog = qobject_cast<TfAutoPobieranie *>(QApplication::activeModalWidget());
            if (dialog && Child<QProgressBar>(*dialog, "ProgressBar1")->value() > 0)
                Child<QPushButton>(*dialog, "btnZamknij")->click();
        });
        watcher.start(20);
        QSignalSpy closed(window.get(), &TfGlowny::ProgramClosed);
        // The server stops after 64 KiB, so the dialog is sure to be still waiting when the timer
        // clicks.
        window->AutoPobieranie(fHttp->Url(QStringLiteral("slow/") + Installer));

        QCOMPARE(UpdateFiles(), QStringList{Installer + TfAutoPobieranie::PartialSuffix()});
        QCOMPARE(fRestarts, 0);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(fPrompt.Messages.size(), 1);
        QCOMPARE(fPrompt.Messages[0].Title, QStringLiteral("Aktualizacja przerwana"));
        QCOMPARE(fPrompt.Messages[0].Body,
                 QStringLiteral("Aktualizacja została przerwana. Zorvek nie może pracować w tej wersji."));
    }

    // A login refused with -311: Yes downloads the update, the program restarts and ends, and the
    // next start offers the package and hands it to the package installer.
    void offeredAtLogin() {
        // Declared before the server process, so it is destroyed after it and the folder outlasts
        // its user.
        QTemporaryDir data;
        QProcess server;
        server.setStandardErrorFile(data.filePath(QStringLiteral("server.log")));
        // With port 0 the server picks its own port and reports it in its output. The minimum
        // version 99.0 is meant to be above that of the program under test, which brings the
        // refusal.
        server.start(QStringLiteral(ZORVEK_SERVER_BIN),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data.path(),
                      QStringLiteral("--demo"), QStringLiteral("--min-version"), QStringLiteral("99.0"),
                      QStringLiteral("--update-url"), fHttp->Url(Installer)});
        static const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)"));
        QString api;
        QByteArray output;
        // The line may arrive in pieces, so the output is gathered and searched again after each
        // one. The loop gives up when the server ends or stays silent for 20 seconds.
        while (api.isEmpty() && server.waitForReadyRead(20000)) {
            output += server.readAllStandardOutput();
            if (const auto match = listening.match(QString::fromUtf8(output)); match.hasMatch())
                api = QStringLiteral("http://") + match.captured(1);
        }
        QVERIFY2(!api.isEmpty(), output.constData());
        // The address is stored before the window is made and the login is tried.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"), api);

        auto window = NewWindow();
        QSignalSpy closed(window.get(), &TfGlowny::ProgramClosed);
        Child<QComboBox>(*window, "eEmail")->setEditText(QStringLiteral("demo@zorvek.local"));
        Child<QLineEdit>(*window, "eHaslo")->setText(QStringLiteral("demo"));
        fPrompt.Answers = {TUserPrompt::Yes};
        // Login, question and download are over when this returns, as the checks below rely on.
        // The server can then stop, since the package came from fHttp.
        window->btnZalogujClick();
        server.terminate();
        server.waitForFinished(10000);

        QCOMPARE(fPrompt.Questions.size(), 1);
        QVERIFY(fPrompt.Questions[0].startsWith(QLatin1String("Aktualizacja programu|")));
        QVERIFY(!window->User.IsLoggedIn());
        QCOMPARE(fRestarts, 1);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(UpdateFiles(), (QStringList{Installer, Installer + QStringLiteral(".sig")}));

        // The old window goes first, as it would when the program ends before its next start.
        window.reset();
        fPrompt.Answers = {TUserPrompt::Yes};
        QStringList launched;
        QCOMPARE(StartUp(&launched), TStartUp::Quit);
        // The package is handed over as SetupZorvekRun.deb, not under the name it was downloaded
        // with.
        QCOMPARE(launched, QStringList{_PATHDB + QStringLiteral("update/SetupZorvekRun.deb")});
        // The prompt still holds the question from the login, so the start-up's own is the last
        // one.
        QCOMPARE(fPrompt.Questions.last(),
                 QStringLiteral("Aktualizacja programu|Dostępna jest aktualizacja programu. Czy chcesz ją "
                                "teraz zainstalować?"));
    }
};

// The windows need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestAutoPobieranie)
#include "tst_autopobieranie.moc"
