// The calendar tab's marks against a real SQLite file: the look of the days of a fixture month
// (the organisation calendar's and the user's entries by kind, with and without a skin), the next
// alarm, and the organisation calendar's name of a day.
#include "db/QamDatabases.h"
#include "ui/lists/CalendarMarks.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Passed to Look() as the skin's colour and expected back as the background; it differs from the
// red and blue used for the foregrounds.
const QColor Selection(0x40, 0x80, 0xc0);

// A cache holding both calendar tables with the given rows ("pdata|typ|pstan|pnazwa"; idu 7 for the
// user's, 0 for the organisation's), in a file of its own.
std::unique_ptr<TQamDatabase> MakeCache(const QTemporaryDir &dir, const QStringList &user,
                                        const QStringList &org = {}) {
    // The counter gives each call a new file (cache1.db, cache2.db and so on), so data rows
    // sharing fDir never meet each other's tables.
    static int files = 0;
    auto db = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                             dir.filePath(QStringLiteral("cache%1.db").arg(++files)));
    db->ExecSQL(QStringLiteral("CREATE TABLE zv_kalendarz (id INTEGER PRIMARY KEY, idu INT, pdata DATETIME, "
                               "typ INT, pstan INT, pnazwa VARCHAR(250), popis TEXT)"));
    db->ExecSQL(QStringLiteral("CREATE TABLE zv_kalendarz_org (id INTEGER PRIMARY KEY, idu INT, "
                               "pdata DATETIME, typ INT, pstan INT, pnazwa VARCHAR(250))"));
    // Fields missing at the end of a row become empty strings through value(), so "2013-05-03
    // 10:00:00|1|0" has an empty pnazwa. Values go into the SQL as they are, so fixture rows must
    // not contain an apostrophe.
    const auto insert = [&db](const QString &table, const QString &idu, const QString &row) {
        const QStringList f = row.split(u'|');
        db->ExecSQL(QStringLiteral("INSERT INTO %1 (idu, pdata, typ, pstan, pnazwa) VALUES (%2, '%3', '%4', "
                                   "'%5', '%6')")
                        .arg(table, idu, f.value(0), f.value(1), f.value(2), f.value(3)));
    };
    for (const QString &row : user)
        insert(QStringLiteral("zv_kalendarz"), QStringLiteral("7"), row);
    for (const QString &row : org)
        insert(QStringLiteral("zv_kalendarz_org"), QStringLiteral("0"), row);
    db->RefreshTables();
    return db;
}

} // namespace

// The tests fill a cache, load it into a TCalendarMarks with Refresh(), and query the loaded marks
// through Look(), NextAlarm() and MarkedDays(). DayTitle() is static and reads the database
// itself, so it needs no Refresh().
class tst_calendarmarks : public QObject {
    Q_OBJECT

private slots:
    void dayLooks_data();
    void dayLooks();
    void nextAlarm_data();
    void nextAlarm();
    void dayTitle();
    void missingTablesAreEmpty();

private:
    QTemporaryDir fDir;
};

// The days refer to the fixed entries in dayLooks(); may.addDays(n) is day n + 1, so addDays(4) is
// 5 May.
void tst_calendarmarks::dayLooks_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("skin");
    QTest::addColumn<QColor>("foreground"); // invalid: the calendar's own
    QTest::addColumn<QColor>("background");
    const QColor none;
    const QDate may(2013, 5, 1);
    QTest::newRow("holiday of the organisation") << may << false << QColor(Qt::red) << none;
    // 3 May holds a kind 1 entry at 10:00 and a kind 3 entry at 12:30; the blue of the reminder
    // replaces the red.
    QTest::newRow("kind 1 and a reminder: blue wins") << may.addDays(2) << false << QColor(Qt::blue) << none;
    QTest::newRow("kind 2 without a skin") << may.addDays(4) << false << none << none;
    // Kind 2 shows just as a background, and only when a skin colour is passed in.
    QTest::newRow("kind 2 with a skin") << may.addDays(4) << true << none << Selection;
    // On 6 May the organisation's kind 1 and the user's kind 2 meet: the red foreground stays and
    // the background is dropped.
    QTest::newRow("kind 1 and 2 with a skin: no background")
        << may.addDays(5) << true << QColor(Qt::red) << none;
    // A pstan of 0 silences the alarm but does not remove the day's colour.
    QTest::newRow("reminder with its alarm off") << may.addDays(6) << false << QColor(Qt::blue) << none;
    QTest::newRow("ordinary day") << may.addDays(9) << true << none << none;
    QTest::newRow("date that does not parse") << may.addDays(10) << false << none << none;
    // An entry at 23:59:59 must still count for the 31st and not slip out of the month.
    QTest::newRow("last day of the month") << may.addDays(30) << false << QColor(Qt::blue) << none;
}

void tst_calendarmarks::dayLooks() {
    QFETCH(QDate, day);
    QFETCH(bool, skin);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    const auto db =
        MakeCache(fDir,
                  {"2013-05-03 10:00:00|1|0", "2013-05-03 12:30:00|3|1", "2013-05-05 08:00:00|2|0",
                   "2013-05-06 09:00:00|2|0", "2013-05-07 09:00:00|3|0", "2013-05-1x 09:00:00|3|1",
                   "2013-05-31 23:59:59|3|1"},
                  {"2013-05-01 00:00:00|1|0", "2013-05-06 00:00:00|1|0"});
    TCalendarMarks marks;
    marks.Refresh(*db);
    // An empty optional means that there is no skin.
    const TDayLook look = marks.Look(day, skin ? std::optional<QColor>(Selection) : std::nullopt);
    // Bold is expected on each of these days, including the ordinary one without entries.
    QVERIFY(look.Bold);
    // An absent colour becomes an invalid QColor, which is what "none" holds in the data rows.
    QCOMPARE(look.Foreground.value_or(QColor()), foreground);
    QCOMPARE(look.Background.value_or(QColor()), background);
    // The marked days are 1, 3, 5, 6, 7 and 31 May. Two entries on the 3rd count once, as do those
    // from both tables on the 6th, and the unreadable date counts for nothing.
    QCOMPARE(marks.MarkedDays(), 6);
}

void tst_calendarmarks::nextAlarm_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    const QDateTime none;
    QTest::newRow("none") << QStringList() << none;
    QTest::newRow("alarm at 10:00, the one at 09:00 is off")
        << QStringList{"2013-05-10 10:00:00|3|1", "2013-05-10 09:00:00|3|0"}
        << QDateTime(QDate(2013, 5, 10), QTime(10, 0));
    // The earliest alarm is not measured against the current time, so one from 2012 comes ahead of
    // those in 2013.
    QTest::newRow("earliest of several, past ones too")
        << QStringList{"2013-05-10 10:00:00|3|1", "2012-12-31 23:00:00|3|1", "2013-05-10 09:59:59|3|1"}
        << QDateTime(QDate(2012, 12, 31), QTime(23, 0));
    QTest::newRow("same day, earlier time later in the table")
        << QStringList{"2013-05-10 10:00:00|3|1", "2013-05-10 08:15:00|3|1"}
        << QDateTime(QDate(2013, 5, 10), QTime(8, 15));
    // Just kind 3 rings; pstan 1 on kinds 1 and 2 has no effect on the alarm.
    QTest::newRow("other kinds with pstan 1 do not ring")
        << QStringList{"2013-05-10 10:00:00|1|1", "2013-05-10 11:00:00|2|1"} << none;
    QTest::newRow("a date that does not parse is left out")
        << QStringList{"jutro|3|1", "2013-05-10 10:00:00|3|1"} << QDateTime(QDate(2013, 5, 10), QTime(10, 0));
}

void tst_calendarmarks::nextAlarm() {
    QFETCH(QStringList, rows);
    QFETCH(QDateTime, expected);
    const auto db = MakeCache(fDir, rows);
    TCalendarMarks marks;
    marks.Refresh(*db);
    QCOMPARE(marks.NextAlarm(), expected);
    // Clear() must drop both the alarm and the marked days, returning the object to its empty
    // state.
    marks.Clear();
    QVERIFY(!marks.NextAlarm().isValid());
    QCOMPARE(marks.MarkedDays(), 0);
}

void tst_calendarmarks::dayTitle() {
    // Another user's entry (idu 7) and one at another hour do not name the day.
    const auto db = MakeCache(fDir, {}, {"2013-05-03 00:00:00|1|0|Święto Konstytucji 3 Maja"});
    // These rows are inserted directly because MakeCache() gives each organisation row idu 0,
    // while one of these needs idu 7.
    db->ExecSQL(
        QStringLiteral("INSERT INTO zv_kalendarz_org (idu, pdata, typ, pnazwa) VALUES "
                       "(7, '2013-05-04 00:00:00', 1, 'Cudze'), (0, '2013-05-05 10:00:00', 1, 'Godzina')"));
    QCOMPARE(
        TCalendarMarks::DayTitle(*db, QDate(2013, 5, 3)),
        std::optional<QString>(QStringLiteral("<P ALIGN=\"CENTER\"><B>Święto Konstytucji 3 Maja</B></P>")));
    // The 4th has just the entry with idu 7, the 5th one at 10:00 instead of midnight, and the 6th
    // none. Each must give no title at all, not an empty paragraph.
    for (int day : {4, 5, 6})
        QCOMPARE(TCalendarMarks::DayTitle(*db, QDate(2013, 5, day)), std::nullopt);
}

// Refresh() and DayTitle() must accept a database without the calendar tables and give the same
// answers as for empty ones.
void tst_calendarmarks::missingTablesAreEmpty() {
    // A cache before its first synchronisation.
    TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(),
                    fDir.filePath(QStringLiteral("empty.db")));
    TCalendarMarks marks;
    marks.Refresh(db);
    QCOMPARE(marks.MarkedDays(), 0);
    QVERIFY(!marks.NextAlarm().isValid());
    QCOMPARE(TCalendarMarks::DayTitle(db, QDate(2013, 5, 3)), std::nullopt);
}

// QColor is a plain value type, so the colours can be compared without a GUI application.
QTEST_GUILESS_MAIN(tst_calendarmarks)
#include "tst_calendarmarks.moc"
