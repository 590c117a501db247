// The session's window-free parts: the remembered password in both stored forms, the synchronisation
// lines of a local database and the user's own data read after a login.
#include "app/PasswordVault.h"
#include "app/SessionLogic.h"
#include "util/QamGlobals.h"
#include "db/QamDatabases.h"
#include "util/QamInlineUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Exercises password protection with a key file, the text lines that sum up a SQLite file, the
// loading of a user's account and FTP data, and the check of names for a local database. Qt Test
// calls init() before every data row, so each row gets a fresh directory in fRoot, and the vaults
// and databases are then created by path inside it. Each slot ending in _data fills a table whose
// columns the slot of the same name fetches by name, so both must agree on column names and types.
class TestSessionLogic : public QObject {
    Q_OBJECT

private:
    // Owns the directory of the current row. Assigning a new one in init() deletes the previous
    // directory with its key files and database.
    std::unique_ptr<QTemporaryDir> fRoot;

    // Runs the statements in the given order, so tables must come before their inserts. The file
    // name is fixed, so two calls within one row work on the same file.
    std::unique_ptr<TQamDatabase> NewDatabase(const QStringList &statements) {
        auto db = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                                 fRoot->filePath(QStringLiteral("local.db")));
        for (const QString &sql : statements)
            db->ExecSQL(sql);
        return db;
    }

private slots:
    void init() {
        fRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(fRoot->isValid());
    }

    void vaultRoundTrip_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("demo");
        QTest::newRow("polish letters and blanks") << QStringLiteral("zażółć gęślą jaźń");
        QTest::newRow("long") << QString(500, u'x');
    }
    void vaultRoundTrip() {
        QFETCH(QString, password);
        const TPasswordVault vault(fRoot->filePath(QStringLiteral("key")));
        const QString stored = vault.Protect(password);
        QVERIFY(stored.startsWith(QStringLiteral("v2:")));
        // Guards against a form that only adds the prefix and leaves the password readable.
        QVERIFY(!stored.contains(password));
        QCOMPARE(vault.Unprotect(stored), password);
        // A fresh nonce every time: the same password is never stored alike twice.
        QVERIFY(vault.Protect(password) != stored);
        // Readable and writable by its owner, by nobody else.
        const QFileDevice::Permissions permissions = QFile::permissions(vault.KeyFile());
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Masks out the bits that must be clear instead of comparing the whole value, because on
        // Unix Qt also reports the current user's rights in separate ReadUser and WriteUser flags.
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                QFileDevice::ExeOwner),
                 QFileDevice::Permissions());
    }

    void vaultUnreadable_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // This form has no "v2:" prefix and must still be readable, although nothing in this test
        // has called Protect() to set up a key.
        QTest::newRow("older form") << QString::fromLatin1(QamZakodujDane("tajne hasło")) << "tajne hasło";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("not base64") << "v2:@@@" << QString();
        // Valid base64, but it decodes to just three bytes, so the length has to be checked before
        // the content is taken apart.
        QTest::newRow("too short") << "v2:AAAA" << QString();
    }
    void vaultUnreadable() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const TPasswordVault vault(fRoot->filePath(QStringLiteral("key")));
        QCOMPARE(vault.Unprotect(stored), expected);
    }

    void vaultOtherKeyOrDamage() {
        const TPasswordVault vault(fRoot->filePath(QStringLiteral("key")));
        const QString stored = vault.Protect(QStringLiteral("demo"));
        // Another user's key, a missing key and one changed byte: nothing comes back.
        const TPasswordVault other(fRoot->filePath(QStringLiteral("other")));
        // Gives the second vault a key of its own. Without this call the next check would meet a
        // missing key, which is the case after it, and not a different one.
        QVERIFY(!other.Protect(QStringLiteral("x")).isEmpty());
        QCOMPARE(other.Unprotect(stored), QString());
        QCOMPARE(TPasswordVault(fRoot->filePath(QStringLiteral("none"))).Unprotect(stored), QString());
        // Drops the three characters of "v2:" to reach the raw bytes.
        QByteArray raw = QByteArray::fromBase64(stored.mid(3).toLatin1());
        // XOR with 1 flips the lowest bit, so the byte differs whatever its value was.
        raw[14] = char(raw[14] ^ 1);
        QCOMPARE(vault.Unprotect(QStringLiteral("v2:") + QString::fromLatin1(raw.toBase64())), QString());
        // An empty password is stored as an empty string without a prefix, the counterpart of the
        // "empty" row above.
        QCOMPARE(vault.Protect(QString()), QString());
    }

    void syncParameters() {
        // A database without tables yields no lines at all. The temporary object is destroyed at
        // the end of this statement, before the next call uses the same file.
        QCOMPARE(SyncParameters(*NewDatabase({})), QStringList());
        // One table for each case: zv_notatki has ids 7, 3 and 12, giving maximum 12 and count 3;
        // zv_kontakty has an id column but no rows, giving 0 and 0; zv_radio has a row but no id
        // column and still reports 0 for both.
        const auto db = NewDatabase({
            "CREATE TABLE zv_notatki (id INTEGER, pnazwa TEXT)",
            "INSERT INTO zv_notatki VALUES (7, 'a'), (3, 'b'), (12, 'c')",
            "CREATE TABLE zv_kontakty (id INTEGER, pnazwa TEXT)",
            "CREATE TABLE zv_radio (nazwa TEXT)",
            "INSERT INTO zv_radio VALUES ('Jedynka')",
        });
        // The order counts too: the idmax lines come sorted by table name, the cnt lines in the
        // reverse order, and neither follows the order of creation.
        QCOMPARE(SyncParameters(*db),
                 QStringList({"idmax_zv_kontakty=0", "idmax_zv_notatki=12", "idmax_zv_radio=0",
                              "cnt_zv_radio=0", "cnt_zv_notatki=3", "cnt_zv_kontakty=0"}));
    }

    void sessionData_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("superId");
        QTest::addColumn<bool>("ownServer");
        QTest::addColumn<int>("port");
        const QString sub = QStringLiteral("INSERT INTO zv_subkonta VALUES (%1, 'jan@zorvek.local')");
        // %1 fills p_ftp, which decides OwnServer, and %2 fills the port, which is a text column
        // and so can hold something that is not a number.
        const QString user = QStringLiteral(
            "INSERT INTO zv_users VALUES (5, 'jan@zorvek.local', '%1', 'ftp.example', '%2', 'jan', "
            "'pw', '/att', '1')");
        QTest::newRow("own account") << QStringList{user.arg("1", "2121")} << "5" << true << 2121;
        // The owner's id 2 from zv_subkonta replaces the login's own id 5, and the port "x" falls
        // back to 21.
        QTest::newRow("sub-account") << QStringList{user.arg("1", "x"), sub.arg(2)} << "2" << true << 21;
        QTest::newRow("owner 0 counts as none")
            << QStringList{user.arg("0", ""), sub.arg(0)} << "5" << false << 21;
        QTest::newRow("no own row") << QStringList{sub.arg(9)} << "9" << false << 21;
    }
    void sessionData() {
        QFETCH(QStringList, rows);
        QFETCH(QString, superId);
        QFETCH(bool, ownServer);
        QFETCH(int, port);
        // The user's row goes between two others, so it can't be found by taking the first or the
        // last row.
        const auto db =
            NewDatabase(QStringList{
                            "CREATE TABLE zv_users (id INTEGER, pemail TEXT, p_ftp TEXT, p_ftp_address TEXT, "
                            "p_ftp_port TEXT, p_ftp_login TEXT, p_ftp_pass TEXT, p_ftp_dir TEXT, "
                            "p_ftp_passiv TEXT)",
                            "CREATE TABLE zv_subkonta (idu INTEGER, pemail TEXT)",
                            "INSERT INTO zv_users (id, pemail) VALUES (1, 'a@zorvek.local')",
                        } +
                        rows + QStringList{"INSERT INTO zv_users (id, pemail) VALUES (8, 'b@zorvek.local')"});
        const TSessionData data =
            LoadSessionData(*db, QStringLiteral("jan@zorvek.local"), QStringLiteral("5"));
        QCOMPARE(data.SuperID, superId);
        QCOMPARE(data.Ftp.OwnServer, ownServer);
        QCOMPARE(data.Ftp.Port, port);
        // Ties HasFtp to the presence of the user's own row: with row 5 in the table the list must
        // be "1,5,8", without it "1,8".
        QCOMPARE(data.Users_id, data.HasFtp ? QStringLiteral("1,5,8") : QStringLiteral("1,8"));
        // Also covers the row with p_ftp "0": address, folder and passive mode are loaded even
        // when OwnServer is false.
        if (data.HasFtp) {
            QCOMPARE(data.Ftp.Address, QStringLiteral("ftp.example"));
            QCOMPARE(data.Ftp.Dir, QStringLiteral("/att"));
            QVERIFY(data.Ftp.Passive);
        }
    }

    void databaseNames_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("usable");
        QTest::newRow("address") << "jan@zorvek.local" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("hidden") << ".jan" << false;
        QTest::newRow("folder") << "../jan" << false;
        // The literal is a, one backslash, b.
        QTest::newRow("backslash") << "a\\b" << false;
    }
    void databaseNames() {
        QFETCH(QString, email);
        QFETCH(bool, usable);
        QCOMPARE(IsDatabaseName(email), usable);
    }
};

QTEST_GUILESS_MAIN(TestSessionLogic)
#include "tst_sessionlogic.moc"
