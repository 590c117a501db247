// The start-up sequence with its folders, prompt and installer launcher injected: the "/min"
// switch, the single-instance lock and its socket, the installer hand-over with its signature, the map file
// and the program's decimal point.
#include "ScriptedPrompt.h"
#include "app/StartUp.h"
#include "util/QamGlobals.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Deleter for TKey. OpenSSL allocates and reference-counts the key itself, so it has to go back
// through EVP_PKEY_free and not through delete.
struct TKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

// "EC" needs the curve name as one more argument, while a type such as "ED25519" is complete by
// its name. Comparing through QByteArrayView compares the characters, not the two pointers.
TKey NewKey(const char *type) {
    return TKey(QByteArrayView(type) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                             : EVP_PKEY_Q_keygen(nullptr, nullptr, type));
}

// Writes just the public half of the key, as PEM text. BIO_get_mem_data hands out a pointer into
// the BIO's own buffer, so the bytes are copied into the QByteArray before BIO_free releases that
// buffer.
QByteArray PublicPem(EVP_PKEY *key) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, length);
    BIO_free(bio);
    return pem;
}

// A detached signature as the publisher makes it (SHA-256, or the message itself for Ed25519).
QByteArray Sign(EVP_PKEY *key, const QByteArray &data) {
    // Ed25519 hashes internally, and OpenSSL wants a null digest for it; naming SHA-256 would make
    // the set-up call fail.
    const bool pure = EVP_PKEY_get_id(key) == EVP_PKEY_ED25519;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    // The first EVP_DigestSign has no output buffer and only reports the largest size the
    // signature can have. If the set-up or this query fails, the function returns an empty array.
    if (EVP_DigestSignInit(ctx, nullptr, pure ? nullptr : EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const uchar *>(data.constData()),
                       data.size()) == 1) {
        signature.resize(qsizetype(length));
        EVP_DigestSign(ctx, reinterpret_cast<uchar *>(signature.data()), &length,
                       reinterpret_cast<const uchar *>(data.constData()), data.size());
        // The second call puts the real size into length. An EC signature is DER-encoded and
        // varies, for P-256 up to 72 bytes, so unused bytes at the end must be cut off or they
        // would become part of the signature file.
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

// True when the file opened and took all the bytes. Empty data counts as success, since 0 bytes
// written equals size 0; the socket test relies on that. The folder must already exist, because
// QFile does not create one.
bool WriteFile(const QString &name, const QByteArray &data) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// Fixture whose members are renewed by init() before each test function and each data row, so no
// lock, setting, answer or file is carried over from one case to the next.
class TestStartUp : public QObject {
    Q_OBJECT

private:
    QString fBase; // the temporary folder the tests started with
    std::unique_ptr<QTemporaryDir> fRoot;
    std::unique_ptr<TQamSettings> fSettings;
    TScriptedPrompt fPrompt;
    QStringList fLaunched; // files the launcher was asked to start

    // Resolves against the current root, so it can be used only after init() has created it.
    QString Path(const QString &relative) const { return fRoot->filePath(relative); }

    // Builds a start-up object on the shared prompt and settings. Its launcher just notes the file
    // name and drops the arguments, so no installer is really run. Several objects may be alive at
    // once, which is how the tests play a running copy and a later one inside one process.
    std::unique_ptr<TStartUp> NewStartUp() {
        return std::make_unique<TStartUp>(
            fPrompt, *fSettings, [this](const QString &file, const QStringList &) { fLaunched.append(file); },
            TStartUpFolders{Path(QStringLiteral("program")), Path(QStringLiteral("run"))});
    }

private slots:
    // Read once, before init() changes TMPDIR. Asked again later, QDir::tempPath() would name a
    // folder inside the previous test's root, and the paths would grow with every test.
    void initTestCase() { fBase = QDir::tempPath(); }

    void init() {
        // Under the first temporary folder: each test points TMPDIR into its own root, and a socket's
        // path has a short limit.
        fRoot = std::make_unique<QTemporaryDir>(fBase + QStringLiteral("/startup-XXXXXX"));
        QVERIFY(fRoot->isValid());
        for (const char *folder : {"program", "tmp", "run"}) // no data folder yet: start-up makes it
            QVERIFY(QDir(fRoot->path()).mkpath(QLatin1String(folder)));
        // Both variables must be set before Run(), as the data and temporary folders are derived
        // from them. Without this the tests would work in the user's real folders.
        qputenv("XDG_DATA_HOME", Path(QStringLiteral("data")).toUtf8());
        qputenv("TMPDIR", Path(QStringLiteral("tmp")).toUtf8());
        // The settings file does not exist yet, so a test that stores nothing runs on the default
        // values.
        fSettings = std::make_unique<TQamSettings>(Path(QStringLiteral("Zorvek.conf")));
        fPrompt = TScriptedPrompt();
        fLaunched.clear();
    }

    // The default locale belongs to the whole process, so start-up has to replace it for code that
    // builds a plain QLocale(). The first comparison proves that the comma was really in force
    // before Run().
    void foldersAndFormats() {
        // A comma locale before start-up; the program writes "." all the same.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));

        QCOMPARE(NewStartUp()->Run({QStringLiteral("zorvek")}), TStartUp::ShowMainWindow);
        // Checks the missing thousands separator as well as the point: 1234.5 must not come out as
        // "1,234.5".
        QCOMPARE(QLocale().toString(1234.5), QStringLiteral("1234.5"));
        QCOMPARE(QLocale().toString(-0.25, 'f', 2), QStringLiteral("-0.25"));
        QCOMPARE(QString::asprintf("%.2f", 2.5), QStringLiteral("2.50"));

        // The folder globals end with a slash, so a file name can be appended directly, as is done
        // with "update" below.
        QCOMPARE(_PATH, Path(QStringLiteral("program/")));
        QCOMPARE(_PATHTMP, Path(QStringLiteral("tmp/")));
        QCOMPARE(_PATHDB, Path(QStringLiteral("data/Zorvek/")));
        QVERIFY(QFileInfo(_PATHDB + QStringLiteral("update")).isDir());
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // QFile::permissions also reports bits for the current user. Masking with the owner, group
        // and other bits leaves a plain test for mode 0700: everything for the owner and nothing
        // for anyone else.
        QCOMPARE(QFile::permissions(_PATHDB) & (ownerOnly | others), ownerOnly);
        QVERIFY(fPrompt.Questions.isEmpty());
    }

    // The switch counts only as the first argument after the program name and only when it matches
    // exactly. Another letter case, a dash, a later position or a trailing blank all give the
    // normal window.
    void minSwitch_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected");
        QTest::newRow("no argument") << QStringList{"zorvek"} << int(TStartUp::ShowMainWindow);
        QTest::newRow("/min") << QStringList{"zorvek", "/min"} << int(TStartUp::StartInTray);
        QTest::newRow("/MIN") << QStringList{"zorvek", "/MIN"} << int(TStartUp::ShowMainWindow);
        QTest::newRow("-min") << QStringList{"zorvek", "-min"} << int(TStartUp::ShowMainWindow);
        QTest::newRow("/min second") << QStringList{"zorvek", "x", "/min"} << int(TStartUp::ShowMainWindow);
        QTest::newRow("/min with blank") << QStringList{"zorvek", "/min "} << int(TStartUp::ShowMainWindow);
    }
    void minSwitch() {
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        QCOMPARE(int(NewStartUp()->Run(arguments)), expected);
    }

    // Without a stored value the lock is on. "tak" is neither 0 nor 1, so it is treated like a
    // missing value and the second copy still quits.
    void singleInstance_data() {
        QTest::addColumn<QByteArray>("setting"); // empty: not stored
        QTest::addColumn<int>("second");
        QTest::newRow("default") << QByteArray() << int(TStartUp::Quit);
        QTest::newRow("on") << QByteArray("1") << int(TStartUp::Quit);
        QTest::newRow("off") << QByteArray("0") << int(TStartUp::ShowMainWindow);
        QTest::newRow("unreadable value: default") << QByteArray("tak") << int(TStartUp::Quit);
    }
    void singleInstance() {
        QFETCH(QByteArray, setting);
        QFETCH(int, second);
        if (!setting.isEmpty())
            QVERIFY(WriteFile(fSettings->FileName(), "[General]\nOnlyOneInstance=" + setting + "\n"));
        const QStringList arguments{QStringLiteral("zorvek")};
        // Kept in a variable because the lock lasts as long as this object does; a temporary would
        // give it up before the second start is tried.
        auto first = NewStartUp();
        QCOMPARE(first->Run(arguments), TStartUp::ShowMainWindow);
        // The second copy lives for this one statement, while the first still exists. With the
        // setting "0" both are therefore running side by side.
        QCOMPARE(int(NewStartUp()->Run(arguments)), second);
        // Once the first copy has gone, the next one starts.
        first.reset();
        QCOMPARE(NewStartUp()->Run(arguments), TStartUp::ShowMainWindow);
    }

    // Later starts ask the running copy for its window, over the lock's socket; one started in the
    // tray asks nothing.
    void laterStartShowsFirstCopy_data() {
        QTest::addColumn<QList<QStringList>>("laterStarts");
        QTest::addColumn<bool>("socketLeftBehind"); // a crashed copy left its socket file
        QTest::addColumn<int>("shown");
        const QStringList plain{"zorvek"};
        const QStringList tray{"zorvek", "/min"};
        QTest::newRow("one later start") << QList<QStringList>{plain} << false << 1;
        QTest::newRow("two later starts") << QList<QStringList>{plain, plain} << false << 2;
        QTest::newRow("later start in the tray") << QList<QStringList>{tray, plain} << false << 1;
        QTest::newRow("socket file of a crashed copy") << QList<QStringList>{plain} << true << 1;
    }
    void laterStartShowsFirstCopy() {
        QFETCH(QList<QStringList>, laterStarts);
        QFETCH(bool, socketLeftBehind);
        QFETCH(int, shown);
        // A file left at the socket's path would stop a new local server from binding there. It is
        // put in place before the first copy runs, which must get past it and still receive the
        // request.
        if (socketLeftBehind)
            QVERIFY(WriteFile(Path(QStringLiteral("run/") + TStartUp::LockName() + QStringLiteral(".socket")),
                              ""));
        auto first = NewStartUp();
        int requests = 0;
        // Set before Run(), so the handler is in place by the time the first copy can be reached
        // over its socket.
        first->SetShowRequestHandler([&requests] { ++requests; });
        QCOMPARE(first->Run({QStringLiteral("zorvek")}), TStartUp::ShowMainWindow);
        for (const QStringList &arguments : std::as_const(laterStarts))
            QCOMPARE(NewStartUp()->Run(arguments), TStartUp::Quit);
        // QTRY_COMPARE keeps the event loop turning while it waits, which lets requests still
        // under way on the socket arrive. A plain comparison here could come too early.
        QTRY_COMPARE(requests, shown);
        QTest::qWait(50); // and no more than that
        QCOMPARE(requests, shown);
    }

    // The installer starts only when the answer is Yes and the signature fits the stored publisher
    // key. Each refusing row breaks one of these conditions and leaves the others intact.
    void installer_data() {
        QTest::addColumn<QString>("keyType");  // key of the publisher
        QTest::addColumn<QString>("signedBy"); // "publisher", "other" or "none"
        QTest::addColumn<int>("answer");       // to the question
        QTest::addColumn<bool>("started");
        QTest::newRow("No keeps it") << "EC"
                                     << "publisher" << int(TUserPrompt::No) << false;
        QTest::newRow("Yes, EC signature") << "EC"
                                           << "publisher" << int(TUserPrompt::Yes) << true;
        QTest::newRow("Yes, Ed25519 signature") << "ED25519"
                                                << "publisher" << int(TUserPrompt::Yes) << true;
        QTest::newRow("Yes, signed by another key") << "EC"
                                                    << "other" << int(TUserPrompt::Yes) << false;
        QTest::newRow("Yes, no signature") << "EC"
                                           << "none" << int(TUserPrompt::Yes) << false;
        QTest::newRow("Yes, no publisher key set") << ""
                                                   << "publisher" << int(TUserPrompt::Yes) << false;
    }
    void installer() {
        QFETCH(QString, keyType);
        QFETCH(QString, signedBy);
        QFETCH(int, answer);
        QFETCH(bool, started);
        const QString update = Path(QStringLiteral("data/Zorvek/update/"));
        QVERIFY(QDir().mkpath(update));
        // The script is 17 bytes long, so the signature has to cover a file of 17,000 bytes.
        const QByteArray program = QByteArray("#!/bin/sh\nexit 0\n").repeated(1000);
        QVERIFY(WriteFile(update + QStringLiteral("SetupZorvek.deb"), program));

        // With an empty keyType a key is still made and signs the file properly; it is just not
        // stored in the settings. That row therefore fails for want of a key and not because of a
        // bad signature.
        const TKey publisher = NewKey(keyType.isEmpty() ? "EC" : qPrintable(keyType));
        if (!keyType.isEmpty())
            fSettings->SetToConfigString(QStringLiteral("InstallerPublicKey"),
                                         QString::fromLatin1(PublicPem(publisher.get())));
        // Gives the "other" row a well-formed signature over the right bytes, made by the wrong
        // signer.
        const TKey other = NewKey("EC");
        if (signedBy != QLatin1String("none"))
            QVERIFY(
                WriteFile(update + QStringLiteral("SetupZorvek.deb.sig"),
                          Sign(signedBy == QLatin1String("other") ? other.get() : publisher.get(), program)));

        fPrompt.Answers = {TUserPrompt::TAnswer(answer)};
        const TStartUp::TResult result = NewStartUp()->Run({QStringLiteral("zorvek")});

        // Exactly one question is expected, recorded as title and text joined by "|". It is asked
        // in the refused cases too, so a failing signature does not suppress it.
        QCOMPARE(fPrompt.Questions,
                 QStringList{QStringLiteral(
                     "Aktualizacja programu|Dostępna jest aktualizacja programu. Czy chcesz ją "
                     "teraz zainstalować?")});
        // The installer is started under this second name, not the one it was delivered under.
        // leftoverInstallerRemoved shows the next start clearing it away.
        const QString running = update + QStringLiteral("SetupZorvekRun.deb");
        if (started) {
            QCOMPARE(result, TStartUp::Quit);
            QCOMPARE(fLaunched, QStringList{running});
            QVERIFY(QFile::exists(running));
            // WriteFile creates the package without execute permission, so start-up must have
            // added it.
            QVERIFY(QFileInfo(running).isExecutable());
        } else {
            // A refused installer does not stop the program: it opens its window as after No, and
            // no runnable copy stays behind.
            QCOMPARE(result, TStartUp::ShowMainWindow);
            QVERIFY(fLaunched.isEmpty());
            QVERIFY(!QFile::exists(running));
        }
        // Only No leaves the installer waiting for the next start.
        QCOMPARE(QFile::exists(update + QStringLiteral("SetupZorvek.deb")), answer == TUserPrompt::No);
    }

    // Plays the start after an update: the copy under the running name is deleted without a
    // question, as no new installer is waiting.
    void leftoverInstallerRemoved() {
        const QString update = Path(QStringLiteral("data/Zorvek/update/"));
        QVERIFY(QDir().mkpath(update));
        QVERIFY(WriteFile(update + QStringLiteral("SetupZorvekRun.deb"), "old"));
        QCOMPARE(NewStartUp()->Run({QStringLiteral("zorvek")}), TStartUp::ShowMainWindow);
        QVERIFY(!QFile::exists(update + QStringLiteral("SetupZorvekRun.deb")));
        QVERIFY(fPrompt.Questions.isEmpty());
    }

    // First run: with no Zorvek.xmp in the program folder no map is written. Second run: the
    // encrypted file exists but is just 100 "x" characters.
    void mapFileOnlyWithEncryptedOne() {
        const QString map = Path(QStringLiteral("tmp/Zorvek.map"));
        QCOMPARE(NewStartUp()->Run({QStringLiteral("zorvek")}), TStartUp::ShowMainWindow);
        QVERIFY(!QFile::exists(map));

        // A map file that does not decrypt: the old copy is replaced all the same and start-up
        // goes on.
        QVERIFY(WriteFile(map, "old map"));
        QVERIFY(WriteFile(Path(QStringLiteral("program/Zorvek.xmp")), QByteArray(100, 'x')));
        QCOMPARE(NewStartUp()->Run({QStringLiteral("zorvek")}), TStartUp::ShowMainWindow);
        QVERIFY(QFile::exists(map));
        // The 7 bytes of "old map" are gone and nothing took their place, so a stale map cannot be
        // mistaken for a current one.
        QCOMPARE(QFileInfo(map).size(), 0);
    }
};

// Creates a QCoreApplication, which gives the socket tests their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_startup.moc"
