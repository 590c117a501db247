// The attachment store's FTP client against a real FTP server on loopback: free names, transfers
// checked on the server's disk, hostile names kept inside the folder, and the failures that must
// leave nothing behind (refused login, missing folder, full disk, cancel, vanished file).
#include "FtpServer.h"
#include "files/QamFtp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Each test starts its own TFtpServer, points one TQamFtp client at it through SetSettings(), and
// then checks the client's answers against the files found directly under the server's Root(). The
// local side, fLocal, is shared by all tests and rows, so checks on it compare listings taken
// before and after a step, not against a fixed list.
class TestFtp : public QObject {
    Q_OBJECT

private:
    // A local file of size bytes of random content.
    QString LocalFile(const QString &name, qint64 size) {
        // WriteOnly truncates, so calling this again with the same name replaces the earlier file.
        // Rows that reuse a name therefore start from new content.
        const QString path = fLocal.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The buffer can stay uninitialized because the loop below writes each byte.
        QByteArray data(size, Qt::Uninitialized);
        for (char &byte : data)
            byte = char(QRandomGenerator::global()->bounded(256));
        file.write(data);
        return path;
    }
    // An unreadable file gives an empty array, which differs from the non-empty content
    // LocalFile() writes.
    static QByteArray Read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden entries and folders are listed too, so a leftover temporary file with a dot name
    // would show up. Sorting by name lets the result be compared directly with a literal list.
    static QStringList Entries(const QString &dir) {
        return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir fLocal;

private slots:
    // The stored lists are in sorted order, not upload order: '-' sorts before '.', so a-1.pdf
    // comes ahead of a.pdf, while plain notes comes ahead of notes-1.
    void uploadTakesFreeNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("extension") << "a.pdf" << QStringList{"a-1.pdf", "a-2.pdf", "a.pdf"};
        QTest::newRow("no extension") << "notes" << QStringList{"notes", "notes-1", "notes-2"};
        // Only the last dot starts the extension, so the number lands after "tar".
        QTest::newRow("two dots") << "kopia.tar.gz" << QStringList{"kopia.tar-1.gz", "kopia.tar-2.gz", "kopia.tar.gz"};
    }
    void uploadTakesFreeNames() {
        QFETCH(QString, name);
        QFETCH(QStringList, stored);
        TFtpServer server;
        QVERIFY(server.Port() > 0);
        // The folder has to exist before Connect(), which fails on a missing one (see
        // failuresLeaveNothing).
        QDir(server.Root()).mkdir(QStringLiteral("zalaczniki"));
        TQamFtp ftp;
        ftp.SetSettings(server.Settings(QStringLiteral("zalaczniki")));
        QCOMPARE(ftp.Connect(), TFtpResult::Ok);
        const QString local = LocalFile(name, 1000);
        QStringList returned;
        // The name must be asked for again after each upload, since the answer depends on what the
        // folder already holds: a.pdf, then a-1.pdf, then a-2.pdf. FreeName() is given a full
        // local path and keeps just its file name.
        for (int i = 0; i < 3; ++i) {
            const QString free = ftp.FreeName(local);
            QCOMPARE(ftp.Upload(local, free), TFtpResult::Ok);
            returned << free;
        }
        std::sort(returned.begin(), returned.end());
        QCOMPARE(returned, stored);
        // Side by side in the folder, whole, no temporary file left.
        QCOMPARE(Entries(server.Root() + QStringLiteral("/zalaczniki")), stored);
        for (const QString &file : stored)
            QCOMPARE(Read(server.Root() + QStringLiteral("/zalaczniki/") + file), Read(local));
        QCOMPARE(ftp.Size(stored.first()), 1000);
    }

    void emptyFileIsNeverReplaced() {
        TFtpServer server;
        // The temporary QFile closes at the end of this statement, leaving an empty a.txt on the
        // server before the client looks.
        QFile(server.Root() + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);
        TQamFtp ftp;
        ftp.SetSettings(server.Settings());
        // Connect() is not called here: Size() has to open the connection itself. An existing
        // empty file gives 0 and a missing one -1, so a test for "size above zero" would wrongly
        // take a.txt as free.
        QCOMPARE(ftp.Size(QStringLiteral("a.txt")), 0);
        QCOMPARE(ftp.Size(QStringLiteral("brak.txt")), -1);
        QCOMPARE(ftp.FreeName(QStringLiteral("a.txt")), QStringLiteral("a-1.txt"));
    }

    void hostileNamesStayInTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces") << "plan roku 2026.pdf" << "plan roku 2026.pdf";
        QTest::newRow("polish letters") << "zażółć gęślą jaźń.txt" << "zażółć gęślą jaźń.txt";
        // Path parts are dropped and the last component is kept.
        QTest::newRow("parent folders") << "../../etc/passwd" << "passwd";
        QTest::newRow("quotes") << "a\"b'c.txt" << "a\"b'c.txt";
        // These characters have a special meaning in URLs, yet they must reach the server's disk
        // unchanged.
        QTest::newRow("percent and hash") << "50% #1?.txt" << "50% #1?.txt";
        // Nothing usable as a file name remains here, so a fixed fallback name is expected.
        QTest::newRow("dot dot alone") << ".." << "plik";
    }
    void hostileNamesStayInTheFolder() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        TFtpServer server;
        // The target folder sits one level below the root, so a file that climbed out of it into
        // the root would be seen by the check on Entries(server.Root()).
        QDir(server.Root()).mkdir(QStringLiteral("z"));
        TQamFtp ftp;
        ftp.SetSettings(server.Settings(QStringLiteral("z")));
        const QString local = LocalFile(QStringLiteral("source.bin"), 10);
        const QString free = ftp.FreeName(name);
        QCOMPARE(free, stored);
        QCOMPARE(ftp.Upload(local, free), TFtpResult::Ok);
        QCOMPARE(Entries(server.Root()), QStringList{"z"});
        QCOMPARE(Entries(server.Root() + QStringLiteral("/z")), QStringList{stored});
        const QString back = fLocal.filePath(QStringLiteral("back.bin"));
        // The name from FreeName() must work unchanged for Download() and Delete() as well, not
        // just for the upload.
        QCOMPARE(ftp.Download(free, back), TFtpResult::Ok);
        QCOMPARE(Read(back), Read(local));
        QCOMPARE(ftp.Delete(free), TFtpResult::Ok);
        QVERIFY(Entries(server.Root() + QStringLiteral("/z")).isEmpty());
    }

    // The steps build on each other: each one starts from the target.bin the previous one left, so
    // their order matters.
    void downloadReplacesOnlyWhenWhole() {
        TFtpServer server;
        const QString remote = LocalFile(QStringLiteral("remote.bin"), 300000);
        QFile::copy(remote, server.Root() + QStringLiteral("/r.bin"));
        TQamFtp ftp;
        ftp.SetSettings(server.Settings());
        // Five bytes against 300000 make an untouched target easy to tell from a replaced one.
        const QString target = LocalFile(QStringLiteral("target.bin"), 5);
        QCOMPARE(ftp.Download(QStringLiteral("r.bin"), target), TFtpResult::Ok);
        QCOMPARE(Read(target), Read(remote));
        // A file that vanished: the target keeps what it had, no partial file appears beside it.
        const QByteArray before = Read(target);
        const QStringList entries = Entries(fLocal.path());
        QCOMPARE(ftp.Download(QStringLiteral("gone.bin"), target), TFtpResult::Failed);
        QVERIFY(!ftp.ErrorText().isEmpty());
        QCOMPARE(Read(target), before);
        QCOMPARE(Entries(fLocal.path()), entries);
        // A replaced file keeps its permissions.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        QVERIFY(QFile::setPermissions(target, ownerOnly));
        QCOMPARE(ftp.Download(QStringLiteral("r.bin"), target), TFtpResult::Ok);
        // The mask keeps the owner, group and other bits and drops the "user" bits, which Qt fills
        // in for the current user. On Unix a file with mode 0600 can read as 0x6600, and masking
        // gives 0x6000, equal to ownerOnly.
        QCOMPARE(QFile::permissions(target) & QFileDevice::Permissions(0x7077), ownerOnly);
        // Through a link: the file it points to is replaced, the link stays a link.
        const QString link = fLocal.filePath(QStringLiteral("link.bin"));
        // Cutting the target to 7 bytes makes it differ from the remote file again. Without that,
        // a download that wrote nothing would still pass the content check below.
        QVERIFY(QFile::resize(target, 7) && QFile::link(target, link));
        QCOMPARE(ftp.Download(QStringLiteral("r.bin"), link), TFtpResult::Ok);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Read(target), Read(remote));
        // A cancelled download leaves the target and its folder as they were.
        QFile::copy(LocalFile(QStringLiteral("big.bin"), 2000000),
                    server.Root() + QStringLiteral("/big.bin"));
        // A new listing is needed because link.bin and big.bin have been added since the first
        // one.
        const QStringList withBig = Entries(fLocal.path());
        // Returning false cancels the transfer. With 2000000 bytes to fetch, that happens after
        // part of the data has arrived, which is when a partial file could be left behind.
        ftp.SetProgress([](qint64 done, qint64) { return done < 200000; });
        QCOMPARE(ftp.Download(QStringLiteral("big.bin"), target), TFtpResult::Cancelled);
        QCOMPARE(Read(target), Read(remote));
        QCOMPARE(Entries(fLocal.path()), withBig);
        QCOMPARE(ftp.Delete(QStringLiteral("gone.bin")), TFtpResult::Failed);
    }

    // The first two rows fail in Connect(), the last two in Upload(). The directoryFailed column
    // is checked just for a failed Connect().
    void failuresLeaveNothing_data() {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("directoryFailed");
        QTest::newRow("refused login") << QStringList() << "złe" << QString() << false << false;
        // The login is accepted here and the folder is what fails; DirectoryFailed() tells this
        // apart from a refused login.
        QTest::newRow("missing folder") << QStringList() << TFtpServer::Password << "brak" << false << true;
        // The limit of 100000 is far below the 2000000-byte file, so the failure comes in
        // mid-transfer.
        QTest::newRow("full disk") << QStringList{"--full-after", "100000"} << TFtpServer::Password << QString()
                                   << false << false;
        QTest::newRow("cancelled") << QStringList() << TFtpServer::Password << QString() << true << false;
    }
    void failuresLeaveNothing() {
        QFETCH(QStringList, serverArguments);
        QFETCH(QString, password);
        QFETCH(QString, dir);
        QFETCH(bool, cancel);
        QFETCH(bool, directoryFailed);
        TFtpServer server(serverArguments);
        TQamFtp ftp;
        ftp.SetSettings(server.Settings(dir, password));
        if (cancel)
            ftp.SetProgress([](qint64 done, qint64) { return done < 200000; });
        const QString local = LocalFile(QStringLiteral("a.pdf"), 2000000);
        const TFtpResult connected = ftp.Connect();
        if (connected != TFtpResult::Ok) {
            QCOMPARE(connected, TFtpResult::Failed);
            QCOMPARE(ftp.DirectoryFailed(), directoryFailed);
            QVERIFY(!ftp.ErrorText().isEmpty());
            // A login that succeeded before the folder failed must not leave the client reporting
            // itself as connected.
            QVERIFY(!ftp.Connected());
        } else {
            const TFtpResult uploaded = ftp.Upload(local, QStringLiteral("a.pdf"));
            // Cancelling has its own result, so a caller can tell the user's choice from an error;
            // no error text is required for it.
            if (cancel) {
                QCOMPARE(uploaded, TFtpResult::Cancelled);
            } else {
                // A full disk is reported on the control connection, or by the server closing the data
                // connection while the client still writes: either way a failure with its reason.
                QVERIFY2(uploaded == TFtpResult::Failed || uploaded == TFtpResult::ClosedByServer,
                         qPrintable(QString::number(int(uploaded))));
                QVERIFY(!ftp.ErrorText().isEmpty());
            }
        }
        // The whole root must be empty: no partial or temporary upload, and in the missing folder
        // row no newly created "brak" either.
        QVERIFY2(Entries(server.Root()).isEmpty(), qPrintable(Entries(server.Root()).join(',')));
    }

    void largeTransferReportsProgress() {
        TFtpServer server;
        TQamFtp ftp;
        ftp.SetSettings(server.Settings());
        // Starting at -1 makes a callback that was never called fail the comparison below.
        qint64 last = -1, total = 0;
        ftp.SetProgress([&](qint64 done, qint64 all) {
            last = done;
            total = all;
            return true;
        });
        const QString local = LocalFile(QStringLiteral("big.bin"), 3 * 1024 * 1024);
        QCOMPARE(ftp.Upload(local, QStringLiteral("big.bin")), TFtpResult::Ok);
        // The final report must reach the full size, 3145728 bytes, and not stop at the last block
        // before it.
        QCOMPARE(last, 3 * 1024 * 1024);
        QCOMPARE(total, 3 * 1024 * 1024);
        // The connection is kept: a NOOP goes over it.
        QVERIFY(ftp.Connected());
        QCOMPARE(ftp.Noop(), TFtpResult::Ok);
        ftp.Disconnect();
        QVERIFY(!ftp.Connected());
    }
};

// No GUI application is created. The .moc include that follows is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFtp)
#include "tst_ftp.moc"
