// The settings store: defaults without a file, the first write creating it, typed reads of what
// the file holds (wrong types raise), and the autostart entry.
#include "util/QamError.h"
#include "util/QamSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs the settings store and the autostart entry against real files in one temporary directory
// that lasts for the whole run. initTestCase() has to come first, because it moves the user's
// configuration folder into that directory; init() then deletes the store before every data row.
// The tests of defaults, page addresses and first write use the store at its default path.
// typedReads() instead puts a raw line into a file of its own through WriteRaw() and opens that
// file by name, so it can feed in values the typed setters would not write.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Shared by all tests, since the configuration path is set once and must stay valid until the
    // last one ends.
    QTemporaryDir fDir;
    // The file the current test looks at: init() sets it to the user's store, typedReads() points
    // it elsewhere for its row.
    QString fFile;

    // Puts the line under [General], where QSettings looks for keys without a group in an INI
    // file. The QFile closes on return, so the text is on disk before a settings object reads it.
    void WriteRaw(const QByteArray &text) {
        QFile file(fFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + text + "\n");
    }

private slots:
    void initTestCase() {
        QVERIFY(fDir.isValid());
        // Before the first QSettings: the store of the user follows XDG_CONFIG_HOME.
        qputenv("XDG_CONFIG_HOME", fDir.filePath(QStringLiteral("config")).toUtf8());
        // Fails early if the redirection did not take effect, before any test could touch the real
        // user's settings.
        QCOMPARE(TQamSettings::DefaultFileName(),
                 fDir.filePath(QStringLiteral("config/Kervalo/Zorvek.conf")));
    }

    void init() {
        fFile = fDir.filePath(QStringLiteral("config/Kervalo/Zorvek.conf"));
        // The result is ignored because the file is often not there, for example before the first
        // row.
        QFile::remove(fFile);
    }

    void defaultsWithoutStore_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("MinimizeOnClose") << "MinimizeOnClose" << QVariant(true);
        QTest::newRow("OnlyOneInstance") << "OnlyOneInstance" << QVariant(true);
        QTest::newRow("ExtBorders") << "ExtBorders" << QVariant(false);
        QTest::newRow("State") << "State" << QVariant(0);
        QTest::newRow("PageIndex") << "PageIndex" << QVariant(1);
        QTest::newRow("fastRead") << "fastRead" << QVariant(1);
        QTest::newRow("SkinName") << "SkinName" << QVariant(QStringLiteral("Garnet (internal)"));
        QTest::newRow("SortProjectList") << "SortProjectList" << QVariant(QStringLiteral("pstatus DESC"));
        QTest::newRow("LastLogin") << "LastLogin" << QVariant(QString());
        QTest::newRow("ApiAddress") << "ApiAddress" << QVariant(QStringLiteral("http://127.0.0.1:8080"));
        // The table's default is already a full address, which has to match what is built from an
        // unset WebAddress.
        QTest::newRow("PasswordReminderPage")
            << "PasswordReminderPage" << QVariant(QStringLiteral("http://127.0.0.1:8080/Przypomnienie.html"));
    }
    void defaultsWithoutStore() {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        const TQamSettings settings;
        QVERIFY(!settings.Exists());
        // The setting's declared type selects the getter. The pointer is used unchecked, so every
        // name in the rows must exist in the settings table.
        switch (QamSettingInfo(name)->Type) {
        case TQamSettingType::Integer:
            QCOMPARE(settings.GetInt(name), expected.toInt());
            // The caller's fallback wins over the table's default: GetInt("PageIndex") gives 1,
            // while this call gives 77, a number that none of the integer rows has as its default.
            QCOMPARE(settings.GetFromConfigInt(name, 77), 77);
            break;
        case TQamSettingType::Flag:
            QCOMPARE(settings.GetBool(name), expected.toBool());
            // Passes the opposite of the default, so the result shows that the fallback was used
            // and not the table.
            QCOMPARE(settings.GetFromConfigBool(name, !expected.toBool()), !expected.toBool());
            break;
        case TQamSettingType::Text:
            QCOMPARE(settings.GetString(name), expected.toString());
            break;
        }
        // Reading never creates the store.
        QVERIFY(!QFile::exists(fFile));
    }

    // The service's pages live under WebAddress unless a full address is set for them.
    void pagesFollowWebAddress_data() {
        QTest::addColumn<QString>("webAddress"); // empty: not set
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: not set
        QTest::addColumn<QString>("expected");
        // Ends with a slash on purpose: joined with a path such as "/zasady", the result must
        // contain one slash between them, not two.
        const QString web = QStringLiteral("https://zorvek.example.pl:8443/");
        QTest::newRow("home page") << web << "HomePage"
                                   << ""
                                   << "https://zorvek.example.pl:8443/";
        QTest::newRow("password reminder") << web << "PasswordReminderPage"
                                           << ""
                                           << "https://zorvek.example.pl:8443/Przypomnienie.html";
        QTest::newRow("terms")
            << web << "TermsPage"
            << ""
            << "https://zorvek.example.pl:8443/index.php?mod=show&page=Regulamin&tpl_home=index_empty";
        QTest::newRow("producer") << web << "ProducerPage"
                                  << ""
                                  << "https://zorvek.example.pl:8443/";
        // The expected host is the built-in default, not the ApiAddress stored by the test, so
        // pages do not follow ApiAddress.
        QTest::newRow("WebAddress not set, ApiAddress set")
            << ""
            << "TermsPage"
            << ""
            << "http://127.0.0.1:8080/index.php?mod=show&page=Regulamin&tpl_home=index_empty";
        QTest::newRow("stored path") << web << "TermsPage"
                                     << "/zasady"
                                     << "https://zorvek.example.pl:8443/zasady";
        // A stored value with its own scheme and host is returned unchanged and WebAddress plays
        // no part.
        QTest::newRow("stored full address") << web << "HomePage"
                                             << "http://inny.pl/start"
                                             << "http://inny.pl/start";
    }
    void pagesFollowWebAddress() {
        QFETCH(QString, webAddress);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const TQamSettings settings;
        // Written in every row with a host that no expected value contains, so a page wrongly
        // built from it would fail the comparison.
        settings.SetToConfigString(QStringLiteral("ApiAddress"), QStringLiteral("http://api.example.pl"));
        // Leaves the key out of the file when the column is empty; writing an empty string would
        // store a value instead.
        if (!webAddress.isEmpty())
            settings.SetToConfigString(QStringLiteral("WebAddress"), webAddress);
        if (!stored.isEmpty())
            settings.SetToConfigString(name, stored);
        QCOMPARE(settings.GetString(name), expected);
        // The main window reads with the table's default as fallback.
        QCOMPARE(settings.GetFromConfigString(name, QamSettingInfo(name)->Default.toString()), expected);
    }

    void firstWriteCreatesStore() {
        const TQamSettings settings;
        // A negative number, to show that the sign survives being written and read.
        settings.SetToConfigInt(QStringLiteral("Left"), -1200);
        QVERIFY(QFile::exists(fFile));
        QVERIFY(settings.Exists());
        settings.SetToConfigBool(QStringLiteral("Skin"), false);
        // Full of characters with a meaning in INI files. The comma matters most: unquoted, it
        // would make QSettings read the value back as a list.
        const QString text = QStringLiteral("zażółć, \"gęślą\" = jaźń; [x] #1\\2");
        settings.SetToConfigString(QStringLiteral("SortProjectList"), text);

        // Reads through a second object, so nothing kept in members of the first one can satisfy
        // the checks.
        const TQamSettings again;
        QCOMPARE(again.GetFromConfigInt(QStringLiteral("Left"), 0), -1200);
        QCOMPARE(again.GetBool(QStringLiteral("Skin")), false);
        QCOMPARE(again.GetString(QStringLiteral("SortProjectList")), text);
        // Values not written keep their defaults in an existing store.
        QCOMPARE(again.GetInt(QStringLiteral("PageIndex")), 1);
    }

    // All rows use the key Width, because the getter called decides the type and not the setting's
    // entry in the table.
    void typedReads_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("expected"); // null: the read raises
        QTest::newRow("int") << QByteArray("Width=640") << "int" << QVariant(640);
        QTest::newRow("int with blanks") << QByteArray("Width= 12 ") << "int" << QVariant(12);
        QTest::newRow("int from text") << QByteArray("Width=abc") << "int" << QVariant();
        // Above 2147483647, the largest 32-bit int; the read must raise and neither wrap nor
        // clamp.
        QTest::newRow("int too large") << QByteArray("Width=99999999999") << "int" << QVariant();
        QTest::newRow("flag 0") << QByteArray("Width=0") << "bool" << QVariant(false);
        QTest::newRow("flag any non-zero") << QByteArray("Width=2") << "bool" << QVariant(true);
        QTest::newRow("flag word") << QByteArray("Width=true") << "bool" << QVariant(true);
        // Only numbers and known words count as flags; other text raises and does not quietly
        // become false.
        QTest::newRow("flag from text") << QByteArray("Width=tak") << "bool" << QVariant();
        QTest::newRow("text from number")
            << QByteArray("Width=123") << "text" << QVariant(QStringLiteral("123"));
        // The unquoted comma makes QSettings deliver a list of two strings, which must raise and
        // not lose the second part.
        QTest::newRow("text from list") << QByteArray("Width=a, b") << "text" << QVariant();
    }
    void typedReads() {
        QFETCH(QByteArray, line);
        QFETCH(QString, type);
        QFETCH(QVariant, expected);
        // A file per row: QSettings would not notice a rewrite of the same size within a second.
        fFile = fDir.filePath(QLatin1String(QTest::currentDataTag()) + QStringLiteral(".conf"));
        WriteRaw(line);
        const TQamSettings settings(fFile);
        const QString name = QStringLiteral("Width");
        // The return type has to be spelled out, as the branches return int, bool and QString. The
        // fallback -1 is not expected by any int row, so falling back can't pass for a successful
        // read.
        const auto read = [&]() -> QVariant {
            if (type == QLatin1String("int"))
                return settings.GetFromConfigInt(name, -1);
            if (type == QLatin1String("bool"))
                return settings.GetFromConfigBool(name, false);
            return settings.GetFromConfigString(name, QString());
        };
        // Only a QVariant() without a value is null here; QVariant(false) is not, so the "flag 0"
        // row still goes to the comparison.
        if (expected.isNull()) {
            QVERIFY_THROWS_EXCEPTION(EQamError, read());
        } else {
            QCOMPARE(read(), expected);
        }
    }

    void autostartEntry() {
        const QString file = QamAutostart::FileName();
        QCOMPARE(file, fDir.filePath(QStringLiteral("config/autostart/zorvek.desktop")));
        // No entry gives an empty command and not an error. init() does not delete this file, so
        // the test relies on the fresh directory and removes the entry itself.
        QVERIFY(QamAutostart::Command().isEmpty());

        const QString command = QamAutostart::CommandFor(QStringLiteral("/opt/moje \"programy\"/zorvek"));
        // Once C++ escapes are resolved, each inner quote is preceded by two backslashes. Desktop
        // entries are unescaped twice, first as a string and then as a quoted argument: two
        // backslashes and a quote become one backslash and a quote, then a plain quote.
        QCOMPARE(command, QStringLiteral("\"/opt/moje \\\\\"programy\\\\\"/zorvek\" /min"));
        QVERIFY(QamAutostart::Write(command));
        // Command() returns the text just as it was written, escapes included, so it can be
        // compared directly with the result of CommandFor().
        QCOMPARE(QamAutostart::Command(), command);
        QVERIFY(QamAutostart::Command() != QamAutostart::CommandFor(QStringLiteral("/usr/bin/zorvek")));

        QVERIFY(QamAutostart::Remove());
        QVERIFY(!QFile::exists(file));
        QVERIFY(QamAutostart::Command().isEmpty());
        // Removing an entry that is already gone counts as success, so callers need not check for
        // it first.
        QVERIFY(QamAutostart::Remove());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
