// Free utility functions: number, date, text and colour conversions shared by all layers.
// Numbers and dates are read and written with the program's fixed formats, never the system's.
#include "util/QamInlineUtils.h"

#include "util/QamError.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Text without any blank (space) characters.
QString WithoutBlanks(const QString &text) {
    // Only the plain space is removed; a tab or a no-break space between digits stays and makes
    // the number unreadable.
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

// The number in text with "." as decimal separator; none when it is not a finite number.
std::optional<double> ReadDecimal(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// RoundCorrect with an explicit number of money decimals.
double RoundCorrectWith(int decimals, double t) {
    const double p = std::pow(10.0, decimals);
    const double scaled = t * p;
    if (!std::isfinite(scaled))
        return 0;
    // The fraction is compared at five places, so a half that binary storage left just short still
    // counts. With 2 decimals 1.005 scales to 100.49999999999999; its fraction rounds to 50000,
    // and t comes back as 1.006. A negative t has no positive fraction and is returned as it is.
    const double fraction = scaled - std::trunc(scaled);
    if (std::round(fraction * 100000.0) >= 50000.0)
        return t + 1.0 / std::pow(10.0, decimals + 1);
    return t;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Any other character counts as 0, so decoding never stops on a bad digit.
    return 0;
}

// The wall-clock fields of a date-time as milliseconds since 1970-01-01, read as if UTC.
qint64 WallClockMSecs(const QDateTime &value) {
    // Reading the fields as UTC keeps the time zone and daylight saving out: the same date and
    // time give the same number on every computer.
    return QDateTime(value.date(), value.time(), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

QString ReplaceString(const QString &S, const QString &OldPattern, const QString &NewPattern) {
    // QString::replace would insert NewPattern around every character for an empty pattern.
    if (OldPattern.isEmpty())
        return S;
    QString result = S;
    result.replace(OldPattern, NewPattern, Qt::CaseSensitive);
    return result;
}

void QamRozbij(QStringList &t, const QString &S, const QString &SP, bool PusteDodac) {
    t.clear();
    qsizetype from = 0;
    if (!SP.isEmpty()) {
        for (qsizetype at = S.indexOf(SP, from); at >= 0; at = S.indexOf(SP, from)) {
            const QString piece = S.mid(from, at - from);
            // With ";" as separator, "a;;b" gives "a", "", "b" when PusteDodac is set, and "a",
            // "b" when it is not.
            if (!piece.isEmpty() || PusteDodac)
                t.append(piece);
            from = at + SP.size();
        }
    }
    // The text after the last separator is added only when it is not empty, whatever PusteDodac
    // says: "a;" gives just "a". With an empty SP the whole of S is this rest.
    const QString rest = S.mid(from);
    if (!rest.isEmpty())
        t.append(rest);
}

// Dokladnosc has no effect; QamMoneyDecimals decides. The result is t, raised slightly when
// needed, and not yet cut to the decimals.
double RoundCorrect(int Dokladnosc, double t) {
    Q_UNUSED(Dokladnosc);
    return RoundCorrectWith(QamMoneyDecimals, t);
}

double KorektaS2C(const QString &text, int Dokladnosc) {
    // A Dokladnosc of 0 or less stands for the money decimals.
    const int decimals = Dokladnosc > 0 ? Dokladnosc : QamMoneyDecimals;
    if (text.isEmpty())
        return 0;
    const std::optional<double> value = ReadDecimal(WithoutBlanks(text));
    if (!value)
        return 0;
    const double p = std::pow(10.0, decimals);
    // The correction must come before the rounding. For 1.005 and 2 decimals, 1.006 * 100 = 100.6
    // rounds to 101 and gives 1.01; the uncorrected 100.49999999999999 would give 1.00.
    const double rounded = std::round(RoundCorrectWith(decimals, *value) * p) / p;
    // A very large Dokladnosc makes p infinite and the product not a number; that ends as 0 too.
    return std::isfinite(rounded) ? rounded : 0;
}

QString KorektaS2P(const QString &text) {
    const double value = KorektaS2C(text, 0);
    // The digits are grouped without their sign, which would otherwise count as a digit: -123.00
    // must not become "- 123.00".
    QString digits = QString::number(std::fabs(value), 'f', QamMoneyDecimals);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    // Blanks go in from right to left, so the places still to come do not shift. With two
    // decimals, 1234567.50 has its point at 7: a blank at 4, then one at 1, gives "1 234 567.50".
    for (qsizetype at = (point < 0 ? digits.size() : point) - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    if (value < 0)
        digits.prepend(QLatin1Char('-'));
    return digits.replace(QLatin1Char(','), QLatin1Char('.')).trimmed();
}

QString KorektaDS2S(const QString &S) {
    // Empty text and "NULL" come out as "0.00000" but unreadable text as "0.00", so compare
    // results as numbers, not as texts.
    const QString source = (S.isEmpty() || S == QLatin1String("NULL")) ? QStringLiteral("0") : S;
    const std::optional<double> value = ReadDecimal(WithoutBlanks(source));
    if (!value)
        return QStringLiteral("0.00");
    return QString::asprintf("%.5f", *value).replace(QLatin1Char(','), QLatin1Char('.')).trimmed();
}

QString KorektaIS2S(const QString &S) {
    QString source = WithoutBlanks(S);
    if (source.isEmpty() || source == QLatin1String("NULL"))
        source = QStringLiteral("0");
    bool ok = false;
    const qint64 value = source.toLongLong(&ok);
    // The number is written anew, so "007" becomes "7". A text with decimals, such as "12.5", or
    // one beyond 64 bits gives "0".
    return ok ? QString::number(value) : QStringLiteral("0");
}

qint32 DateTimeToUnix(const QDateTime &value) {
    // An invalid date gives 0, the same answer as 1970-01-01 00:00:00.
    if (!value.date().isValid())
        return 0;
    const qint64 msecs = WallClockMSecs(value);
    // Rounds to the nearest second, halves away from zero. Integer division cuts towards zero, so
    // negative values are rounded on their positive side: 1500 ms gives 2 and -1500 ms gives -2.
    const qint64 seconds = msecs >= 0 ? (msecs + 500) / 1000 : -((-msecs + 500) / 1000);
    return static_cast<qint32>(seconds);
}

QDateTime UnixToDateTime(qint32 seconds) {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    // The UTC fields are put unchanged into a local date-time, matching DateTimeToUnix, which
    // reads the fields back as if UTC.
    return QDateTime(utc.date(), utc.time());
}

QString DateStartDay(const QDateTime &value) {
    return value.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString DateEndDay(const QDateTime &value) {
    return value.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// Accepts a date, a time or both, with blanks around and between them; month, day and time parts
// may have one digit. The results are written only on success, so a failed read leaves the
// caller's values alone.
bool QamReadDateTime(const QString &text, QDate &resultDate, QTime &resultTime) {
    // A small hand-written reader: the row writer reads every date of an import through it.
    const QChar *at = text.constData();
    const QChar *end = at + text.size();
    const auto skipBlanks = [&] {
        while (at < end && at->isSpace())
            ++at;
    };
    // Reads 1 to maxDigits digits; -1 when there is none.
    const auto number = [&](int maxDigits) {
        int value = 0;
        int digits = 0;
        while (at < end && digits < maxDigits && at->unicode() >= '0' && at->unicode() <= '9') {
            value = value * 10 + (at->unicode() - '0');
            ++at;
            ++digits;
        }
        return digits == 0 ? -1 : value;
    };
    const auto take = [&](char c) {
        if (at < end && *at == QLatin1Char(c)) {
            ++at;
            return true;
        }
        return false;
    };

    skipBlanks();
    // A text with only a time gets this date, day zero of OLE date values.
    QDate date(1899, 12, 30);
    QTime time(0, 0);
    bool any = false;
    const QChar *start = at;
    // Whether a date or a time comes first shows only after the number: in "10:30" no "-" follows
    // the 10, so the reader goes back to the start and reads it as an hour.
    const int first = number(4);
    if (first >= 0 && take('-')) {
        const int month = number(2);
        const int day = take('-') ? number(2) : -1;
        if (month < 0 || day < 0)
            return false;
        date = QDate(first, month, day);
        any = true;
        skipBlanks();
    } else {
        at = start;
    }
    // Anything left after the date must be a time, so "2024-01-05 x" fails as a whole.
    if (at < end) {
        const int hour = number(2);
        if (hour < 0 || !take(':'))
            return false;
        const int minute = number(2);
        int second = 0;
        int msec = 0;
        if (minute < 0)
            return false;
        if (take(':')) {
            second = number(2);
            if (second < 0)
                return false;
            if (take('.')) {
                const QChar *digitsStart = at;
                msec = number(3);
                if (msec < 0)
                    return false;
                // The digits are a decimal fraction, scaled by how many there are: ".5" is 500 ms
                // and ".05" is 50 ms. A fourth digit stays unread and fails the end test below.
                for (qsizetype digits = at - digitsStart; digits < 3; ++digits)
                    msec *= 10;
            }
        }
        time = QTime(hour, minute, second, msec);
        any = true;
        skipBlanks();
    }
    // Ranges are left to QDate and QTime, which refuse month 13 or minute 60. Without the any
    // flag, empty text would pass as the default date.
    if (!any || at != end || !date.isValid() || !time.isValid())
        return false;
    resultDate = date;
    resultTime = time;
    return true;
}

bool QamStrToDateTime(const QString &text, QDateTime &result) {
    QDate date;
    QTime time;
    if (!QamReadDateTime(text, date, time))
        return false;
    result = QDateTime(date, time);
    return true;
}

QString QamDateTimeToStr(const QDateTime &value) {
    const QString date = value.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Midnight is left out, and QamReadDateTime reads the bare date back as midnight. Half a
    // second past midnight is not equal to it, so " 00:00:00" is written then.
    if (value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + value.time().toString(QStringLiteral("hh:mm:ss"));
}

QString QamUnixTextToStr(const QString &seconds) {
    bool number = false;
    const qint32 value = seconds.trimmed().toInt(&number);
    // "0" gives "1970-01-01"; text that is no number, or one beyond 32 bits, gives an empty text.
    return number ? QamDateTimeToStr(UnixToDateTime(value)) : QString();
}

QString QamFloatToStr(double value) {
    // Negative zero equals 0 as well, so "-0" is never written.
    if (value == 0)
        return QStringLiteral("0");
    // Qt's rounding to 15 digits takes a slow exact path for values such as 12.25, which a table of
    // amounts reads row after row. When the shortest text that reads back as the value has at most 15
    // significant digits, rounding to 15 digits is no tie, and the standard library's text for it is
    // Qt's, character for character; only the other values are left to Qt.
    if (std::isfinite(value)) {
        char shortest[32];
        // Without a format, to_chars writes the fewest digits that read back as the same value, at
        // most 24 characters for a double.
        const std::to_chars_result end = std::to_chars(shortest, shortest + sizeof shortest, value);
        int digits = 0;
        bool leading = true;
        // Counts significant digits: the sign, the point, leading zeros and the exponent are
        // passed over. 12.25 counts 4 and 0.05 counts 1, while 0.1 + 0.2, stored as
        // 0.30000000000000004, counts 17 and goes to Qt, which writes "0.3".
        for (const char *at = shortest; at < end.ptr && *at != 'e'; ++at) {
            if (*at < '0' || *at > '9' || (leading && *at == '0'))
                continue;
            leading = false;
            ++digits;
        }
        if (digits <= 15) {
            char general[32];
            const std::to_chars_result written =
                std::to_chars(general, general + sizeof general, value, std::chars_format::general, 15);
            return QString::fromLatin1(general, written.ptr - general);
        }
    }
    return QString::number(value, 'g', 15);
}

QDateTime FileTime2DateTime(const QDateTime &fileTimeUtc) {
    return fileTimeUtc.toLocalTime();
}

QByteArray QamZakodujDane(const QByteArray &data) {
    return data.toHex().toUpper();
}

QByteArray QamDekodujDane(const QByteArray &hex) {
    QByteArray result;
    result.reserve(hex.size() / 2);
    // Takes whole pairs only, so an odd last digit is dropped: "4A4" gives the single byte 4A.
    for (qsizetype at = 0; at + 1 < hex.size(); at += 2)
        result.append(static_cast<char>(HexToStr(hex.mid(at, 2))));
    return result;
}

// Turns two hex digits into their byte value: "4A" is 4 * 16 + 10 = 74. Fewer than two characters
// give 0, and further ones are ignored.
quint8 HexToStr(const QByteArray &twoDigits) {
    if (twoDigits.size() < 2)
        return 0;
    return static_cast<quint8>(HexDigit(twoDigits.at(0)) * 16 + HexDigit(twoDigits.at(1)));
}

QString S2B(const QByteArray &data) {
    return QStringLiteral("%binary%") + QString::fromLatin1(QamZakodujDane(data));
}

qint32 DetectWindows() {
    return 100;
}

QString DecodePseudoHTML(const QString &text) {
    // Trimming comes first, so a "_ " at the very end loses its blank and stays a plain "_".
    QString result = ReplaceString(text.trimmed(), QStringLiteral("_ "), QStringLiteral("&nbsp;"));
    result = ReplaceString(result, QStringLiteral("[["), QStringLiteral("<"));
    return ReplaceString(result, QStringLiteral("]]"), QStringLiteral(">"));
}

// Copies html in one pass, text and tags in turn, with done marking how far it has got. Font tags
// are changed on the way: a size becomes a point size, and a colour is made readable on all the
// given backgrounds in turn. Other tags are copied as they are.
QString QamRichText(const QString &html, const QList<qint32> &backgrounds) {
    static const QRegularExpression fontTag(QStringLiteral("<font\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression size(QStringLiteral("\\bsize\\s*=\\s*[\"']?(\\d+)[\"']?"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression color(QStringLiteral("\\bcolor\\s*=\\s*[\"']?#([0-9a-f]{6})[\"']?"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString result;
    result.reserve(html.size());
    qsizetype done = 0;
    // Text between tags: "/" between letters joined to the next letter (U+2060 WORD JOINER).
    const auto addText = [&](qsizetype end) {
        for (qsizetype i = done; i < end; ++i) {
            result += html[i];
            // The joiner stops a line break after the slash in "km/h"; "1/2" has no letters and
            // stays as it is. Neighbours are looked for only within the same stretch of text, not
            // across a tag.
            if (html[i] == QLatin1Char('/') && i > done && i + 1 < end && html[i - 1].isLetter() &&
                html[i + 1].isLetter())
                result += QChar(0x2060);
        }
    };
    for (qsizetype at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), done)) {
        addText(at);
        qsizetype end = html.indexOf(QLatin1Char('>'), at);
        // A "<" that is never closed takes the rest of the text as its tag. It cannot match
        // fontTag, which needs the ">", so it is copied unchanged and the loop ends.
        end = end < 0 ? html.size() : end + 1;
        QString tag = html.mid(at, end - at);
        if (fontTag.match(tag).hasMatch()) {
            const QRegularExpressionMatch sizeMatch = size.match(tag);
            // HTML font sizes are steps from 1 to 7, while the number here is meant as points:
            // size="12" becomes style="font-size:12pt".
            if (sizeMatch.hasMatch())
                tag.replace(sizeMatch.capturedStart(), sizeMatch.capturedLength(),
                            QStringLiteral("style=\"font-size:%1pt\"").arg(sizeMatch.captured(1)));
            // Matched only now because replacing the size shifts the positions within the tag.
            const QRegularExpressionMatch colorMatch = color.match(tag);
            if (!backgrounds.isEmpty() && colorMatch.hasMatch()) {
                const quint32 rgb = colorMatch.captured(1).toUInt(nullptr, 16);
                // Swaps red and blue, since colour values here keep red in the lowest byte:
                // "ff8000" becomes 0x0080FF.
                const qint32 value = qint32(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
                const qint32 readable = QamReadableColor(value, backgrounds);
                // A colour that is readable already keeps its original spelling.
                if (readable != value)
                    tag.replace(colorMatch.capturedStart(), colorMatch.capturedLength(),
                                QStringLiteral("color=\"%1\"").arg(IntToRGBColor(readable)));
            }
        }
        result += tag;
        done = end;
    }
    addText(html.size());
    return result;
}

QString NL2BR(const QString &text) {
    // The pair goes first; otherwise one "\r\n" would become two breaks.
    QString result = ReplaceString(text, QStringLiteral("\r\n"), QStringLiteral("<BR />"));
    result = ReplaceString(result, QStringLiteral("\n"), QStringLiteral("<BR />"));
    return ReplaceString(result, QStringLiteral("\r"), QStringLiteral("<BR />"));
}

QString cLTGT(const QString &text) {
    QString result = text;
    result.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    result.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    return result;
}

// Keeps what stands before the first "<", which may also be written "&lt;": "Office <address>"
// gives "Office". Text that starts with "<" gives an empty result.
QString trimEmail(const QString &text) {
    QString result = cLTGT(text);
    const qsizetype at = result.indexOf(QLatin1Char('<'));
    if (at >= 0)
        result.truncate(at);
    return result.trimmed();
}

// Finds the first place of a in S that does not start inside quotes, counted from 1; 0 means none.
// For "," in "'a,b',c" it answers 6, because the comma at 3 is quoted.
qint32 MPos(const QString &a, const QString &S) {
    bool inDouble = false;
    bool inSingle = false;
    const qsizetype last = S.size() - a.size();
    for (qsizetype at = 0; at <= last; ++at) {
        const QChar c = S.at(at);
        // A quote of one kind inside the other kind is plain text. The state changes before the
        // comparison, so a match cannot start at an opening quote.
        if (c == QLatin1Char('"') && !inSingle)
            inDouble = !inDouble;
        else if (c == QLatin1Char('\'') && !inDouble)
            inSingle = !inSingle;
        if (!inDouble && !inSingle && QStringView(S).mid(at, a.size()) == a)
            return static_cast<qint32>(at + 1);
    }
    return 0;
}

QString IntToRGBColor(qint32 color) {
    const quint32 c = static_cast<quint32>(color);
    // Red is the lowest byte and is written first, two digits for each part: 0x0080FF gives
    // "#ff8000". The top byte is ignored.
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

qint32 ColorToDiv(qint32 color) {
    const quint32 c = static_cast<quint32>(color);
    const int sum = int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
    // The plain mean of the three parts, 0 to 255: (255 + 128 + 0) / 3 = 127.67 gives 128.
    return static_cast<qint32>(std::lround(sum / 3.0));
}

qint32 ZmianaKoloru(qint32 Kolor, qint32 Skok) {
    // A negative value is passed through whole rather than taken apart as red, green and blue.
    if (Kolor < 0)
        return Kolor;
    // Each part is held within 0 to 255, so 250 + 20 gives 255 and does not carry into the next
    // colour.
    const auto moved = [Skok](int part) { return qBound(0, part + Skok, 255); };
    const int red = moved(Kolor & 0xFF);
    const int green = moved((Kolor >> 8) & 0xFF);
    const int blue = moved((Kolor >> 16) & 0xFF);
    return red | (green << 8) | (blue << 16);
}

namespace {

// Relative luminance of a colour value (WCAG 2).
double RelativeLuminance(qint32 color) {
    const auto linear = [](int part) {
        const double c = part / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color & 0xFF) + 0.7152 * linear((color >> 8) & 0xFF) +
           0.0722 * linear((color >> 16) & 0xFF);
}

} // namespace

double QamContrastRatio(qint32 color1, qint32 color2) {
    const double a = RelativeLuminance(color1), b = RelativeLuminance(color2);
    // The larger luminance goes on top, so the order of the colours does not matter. The ratio
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

qint32 QamReadableColor(qint32 color, qint32 background) {
    // Without its top byte the colour compares equal to a plain RGB value when nothing had to
    // change, which QamRichText relies on.
    color &= 0xFFFFFF;
    if (QamContrastRatio(color, background) >= QamReadableContrast)
        return color;
    // Mixed with black or white, the colour keeps its hue. Away from the background (towards white for
    // a colour lighter than it) when that can be enough, else across it to the other side.
    const double backgroundLuminance = RelativeLuminance(background);
    const int away = RelativeLuminance(color) > backgroundLuminance ? 255 : 0;
    const auto reach = [&](int target) { return QamContrastRatio(target ? 0xFFFFFF : 0, background); };
    // The colour crosses the background only when its own side cannot reach the needed contrast
    // and the other side gets further.
    const int target =
        reach(away) >= QamReadableContrast || reach(away) >= reach(255 - away) ? away : 255 - away;
    const auto mixed = [&](int step) {
        // Step 0 is the colour itself and step 255 the target. A part of 100 at step 51 moves to
        // 100 + 155 * 51 / 255 = 131 towards white, or to 80 towards black.
        const auto mix = [&](int part) { return part + (target - part) * step / 255; };
        return mix(color & 0xFF) | (mix((color >> 8) & 0xFF) << 8) | (mix((color >> 16) & 0xFF) << 16);
    };
    // On the target's side of the background the contrast grows with every step, so the smallest step
    // that is enough is searched by halving.
    const auto enough = [&](int step) {
        const qint32 candidate = mixed(step);
        const bool targetSide = (RelativeLuminance(candidate) > backgroundLuminance) == (target == 255);
        return targetSide && QamContrastRatio(candidate, background) >= QamReadableContrast;
    };
    // Step 0 is known to fail from the test at the top. About eight halvings settle the step.
    int low = 0, high = 255; // not enough at low; enough at high, or the most there is
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (enough(middle) ? high : low) = middle;
    }
    // When no step is enough, high is still 255 and the result is pure black or white.
    return mixed(high);
}

qint32 QamReadableColor(qint32 color, const QList<qint32> &backgrounds) {
    // Each background starts from the colour the one before it left, so their order can change the
    // result. An empty list returns the colour untouched.
    for (const qint32 background : backgrounds)
        color = QamReadableColor(color, background);
    return color;
}

// Chooses the Polish plural form by the last two digits: 1 takes form1; 2 to 4 and 22 to 24 take
// form2_4; 0, 5 to 20, 21 and 101 take form5. 112 counts as 12 and so takes form5.
QString MSL(qint64 l, const QString &form1, const QString &form2_4, const QString &form5) {
    const qint64 n = (l < 0 ? -l : l) % 100;
    if (n == 0 || (l > 100 && n == 1))
        return form5;
    if (n == 1)
        return form1;
    if (n >= 2 && n <= 4)
        return form2_4;
    if (n >= 5 && n <= 20)
        return form5;
    if (n % 10 >= 2 && n % 10 <= 4)
        return form2_4;
    return form5;
}

QString MBoolToStr(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString GetAppData() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        throw EQamError(QStringLiteral("Could not determine My Documents path"));
    // The path is returned without a closing "/", unlike that of GetTempDir; only the root keeps
    // its own.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString GetTempDir() {
    const QString path = QDir::tempPath();
    // Adding "/" to an empty path would name the root folder, so empty stays empty.
    if (path.isEmpty())
        return QString();
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Answers the value of the first "name=value" line whose name is N in any case, or w when there is
// none. A line "N=" counts as found and gives an empty text.
QString GetValueFromFile(const QStringList &L, const QString &N, const QString &w) {
    for (const QString &line : L) {
        const QString trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0 || trimmed.left(equals).compare(N, Qt::CaseInsensitive) != 0)
            continue;
        // Only the first "=" divides the line, so "a=b=c" has the value "b=c". The written-out
        // "#13#10" lets one line hold a value with line breaks.
        QString value = trimmed.mid(equals + 1);
        value.replace(QLatin1String("#13#10"), QLatin1String("\r\n"), Qt::CaseInsensitive);
        return value;
    }
    return w;
}

namespace {

bool IsAsciiLetter(QChar c, bool lowerToo) {
    return (c >= u'A' && c <= u'Z') || (lowerToo && c >= u'a' && c <= u'z');
}

// The number of a check: letters (upper case only, or both cases) blanked, then "_", "-" and
// blanks removed and the rest trimmed.
QString CheckDigits(const QString &text, bool lowerToo) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'_' || c == u'-' || c == u' ' || IsAsciiLetter(c, lowerToo))
            continue;
        // Other characters, such as ".", are kept and count towards the length that the checks
        // test.
        digits += c;
    }
    return digits.trimmed();
}

// A character's digit value as the checks count it: its code minus the code of "0".
int DigitAt(const QString &text, int index) {
    return text.at(index).unicode() - u'0';
}

// The weighted sum of the first digits of text.
int WeightedSum(const QString &text, std::initializer_list<int> weights) {
    // text must have at least as many characters as there are weights; the checks test its length
    // before they call this.
    int sum = 0;
    int index = 0;
    for (const int weight : weights)
        sum += weight * DigitAt(text, index++);
    return sum;
}

bool CheckNip(const QString &S) {
    const QString upper = S.toUpper().trimmed();
    // A number that starts with letters other than "PL" is a foreign one: not checked.
    if (!upper.isEmpty() && !upper.at(0).isDigit() && !upper.startsWith(QLatin1String("PL")))
        return true;
    const QString t = CheckDigits(upper, false);
    // An empty number passes, here and in the other number checks, so an optional field may be
    // left blank.
    if (t.isEmpty())
        return true;
    if (t.size() != 10)
        return false;
    // For 1234563218 the sum is 118 and 118 % 11 = 8, which equals the last digit. A remainder of
    // 10 counts as 0.
    const int s = WeightedSum(t, {6, 5, 7, 2, 3, 4, 5, 6, 7});
    return DigitAt(t, 9) == (s % 11) % 10;
}

bool CheckIsbn(const QString &S) {
    QString t = S.toUpper();
    // Letters are kept, unlike in the other checks, because "X" is a valid last character.
    t.remove(QLatin1Char('_')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    t = t.trimmed();
    if (t.isEmpty())
        return true;
    if (t.size() != 10)
        return false;
    const int s = WeightedSum(t, {10, 9, 8, 7, 6, 5, 4, 3, 2});
    // For 0306406152 the sum is 130, the remainder 9, and 11 - 9 = 2 is the last digit. The outer
    // % 11 turns 11 into 0 when the remainder is 0; 10 is written "X".
    const int k = (11 - (s % 11)) % 11;
    return (k == 10 && t.at(9) == u'X') || (k < 10 && DigitAt(t, 9) == k);
}

bool CheckIban(const QString &S) {
    const QString t = CheckDigits(S, true).toUpper();
    if (t.isEmpty())
        return true;
    if (t.size() != 26)
        return false;
    // CheckDigits dropped the letters, so "PL" is put back and the number may be entered with or
    // without it. Only the Polish length of 26 digits is accepted.
    const QString moved = QStringLiteral("PL") + t;
    QString number;
    // The country and its two check digits move to the end, and letters become numbers, P = 25 and
    // L = 21, before the remainder is taken.
    for (const QChar c : moved.mid(4) + moved.left(4))
        number += IsAsciiLetter(c, false) ? QString::number(c.unicode() - u'A' + 10) : QString(c);
    // The remainder modulo 97 taken six digits at a time, so that no piece overflows.
    qint64 r = 0;
    for (qsizetype at = 0; at < number.size(); at += 6) {
        bool ok = false;
        // The remainder has at most two digits, so a piece has at most eight. A character that is
        // no digit makes the conversion fail.
        const qint64 piece = (QString::number(r) + number.mid(at, 6)).toLongLong(&ok);
        if (!ok || piece < 0)
            return false;
        r = piece % 97;
    }
    return r == 1;
}

bool CheckRegon(const QString &S) {
    const QString t = CheckDigits(S, true);
    if (t.isEmpty())
        return true;
    if (t.size() != 9)
        return false;
    // For 123456785 the sum is 192 and 192 % 11 = 5, the last digit. Only the nine-digit form is
    // accepted.
    const int s = WeightedSum(t, {8, 9, 2, 3, 4, 5, 6, 7});
    return DigitAt(t, 8) == (s % 11) % 10;
}

bool CheckPesel(const QString &S) {
    const QString t = CheckDigits(S, true);
    if (t.isEmpty())
        return true;
    if (t.size() != 11)
        return false;
    // The check digit is in the sum with weight 1, so the total must end in 0: when the first ten
    // products add up to 101, the last digit must be 9.
    return WeightedSum(t, {1, 3, 7, 9, 1, 3, 7, 9, 1, 3, 1}) % 10 == 0;
}

bool MatchesSomewhere(const QString &pattern, const QString &S) {
    const QRegularExpression expression(pattern);
    // A pattern that does not compile matches nothing. A match anywhere in S is enough, so a
    // pattern for the whole text needs its own "^" and "$".
    return expression.isValid() && expression.match(S).hasMatch();
}

} // namespace

// A name between "#" signs, in any case, selects a built-in check; any other text is used as a
// regular expression.
bool RegEXPAutp(const QString &a, const QString &S) {
    const QString check = a.toUpper();
    if (check == QLatin1String("#NIP#"))
        return CheckNip(S);
    if (check == QLatin1String("#ISBN#"))
        return CheckIsbn(S);
    if (check == QLatin1String("#IBAN#"))
        return CheckIban(S);
    if (check == QLatin1String("#REGON#"))
        return CheckRegon(S);
    if (check == QLatin1String("#PESEL#"))
        return CheckPesel(S);
    if (check == QLatin1String("#EMAIL#"))
        return MatchesSomewhere(QStringLiteral("[\\w\\d\\-\\.]+@[\\w\\d\\-]+(\\.[\\w\\d\\-]+)+"), S);
    // The pattern itself is used as given: upper-casing it would turn \d into \D.
    return MatchesSomewhere(a, S);
}
