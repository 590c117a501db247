// TEncryption against files made by an independent tool: 7-Zip writes AES zip entries whose stored
// data (salt, check, data, code) is the map-file layout when the entry is stored uncompressed.
#include "extras/AesLib.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

struct TZipEntry {
    QByteArray Stored; // the entry's stored bytes
    int Strength = 0;  // from the AES extra field: 1, 2 or 3
};

// The first entry of a zip: the local file header (30 bytes, name, extra field), then the data.
TZipEntry FirstEntry(const QByteArray &zip) {
    TZipEntry entry;
    const auto *p = reinterpret_cast<const uchar *>(zip.constData());
    if (zip.size() < 30 || qFromLittleEndian<quint32>(p) != 0x04034b50)
        return entry;
    const quint32 size = qFromLittleEndian<quint32>(p + 18);
    const quint16 nameLength = qFromLittleEndian<quint16>(p + 26);
    const quint16 extraLength = qFromLittleEndian<quint16>(p + 28);
    for (int at = 30 + nameLength; at + 4 <= 30 + nameLength + extraLength;) {
        const quint16 id = qFromLittleEndian<quint16>(p + at);
        const quint16 length = qFromLittleEndian<quint16>(p + at + 2);
        if (id == 0x9901 && length >= 7)
            entry.Strength = p[at + 4 + 4]; // vendor version (2), "AE" (2), strength
        at += 4 + length;
    }
    entry.Stored = zip.mid(30 + nameLength + extraLength, size);
    return entry;
}

} // namespace

class TestAesLib : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    QByteArray fPlain;

    // The stored data of `fPlain` encrypted by 7-Zip with the pass phrase and key size.
    TZipEntry Encrypt(const QString &passPhrase, const QString &method) {
        const QString zip = fDir.filePath(method + QStringLiteral(".zip"));
        QFile::remove(zip);
        QProcess sevenZip;
        sevenZip.setWorkingDirectory(fDir.path());
        sevenZip.start(QStringLiteral("7z"),
                       {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=0"),
                        QStringLiteral("-mem=") + method, QStringLiteral("-p") + passPhrase, zip,
                        QStringLiteral("plain.bin")});
        if (!sevenZip.waitForFinished(60000) || sevenZip.exitCode() != 0)
            return {};
        QFile file(zip);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return FirstEntry(file.readAll());
    }

    static bool Decrypt(const QString &passPhrase, const QByteArray &stored, QByteArray &plain,
                        qsizetype bufferSize = 4096, qint64 length = -1) {
        QBuffer src;
        src.setData(stored);
        src.open(QIODevice::ReadOnly);
        QBuffer dst(&plain);
        dst.open(QIODevice::WriteOnly);
        return TEncryption(passPhrase, bufferSize)
            .DecryptStream(src, dst, length < 0 ? stored.size() : length);
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty())
            QSKIP("7z (p7zip-full) is not installed");
        QVERIFY(fDir.isValid());
        // Not a multiple of the block or buffer size, so the last piece ends inside a block.
        fPlain.resize(100003);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(fPlain.data()), fPlain.size() / 4);
        fPlain[fPlain.size() - 1] = 'z';
        QFile file(fDir.filePath(QStringLiteral("plain.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fPlain);
    }

    void decryptsEveryKeySize_data() {
        QTest::addColumn<QString>("passPhrase");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qsizetype>("bufferSize");
        QTest::newRow("20 bytes: AES-128")
            << QStringLiteral("mapa-diagnostyczna-1") << "AES128" << 1 << qsizetype(262144);
        QTest::newRow("31 bytes: AES-128") << QString(31, u'k') << "AES128" << 1 << qsizetype(4096);
        QTest::newRow("32 bytes: AES-192") << QString(32, u'k') << "AES192" << 2 << qsizetype(4096);
        QTest::newRow("47 bytes: AES-192") << QString(47, u'q') << "AES192" << 2 << qsizetype(1000);
        QTest::newRow("48 bytes: AES-256") << QString(48, u'x') << "AES256" << 3 << qsizetype(4096);
        QTest::newRow("tiny buffer") << QStringLiteral("abc") << "AES128" << 1 << qsizetype(1);
    }
    void decryptsEveryKeySize() {
        QFETCH(QString, passPhrase);
        QFETCH(QString, method);
        QFETCH(int, mode);
        QFETCH(qsizetype, bufferSize);
        QCOMPARE(TEncryption(passPhrase).Mode(), mode);
        const TZipEntry entry = Encrypt(passPhrase, method);
        QCOMPARE(entry.Strength, mode);
        QCOMPARE(entry.Stored.size(), fPlain.size() + TEncryption(passPhrase).SaltLength() + 12);

        QByteArray plain;
        QVERIFY(Decrypt(passPhrase, entry.Stored, plain, bufferSize));
        QVERIFY(plain == fPlain);
    }

    void rejectsDamage() {
        const QString passPhrase = QStringLiteral("mapa-diagnostyczna-2");
        const TZipEntry entry = Encrypt(passPhrase, QStringLiteral("AES128"));
        QVERIFY(!entry.Stored.isEmpty());
        QByteArray plain;

        // A wrong pass phrase fails at the check: nothing is written.
        QVERIFY(!Decrypt(QStringLiteral("mapa-diagnostyczna-3"), entry.Stored, plain));
        QVERIFY(plain.isEmpty());

        // An altered code: the data is decrypted in full, the call still fails.
        QByteArray altered = entry.Stored;
        altered[altered.size() - 1] = char(altered.at(altered.size() - 1) ^ 0x01);
        QVERIFY(!Decrypt(passPhrase, altered, plain));
        QVERIFY(plain == fPlain);

        // Altered data: decrypted (wrongly) and rejected by the code.
        altered = entry.Stored;
        altered[100] = char(altered.at(100) ^ 0x80);
        plain.clear();
        QVERIFY(!Decrypt(passPhrase, altered, plain));
        QCOMPARE(plain.size(), fPlain.size());

        // A source that ends before the length it was announced with, and a length too short
        // for salt, check and code.
        plain.clear();
        const QByteArray cut = entry.Stored.left(entry.Stored.size() - 4);
        QVERIFY(!Decrypt(passPhrase, cut, plain, 4096, entry.Stored.size()));
        QVERIFY(!Decrypt(passPhrase, entry.Stored, plain, 4096, 19));
    }
};

QTEST_GUILESS_MAIN(TestAesLib)
#include "tst_aeslib.moc"
