// Tests of the shared utilities: text splitting and replacing, number corrections, Unix times on the
// local wall clock (run in a zone with summer time), hexadecimal coding, colours, plural forms and
// the name/value list.
#include "util/QamError.h"
#include "util/QamInlineClasses.h"
#include "util/QamInlineUtils.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <ctime>

// Calls the utility functions with fixed inputs and compares the results with literal expected
// values, so a change of behaviour shows up as one failing named row. A slot ending in _data fills
// a table, and Qt Test runs the slot of the same base name once for each row, which fetches its
// columns by name. Slots without such a partner hold their few cases inline. The cases depend on
// each other only through the process environment: initTestCase runs first and sets the time zone
// and the folder variables that the time and folder cases rely on.
class TestUtil : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void replaceString_data();
    void replaceString();
    void rozbij_data();
    void rozbij();
    void korektaS2C_data();
    void korektaS2C();
    void korektaTexts_data();
    void korektaTexts();
    void unixTimes_data();
    void unixTimes();
    void unixTimesIgnoreZone();
    void dayBounds();
    void unixTexts_data();
    void unixTexts();
    void dateTimeTexts_data();
    void dateTimeTexts();
    void floatTexts_data();
    void floatTexts();
    void hexCoding_data();
    void hexCoding();
    void htmlTexts_data();
    void htmlTexts();
    void mpos_data();
    void mpos();
    void colours();
    void readableColours_data();
    void readableColours();
    void plural_data();
    void plural();
    void folders();
    void lista();
    void fieldChecks_data();
    void fieldChecks();
    void valueFromFile();

private:
    // The directory is created with the test object, before initTestCase redirects TMPDIR into it,
    // and is removed when the object is destroyed.
    QTemporaryDir fHome; // stands in for the user's data and temporary folders
};

// Qt Test runs this once before the other slots, and a failed check here keeps them from running,
// so no case works with a half-prepared environment.
void TestUtil::initTestCase() {
    QVERIFY(fHome.isValid());
    qputenv("TZ", "Europe/Warsaw");
    // Setting TZ alone does not refresh zone data the C library has already loaded; tzset makes it
    // read the variable again. Without it the time cases could run in the machine's own zone.
    tzset();
    // folders() expects exactly these two paths back, so the values here and the checks there must
    // change together.
    qputenv("XDG_DATA_HOME", fHome.filePath("data").toUtf8());
    qputenv("TMPDIR", fHome.path().toUtf8());
}

void TestUtil::replaceString_data() {
    // Bare string literals in a row become QString values through an overload in Qt Test, which is
    // why QString columns need no explicit conversion.
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("oldPattern");
    QTest::addColumn<QString>("newPattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << "a-b-c"
                                      << "-"
                                      << "+"
                                      << "a+b+c";
    // Each of the two letters is replaced once, giving four. Searching the inserted text again
    // would find the pattern in its own replacement and have no natural end.
    QTest::newRow("inserted text not searched again") << "aa"
                                                      << "a"
                                                      << "aa"
                                                      << "aaaa";
    QTest::newRow("case-sensitive") << "Aa"
                                    << "a"
                                    << "x"
                                    << "Ax";
    // The first two letters are consumed as one match, so the third stands alone and is copied:
    // "b" followed by "a".
    QTest::newRow("left to right, no overlap") << "aaa"
                                               << "aa"
                                               << "b"
                                               << "ba";
    // An empty pattern matches at every position, so the rule fixed here is that the text comes
    // back unchanged.
    QTest::newRow("empty pattern") << "abc"
                                   << ""
                                   << "x"
                                   << "abc";
}

void TestUtil::replaceString() {
    QFETCH(QString, s);
    QFETCH(QString, oldPattern);
    QFETCH(QString, newPattern);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceString(s, oldPattern, newPattern), expected);
}

void TestUtil::rozbij_data() {
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("keepEmpty");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empties dropped") << "a;;b;"
                                     << ";" << false << QStringList{"a", "b"};
    // Only a piece that is closed or followed by something counts: the gap between the two
    // semicolons gives an empty piece, but the separator at the very end does not open another
    // one. The result is three pieces, not four.
    QTest::newRow("empties kept") << "a;;b;"
                                  << ";" << true << QStringList{"a", "", "b"};
    QTest::newRow("leading empty kept") << ";a"
                                        << ";" << true << QStringList{"", "a"};
    // The separator is the six visible characters #13#10, not a real line break, and it is matched
    // as a whole rather than as a set of characters.
    QTest::newRow("long separator") << "x#13#10y#13#10"
                                    << "#13#10" << false << QStringList{"x", "y"};
    QTest::newRow("no separator") << "abc"
                                  << ";" << true << QStringList{"abc"};
    // An empty text gives no pieces at all, even with empties kept, so a caller cannot count on a
    // first element.
    QTest::newRow("empty text") << ""
                                << ";" << true << QStringList{};
}

void TestUtil::rozbij() {
    QFETCH(QString, s);
    QFETCH(QString, separator);
    QFETCH(bool, keepEmpty);
    QFETCH(QStringList, expected);
    // The list starts with a stale entry to prove that QamRozbij replaces the contents of its
    // output instead of appending to them.
    QStringList pieces{"left over"};
    QamRozbij(pieces, s, separator, keepEmpty);
    QCOMPARE(pieces, expected);
}

void TestUtil::korektaS2C_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    QTest::newRow("half up, below in binary") << "2.345" << 2 << 2.35;
    QTest::newRow("below half") << "2.344" << 2 << 2.34;
    // Blanks are taken out before the number is read, so "1 234.567" is read as 1234.567 and then
    // rounded to 1234.57.
    QTest::newRow("blanks removed") << "1 234.567" << 2 << 1234.57;
    // Zero decimals does not mean a whole number: the result still has two. The double nearest to
    // 1.005 lies slightly below it, so rounding the raw binary value would give 1.00; the expected
    // 1.01 needs a correction for that.
    QTest::newRow("system decimals") << "1.005" << 0 << 1.01;
    QTest::newRow("three decimals") << "1.0005" << 3 << 1.001;
    QTest::newRow("empty") << "" << 2 << 0.0;
    // The text is refused as a whole; reading up to the comma would give 1 instead of 0.
    QTest::newRow("comma is no separator") << "1,5" << 2 << 0.0;
    QTest::newRow("not a number") << "abc" << 2 << 0.0;
}

void TestUtil::korektaS2C() {
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    QCOMPARE(KorektaS2C(text, decimals), expected);
}

// Three text-to-text functions share this table, and the first column selects which one a row is
// for.
void TestUtil::korektaTexts_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("DS2S decimal") << "DS2S"
                                  << "1.5"
                                  << "1.50000";
    QTest::newRow("DS2S blanks") << "DS2S"
                                 << "1 234.5"
                                 << "1234.50000";
    QTest::newRow("DS2S negative") << "DS2S"
                                   << "-0.25"
                                   << "-0.25000";
    QTest::newRow("DS2S empty") << "DS2S"
                                << ""
                                << "0.00000";
    // The word NULL counts as an absent value and gives the same zero as an empty text, with five
    // decimals.
    QTest::newRow("DS2S NULL") << "DS2S"
                               << "NULL"
                               << "0.00000";
    // Unreadable text gives a zero with two decimals, while an empty one gives five. Code
    // comparing these texts literally would see two different zeros.
    QTest::newRow("DS2S letters") << "DS2S"
                                  << "abc"
                                  << "0.00";
    QTest::newRow("DS2S comma") << "DS2S"
                                << "1,5"
                                << "0.00";
    QTest::newRow("IS2S number") << "IS2S"
                                 << " 1 2 "
                                 << "12";
    QTest::newRow("IS2S negative") << "IS2S"
                                   << "-7"
                                   << "-7";
    // A fraction is not cut down to its whole part: the text fails to read as an integer, so the
    // answer is 0 and not 1.
    QTest::newRow("IS2S decimal") << "IS2S"
                                  << "1.5"
                                  << "0";
    QTest::newRow("IS2S letters") << "IS2S"
                                  << "abc"
                                  << "0";
    QTest::newRow("IS2S NULL") << "IS2S"
                               << "NULL"
                               << "0";
    QTest::newRow("IS2S blank") << "IS2S"
                                << " "
                                << "0";
    // This is 2 to the power of 32, one more than an unsigned 32-bit integer holds; a narrower
    // conversion would wrap to 0 or fail.
    QTest::newRow("IS2S beyond 32 bits") << "IS2S"
                                         << "4294967296"
                                         << "4294967296";
    QTest::newRow("S2P rounded") << "S2P"
                                 << "2.345"
                                 << "2.35";
    // Rounding to two decimals comes with grouping of the whole part in threes from the right:
    // 1234567.5 becomes 1, 234, 567 and then .50.
    QTest::newRow("S2P grouped") << "S2P"
                                 << "1234567.5"
                                 << "1 234 567.50";
    QTest::newRow("S2P negative") << "S2P"
                                  << "-1234"
                                  << "-1 234.00";
    QTest::newRow("S2P unreadable") << "S2P"
                                    << "x"
                                    << "0.00";
}

// The last branch takes any name other than DS2S and IS2S, so a misspelt function name in a row
// would silently test KorektaS2P.
void TestUtil::korektaTexts() {
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    if (function == "DS2S")
        QCOMPARE(KorektaDS2S(text), expected);
    else if (function == "IS2S")
        QCOMPARE(KorektaIS2S(text), expected);
    else
        QCOMPARE(KorektaS2P(text), expected);
}

void TestUtil::unixTimes_data() {
    QTest::addColumn<QDateTime>("wallClock");
    QTest::addColumn<qint32>("seconds");
    // Builds a date and time in the local zone, so that each row carries a zone offset which the
    // conversion has to disregard.
    const auto local = [](int y, int m, int d, int h, int n, int s) {
        return QDateTime(QDate(y, m, d), QTime(h, n, s));
    };
    // Midnight on the local clock maps to 0. As a true instant it would be -3600, because Warsaw
    // was one hour ahead of UTC.
    QTest::newRow("epoch") << local(1970, 1, 1, 0, 0, 0) << 0;
    QTest::newRow("winter noon") << local(2013, 1, 1, 12, 0, 0) << 1357041600;
    // The clock reading is counted as if it were UTC: 84605 seconds into the day, for 23:30:05. A
    // real conversion from summer time would come out 7200 lower.
    QTest::newRow("summer evening") << local(2020, 7, 15, 23, 30, 5) << 1594855805;
    // One second before the epoch is -1, a normal result here, so callers cannot use -1 as an
    // error mark.
    QTest::newRow("before epoch") << local(1969, 12, 31, 23, 59, 59) << -1;
    // When summer time ends, 2:30 occurs twice on the local clock. Counting the reading itself
    // gives one number for both, and the way back must return 2:30 as well.
    QTest::newRow("hour repeated in autumn") << local(2013, 10, 27, 2, 30, 0) << 1382841000;
}

void TestUtil::unixTimes() {
    QFETCH(QDateTime, wallClock);
    QFETCH(qint32, seconds);
    QCOMPARE(DateTimeToUnix(wallClock), seconds);
    // Date and time are compared separately because comparing two QDateTime values compares
    // instants, which would bring the zone of the returned value into the check.
    const QDateTime back = UnixToDateTime(seconds);
    QCOMPARE(back.date(), wallClock.date());
    QCOMPARE(back.time(), wallClock.time());
}

// Noon gives the same number whether the value is marked as UTC or as five hours behind it: only
// the displayed clock fields count, not the instant they denote.
void TestUtil::unixTimesIgnoreZone() {
    const QDate day(2013, 1, 1);
    const QTime noon(12, 0, 0);
    QCOMPARE(DateTimeToUnix(QDateTime(day, noon, Qt::UTC)), 1357041600);
    QCOMPARE(DateTimeToUnix(QDateTime(day, noon, Qt::OffsetFromUTC, -5 * 3600)), 1357041600);
    // Half a second rounds up to the next whole second instead of being cut off.
    QCOMPARE(DateTimeToUnix(QDateTime(day, QTime(12, 0, 0, 500))), 1357041601);
    // An invalid date gives 0, the same number as the epoch, so the result alone cannot tell the
    // two apart.
    QCOMPARE(DateTimeToUnix(QDateTime()), 0);
}

void TestUtil::dayBounds() {
    const QDateTime value(QDate(2024, 2, 29), QTime(13, 14, 15));
    QCOMPARE(DateStartDay(value), QString("2024-02-29 00:00:00"));
    QCOMPARE(DateEndDay(value), QString("2024-02-29 23:59:59"));
}

void TestUtil::unixTexts_data() {
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("expected");
    // The number is 43200 seconds after noon on 1 January, which is exactly 00:00:00 on the 2nd,
    // and a zero time is left out of the text.
    QTest::newRow("midnight drops the time") << "1357084800"
                                             << "2013-01-02";
    QTest::newRow("noon") << " 1357041600 "
                          << "2013-01-01 12:00:00";
    QTest::newRow("not a number") << "abc"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    // Only whole seconds are read; a fraction makes the text unreadable and gives an empty result
    // rather than a rounded time.
    QTest::newRow("fraction") << "1357041600.5"
                              << "";
}

void TestUtil::unixTexts() {
    QFETCH(QString, seconds);
    QFETCH(QString, expected);
    QCOMPARE(QamUnixTextToStr(seconds), expected);
}

void TestUtil::dateTimeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: the text is refused
    QTest::newRow("date") << "2013-01-01" << QDateTime(QDate(2013, 1, 1), QTime(0, 0));
    QTest::newRow("date and time") << "2013-01-01 12:00:00" << QDateTime(QDate(2013, 1, 1), QTime(12, 0));
    QTest::newRow("short fields") << " 2013-1-5 8:05 " << QDateTime(QDate(2013, 1, 5), QTime(8, 5));
    QTest::newRow("milliseconds") << "2013-01-01 12:00:00.5"
                                  << QDateTime(QDate(2013, 1, 1), QTime(12, 0, 0, 500));
    // A time without a date is placed on 30 December 1899, so a successful read does not mean that
    // the text contained a day.
    QTest::newRow("time alone") << "12:30" << QDateTime(QDate(1899, 12, 30), QTime(12, 30));
    // Seconds are refused here although QamUnixTextToStr accepts the same digits; the two readers
    // take different formats.
    QTest::newRow("unix seconds") << "1357041600" << QDateTime();
    QTest::newRow("no such day") << "2013-02-30" << QDateTime();
    QTest::newRow("no such hour") << "2013-01-01 25:00" << QDateTime();
    QTest::newRow("words") << "jutro" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestUtil::dateTimeTexts() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QDateTime read;
    QCOMPARE(QamStrToDateTime(text, read), expected.isValid());
    QCOMPARE(read, expected);
    // The written form has whole seconds only, so a value with milliseconds could not survive the
    // round trip and is left out. Refused texts have nothing to write.
    if (expected.isValid() && expected.time().msec() == 0) {
        const QString written = QamDateTimeToStr(expected);
        // The length shows which form was chosen: 10 characters for a date alone at midnight, 19
        // for a date with hours, minutes and seconds.
        QCOMPARE(written.size(), expected.time() == QTime(0, 0) ? 10 : 19);
        QVERIFY(QamStrToDateTime(written, read));
        QCOMPARE(read, expected);
    }
}

void TestUtil::floatTexts_data() {
    // Whole values are written as 1.0 rather than 1, because Qt Test checks the type of each value
    // against its column and an int would abort the run.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1.0 << "1";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("negative") << -1234.25 << "-1234.25";
    // The sum in binary is slightly above 0.3; fifteen significant digits are few enough to hide
    // the difference.
    QTest::newRow("15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("zero") << -0.0 << "0";
    QTest::newRow("large") << 1e20 << "1e+20";
    QTest::newRow("small") << 0.00001 << "1e-05";
    QTest::newRow("15 digits whole") << 123456789012345.0 << "123456789012345";
    // One digit more than fits: the last two digits, 56, round to 6, and the number switches to
    // exponent form.
    QTest::newRow("16 digits whole") << 1234567890123456.0 << "1.23456789012346e+15";
    // A tie at the 15th digit rounds away from zero.
    QTest::newRow("tie") << 763287067388048.5 << "763287067388049";
    QTest::newRow("negative tie") << -616621507701774.5 << "-616621507701775";
}

void TestUtil::floatTexts() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QamFloatToStr(value), text);
}

void TestUtil::hexCoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("letters") << QByteArray("AB") << QByteArray("4142");
    // The length is passed explicitly because the first byte is zero, and a plain C string would
    // end there and leave the array empty.
    QTest::newRow("high bytes") << QByteArray("\x00\xff\x7f", 3) << QByteArray("00FF7F");
    QTest::newRow("utf-8 e-mail") << QString("ż@x.pl").toUtf8() << QByteArray("C5BC40782E706C");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestUtil::hexCoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, hex);
    QCOMPARE(QamZakodujDane(bytes), hex);
    QCOMPARE(QamDekodujDane(hex), bytes);
    // Encoding writes upper-case digits, but decoding must accept either case.
    QCOMPARE(QamDekodujDane(hex.toLower()), bytes);
    QCOMPARE(S2B(bytes), "%binary%" + QString::fromLatin1(hex));
}

void TestUtil::htmlTexts_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pseudo html") << "pseudo"
                                 << "  [[b]]x_ y[[/b]] "
                                 << "<b>x&nbsp;y</b>";
    // CR LF counts as one break, a lone LF or CR as one each, and LF CR as two, which is why the
    // text ends with a double tag.
    QTest::newRow("line breaks") << "nl2br"
                                 << "a\r\nb\nc\rd\n\r"
                                 << "a<BR />b<BR />c<BR />d<BR /><BR />";
    QTest::newRow("entities any case") << "ltgt"
                                       << "&LT;a&gt;&Gt;"
                                       << "<a>>";
    QTest::newRow("display name") << "email"
                                  << " Jan Kos &lt;jan@x.pl&gt;"
                                  << "Jan Kos";
    // The part before the address is the result, so an address without a name gives an empty text
    // and not the address itself.
    QTest::newRow("bare address") << "email"
                                  << "<jan@x.pl>"
                                  << "";
    QTest::newRow("no address") << "email"
                                << " Jan "
                                << "Jan";
    QTest::newRow("font size in points") << "rich"
                                         << "<FONT SIZE=\"10\">x</FONT><font color=#ff0000 size=8>y</font>"
                                         << "<FONT style=\"font-size:10pt\">x</FONT>"
                                            "<font color=#ff0000 style=\"font-size:8pt\">y</font>";
    // A word joiner (U+2060) goes in after a slash between letters, which stops a line from
    // breaking there. The slash in 1/2 and those inside a tag stay untouched, as a joiner in an
    // attribute would corrupt the link.
    QTest::newRow("phrase with a slash kept whole")
        << "rich"
        << "login i/lub hasło, 1/2, <a href=\"x/y\">a/b</a>"
        << "login i/\u2060lub hasło, 1/2, <a href=\"x/y\">a/\u2060b</a>";
    QTest::newRow("not a font's size") << "rich"
                                       << "<table size=\"3\"><b>size=\"3\"</b>"
                                       << "<table size=\"3\"><b>size=\"3\"</b>";
    QTest::newRow("unclosed tag left as it is") << "rich"
                                                << "a/b <FONT SIZE=2"
                                                << "a/\u2060b <FONT SIZE=2";
    // Yellow is darkened until it reads on the given backgrounds and keeps equal red and green
    // parts; black already reads well, so its tag is copied as written.
    QTest::newRow("colours readable on pale pages")
        << "rich on white"
        << "<FONT COLOR=\"#ffff00\">W trakcie</FONT> <font color=#000000>x</font>"
        << "<FONT color=\"#717100\">W trakcie</FONT> <font color=#000000>x</font>";
}

void TestUtil::htmlTexts() {
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    if (function == "pseudo")
        QCOMPARE(DecodePseudoHTML(text), expected);
    else if (function == "nl2br")
        QCOMPARE(NL2BR(text), expected);
    else if (function == "ltgt")
        QCOMPARE(cLTGT(text), expected);
    else if (function == "rich")
        QCOMPARE(QamRichText(text), expected);
    else if (function == "rich on white")
        QCOMPARE(QamRichText(text, {0xFFFFFF, 0xF0EEF5}), expected);
    else
        QCOMPARE(trimEmail(text), expected);
}

// Positions count from 1 and 0 means not found. Quoted runs are skipped but still counted: in 'b'b
// the match is the fourth character.
void TestUtil::mpos_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "b"
                           << "ab" << 2;
    QTest::newRow("after single-quoted run") << "b"
                                             << "'b'b" << 4;
    // Inside a single-quoted run a double quote is ordinary text. If it opened a run of its own,
    // the semicolon would be hidden and the answer would be 0.
    QTest::newRow("double quote inside single run") << ";"
                                                    << "'\"';x" << 4;
    QTest::newRow("only quoted") << ";"
                                 << "\"a;b\"" << 0;
    QTest::newRow("several characters") << "and"
                                        << "x 'and' and" << 9;
    QTest::newRow("longer than text") << "abc"
                                      << "ab" << 0;
}

void TestUtil::mpos() {
    QFETCH(QString, needle);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(MPos(needle, text), expected);
}

void TestUtil::colours() {
    // Red sits in the lowest byte, green in the next and blue above it, so 18, 52 and 86 print as
    // 12, 34 and 56 in that order. Hexadecimal constants below therefore read as blue, green, red.
    const qint32 colour = 18 | (52 << 8) | (86 << 16);
    QCOMPARE(IntToRGBColor(colour), QString("#123456"));
    QCOMPARE(IntToRGBColor(255 | (128 << 8) | (0x7F << 24)), QString("#ff8000"));
    // The result is the mean of the three parts: 18 + 52 + 86 is 156, and a third of that is 52.
    QCOMPARE(ColorToDiv(colour), 52);
    QCOMPARE(ColorToDiv(1 | (1 << 8)), 1); // 2/3 rounds to 1
    QCOMPARE(ColorToDiv(0xFFFFFF), 255);
    QCOMPARE(ZmianaKoloru(0xFFFFFF, -10), 0xF5F5F5);
    // The shift applies to each part separately and stops at the limits: 01 becomes 0B, FE stops
    // at FF, 05 becomes 0F. The top byte, 33, is dropped.
    QCOMPARE(ZmianaKoloru(0x01FE05 | (0x33 << 24), 10), 0x0BFF0F);
    QCOMPARE(ZmianaKoloru(0x000005, -10), 0);
    // This is FF00000F as a signed 32-bit number. Such a negative value comes back unchanged,
    // unlike the positive one above, whose top byte is removed.
    QCOMPARE(ZmianaKoloru(-16777201, 40), -16777201);
}

void TestUtil::readableColours_data() {
    QTest::addColumn<qint32>("color");
    QTest::addColumn<qint32>("background");
    QTest::addColumn<bool>("kept"); // already readable: unchanged
    QTest::newRow("yellow on white") << 0x00FFFF << 0xFFFFFF << false;
    QTest::newRow("green on white") << 0x00FF00 << 0xFFFFFF << false;
    QTest::newRow("grey on white") << 0x909090 << 0xFFFFFF << false;
    QTest::newRow("maroon on dark grey") << 0x3A1B8E << 0x36312E << false;
    QTest::newRow("yellow on dark grey") << 0x00FFFF << 0x36312E << true;
    QTest::newRow("black on white") << 0 << 0xFFFFFF << true;
    QTest::newRow("mid grey page") << 0x808080 << 0x777777 << false;
    // Yellow is lighter than this page, and even white would hardly stand out from it, so the
    // colour has to pass the page's brightness and end up darker.
    QTest::newRow("yellow across a pale page") << 0x00FFFF << 0xF0EEF5 << false;
    QTest::newRow("white across a mid blue") << 0xFFFFFF << 0xB37C4F << false;
}

void TestUtil::readableColours() {
    QFETCH(qint32, color);
    QFETCH(qint32, background);
    QFETCH(bool, kept);
    const qint32 readable = QamReadableColor(color, background);
    // The ratio is measured on the returned colour, so any shade that is readable enough passes; a
    // failure prints the colour that was chosen.
    QVERIFY2(QamContrastRatio(readable, background) >= QamReadableContrast,
             qPrintable(IntToRGBColor(readable)));
    if (kept)
        QCOMPARE(readable, color);
    // The hue (degrees; -1 for a grey) stays, within rounding.
    const auto hue = [](qint32 c) {
        const double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        const double max = qMax(r, qMax(g, b)), range = max - qMin(r, qMin(g, b));
        if (range == 0)
            return -1.0;
        const double h = max == r ? (g - b) / range : max == g ? 2 + (b - r) / range : 4 + (r - g) / range;
        // Adding 360 before the remainder turns a negative angle into its positive equal: the
        // maroon row, with parts 142, 27 and 58, gives about -16, which becomes 344.
        return std::fmod(h * 60 + 360, 360);
    };
    QVERIFY(qAbs(hue(readable) - hue(color)) <= 2);
    // Black against white is the highest ratio the scale has and anchors the calculation used
    // above.
    QCOMPARE(QamContrastRatio(0xFFFFFF, 0), 21.0);
}

void TestUtil::plural_data() {
    QTest::addColumn<QList<qint64>>("numbers");
    QTest::addColumn<QString>("form");
    QTest::newRow("one") << QList<qint64>{1, -1} << "dzień";
    QTest::newRow("two to four") << QList<qint64>{2, 3, 4, 22, 23, 24, 102, 1034} << "dni2";
    // The numbers 12 to 14 and 112 belong here despite their last digit, and so do 21 and 101:
    // only 1 and -1 take the singular. The element type is spelled out because the column expects
    // exactly this list type.
    QTest::newRow("many") << QList<qint64>{0, 5, 11, 12, 13, 14, 20, 21, 25, 100, 101, 111, 112, 1000}
                          << "dni5";
}

void TestUtil::plural() {
    QFETCH(QList<qint64>, numbers);
    QFETCH(QString, form);
    for (qint64 n : numbers)
        QVERIFY2(MSL(n, "dzień", "dni2", "dni5") == form, qPrintable(QString::number(n)));
}

void TestUtil::folders() {
    QCOMPARE(GetAppData(), fHome.filePath("data"));
    // The temporary folder ends with a slash and the data folder does not, so only the first can
    // have a file name appended directly.
    QCOMPARE(GetTempDir(), fHome.path() + "/");
    QCOMPARE(MBoolToStr(true), QString("1"));
    QCOMPARE(MBoolToStr(false), QString("0"));
    QVERIFY(DetectWindows() > 55);
}

void TestUtil::lista() {
    TMLista lista;
    // Add returns the index of the new entry and stores the name in lower case, as the later
    // lookups that return "tab" show.
    QCOMPARE(lista.Add("Tab", "x", "Tabela"), 0);
    QCOMPARE(lista.FindValueExt("TAB", "d"), QString("Tabela"));
    QCOMPARE(lista.FindValueExt("other", "d"), QString("d"));
    // This lookup goes the other way: it searches the values, ignoring case, and returns the name
    // of the entry.
    QCOMPARE(lista.FindValueD("x", "d"), QString("tab"));
    QCOMPARE(lista.FindValueD("X", "d"), QString("tab"));
    // An index outside the list, on either side, gives an empty text instead of failing.
    QCOMPARE(lista.GetIndexName(5), QString());
    QCOMPARE(lista.GetIndexName(-1), QString());

    // An exact comparison: "Tab" does not match the stored "tab" and appends.
    QCOMPARE(lista.AddOrReplace("Tab", "y"), 1);
    QCOMPARE(lista.getCount(), 2);
    QCOMPARE(lista.GetIndexName(1), QString("tab"));
    // The result -1 means that an existing entry was replaced, not that the call failed. With two
    // entries named "tab", only the first gets the new value, and lookups by name find that one
    // too.
    QCOMPARE(lista.AddOrReplace("tab", "z"), -1);
    QCOMPARE(lista.GetIndexValue(0), QString("z"));
    QCOMPARE(lista.GetIndexValue(1), QString("y"));
    QCOMPARE(lista.FindValue("TaB", "d"), QString("z"));

    QCOMPARE(lista.AnsiAdd("Bin", QString("zażółć").toUtf8(), "e"), 2);
    // The bytes were stored as UTF-8 and come back as the same Polish text, so the Ansi methods
    // must decode them as UTF-8.
    QCOMPARE(lista.AnsiFindValue("BIN", "d"), QString("zażółć"));
    QCOMPARE(lista.AnsiFindValue("none", "d"), QString("d"));
    QCOMPARE(lista.AnsiAddOrReplace("bin", "q"), -1);
    QCOMPARE(lista.AnsiFindValue("bin", "d"), QString("q"));

    lista.Clear();
    QCOMPARE(lista.getCount(), 0);
    QCOMPARE(lista.FindValue("tab", "d"), QString("d"));
}

void TestUtil::fieldChecks_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    // Check names and patterns are plain ASCII in every row, so reading them as Latin-1 is exact;
    // the texts arrive as QString.
    const auto row = [](const char *name, const char *check, const QString &text, bool passes) {
        QTest::newRow(name) << QString::fromLatin1(check) << text << passes;
    };
    // The first nine digits are weighted 6, 5, 7, 2, 3, 4, 5, 6, 7 and sum to 225; the remainder
    // modulo 11 is 5, which equals the last digit.
    row("NIP valid", "#NIP#", "5260250995", true);
    row("NIP with dashes", "#NIP#", "526-025-09-95", true);
    row("NIP with PL and blanks", "#nip#", " PL 526 025 09 95 ", true);
    row("NIP wrong check digit", "#NIP#", "5260250994", false);
    row("NIP nine digits", "#NIP#", "526025099", false);
    row("NIP eleven digits", "#NIP#", "52602509955", false);
    row("NIP foreign, unchecked", "#NIP#", "DE123", true);
    // An empty field passes here and in the other number checks, so whether a field is required
    // has to be decided elsewhere. The e-mail check differs and refuses an empty text.
    row("NIP empty", "#NIP#", "", true);
    row("NIP only blanks", "#NIP#", "   ", true);
    row("NIP letters inside", "#NIP#", "526O250995", false);
    // The weights 8, 9, 2, 3, 4, 5, 6, 7 give 191, which leaves 4 modulo 11, the ninth digit.
    row("REGON valid", "#REGON#", "732065814", true);
    row("REGON with dashes", "#REGON#", "732-065-814", true);
    row("REGON wrong check digit", "#REGON#", "732065815", false);
    row("REGON fourteen digits", "#REGON#", "73206581400000", false);
    row("REGON empty", "#REGON#", "", true);
    // The weights 1, 3, 7, 9, repeated over ten digits, give 101; the 9 missing to the next
    // multiple of ten is the last digit.
    row("PESEL valid", "#PESEL#", "44051401359", true);
    row("PESEL valid 2000s", "#PESEL#", "02070803628", true);
    row("PESEL wrong sum", "#PESEL#", "44051401358", false);
    row("PESEL ten digits", "#PESEL#", "4405140135", false);
    row("PESEL empty", "#PESEL#", "", true);
    row("IBAN valid", "#IBAN#", "61109010140000071219812874", true);
    row("IBAN with PL and blanks", "#IBAN#", "PL61 1090 1014 0000 0712 1981 2874", true);
    row("IBAN lower-case pl", "#IBAN#", "pl61-1090-1014-0000-0712-1981-2874", true);
    row("IBAN wrong digit", "#IBAN#", "61109010140000071219812875", false);
    row("IBAN short", "#IBAN#", "6110901014000007121981287", false);
    row("IBAN not digits", "#IBAN#", "6110901014000007121981287.", false);
    row("IBAN empty", "#IBAN#", "", true);
    row("ISBN valid", "#ISBN#", "0-306-40615-2", true);
    // X stands for ten as the check digit: the weighted sum of the others is 199, and 209 is
    // divisible by 11.
    row("ISBN check X", "#ISBN#", "080442957X", true);
    row("ISBN wrong digit", "#ISBN#", "0306406153", false);
    row("ISBN X where a digit belongs", "#ISBN#", "030640615X", false);
    row("ISBN thirteen digits", "#ISBN#", "9780306406157", false);
    row("ISBN empty", "#ISBN#", "", true);
    row("e-mail valid", "#EMAIL#", "jan.kowalski@firma.com.pl", true);
    row("e-mail inside a text", "#EMAIL#", "Jan <jan-k@firma.pl>", true);
    row("e-mail without domain dot", "#EMAIL#", "jan@localhost", false);
    row("e-mail without at", "#EMAIL#", "jan.firma.pl", false);
    row("e-mail empty", "#EMAIL#", "", false);
    // The pattern may match anywhere in the text; a rule for the whole field needs its own
    // anchors, as in the next row.
    row("pattern matching", "[0-9]{2}-[0-9]{3}", "kod 00-950 Warszawa", true);
    row("pattern classes as written", "^\\d+$", "123", true);
    row("pattern not matching", "^[0-9]+$", "12a", false);
    // A pattern that does not compile fails every text, even one identical to the pattern.
    row("pattern invalid", "([", "([", false);
}

void TestUtil::fieldChecks() {
    QFETCH(QString, check);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    QCOMPARE(RegEXPAutp(check, text), passes);
}

void TestUtil::valueFromFile() {
    const QStringList lines{
        "pnazwa=Pierwsza", " POPIS = dwa#13#10wiersze#13#10", "bez", "pnazwa=Druga", "puste=", "wzor=a=b"};
    // Names match regardless of case, and of two lines with the same name the first one wins.
    QCOMPARE(GetValueFromFile(lines, "PNAZWA", "x"), QString("Pierwsza"));
    // Only the line is trimmed: the name keeps its blank, the value its leading one.
    QCOMPARE(GetValueFromFile(lines, "popis", "x"), QString("x"));
    // The characters #13#10 in a value turn into a real CR LF.
    QCOMPARE(GetValueFromFile(lines, "popis ", "x"), QString(" dwa\r\nwiersze\r\n"));
    // Trimming happens before the line breaks are decoded: the trailing blank goes, but the final
    // CR LF stays. In the other order both would be lost.
    QCOMPARE(GetValueFromFile({"popis=a#13#10b#13#10 "}, "popis", "x"), QString("a\r\nb\r\n"));
    // A name with nothing after the equals sign gives an empty value, while a line without the
    // sign, such as "bez", counts as absent and gives the default.
    QCOMPARE(GetValueFromFile(lines, "puste", "x"), QString());
    // The line is split at the first equals sign only, so a value may contain more of them.
    QCOMPARE(GetValueFromFile(lines, "wzor", "x"), QString("a=b"));
    QCOMPARE(GetValueFromFile(lines, "bez", "x"), QString("x"));
    QCOMPARE(GetValueFromFile({}, "idu", "0"), QString("0"));
}

QTEST_GUILESS_MAIN(TestUtil)
#include "tst_util.moc"
