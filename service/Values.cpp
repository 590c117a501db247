// Column value conversions and the local clock.
#include "service/Values.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <ctime>

namespace zorvek::service {

namespace {

// Converts between request text, typed column values and output text, and reads the clock.
// parseColumnValue picks a parser by column type; nullopt means refusal, which invalidValueText
// then words, while empty input becomes a default. Dates are held as text in one fixed form, so
// formatValue hands them back unchanged. The clock functions share one convention: localEpochNow
// adds the zone offset once and the formatters add none.
const QString noDate = QStringLiteral("1970-01-01");
const QString noDateTime = QStringLiteral("1970-01-01 00:00:00");

// "yyyy-mm-dd", optionally followed by a time: the date part, or nullopt.
std::optional<QDate> parseDatePart(const QString &text) {
    if (text.size() < 10)
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Accepts the lengths of a date alone, with hh:mm or with hh:mm:ss, but reads just the first ten
// characters: "2024-05-06 07:08" gives "2024-05-06".
std::optional<QString> parseDate(const QString &text) {
    if (text.isEmpty())
        return noDate;
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    const auto date = parseDatePart(text);
    if (!date)
        return std::nullopt;
    return date->toString(QStringLiteral("yyyy-MM-dd"));
}

// Fills in what the text leaves out: "2024-05-06" gets 00:00:00 and "2024-05-06 07:08" gets :00
// for the seconds.
std::optional<QString> parseDateTime(const QString &text) {
    if (text.isEmpty())
        return noDateTime;
    const auto date = parseDatePart(text);
    if (!date)
        return std::nullopt;
    QTime time(0, 0, 0);
    if (text.size() == 16)
        time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm"));
    else if (text.size() == 19)
        time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    else if (text.size() != 10)
        return std::nullopt;
    // A failed fromString leaves an invalid QTime, caught here for both time forms. The separator
    // at index 10 is skipped by mid(11), so it is checked here too.
    if (!time.isValid() || (text.size() > 10 && text[10] != QLatin1Char(' ')))
        return std::nullopt;
    return date->toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("hh:mm:ss"));
}

// A real as the client writes it (decimal comma allowed, blanks ignored): nullopt when it is not
// finite (inf, nan, or too large: 1e999), 0 when it is no number at all.
std::optional<double> parseReal(const QString &text) {
    QString normalised = text.trimmed();
    // "1 234,5" becomes "1234.5". A text with both marks, such as "1,234.5", becomes "1.234.5",
    // which is no number and ends as 0.
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    normalised.remove(QLatin1Char(' '));
    bool ok = false;
    const double value = normalised.toDouble(&ok); // C locale, whatever the system's is
    if (!std::isfinite(value))
        return std::nullopt; // an overflow gives an infinity without ok
    return ok ? value : 0.0;
}

// An integer column: a number that is not a 64-bit integer but reads as a real out of range or
// not finite is refused rather than stored as something else; any other non-number is 0.
std::optional<qint64> parseIntegerColumn(const QString &text) {
    if (const auto value = parseInteger(text))
        return value;
    // Reached when the text is no 64-bit integer. "1e19" is refused, while "3,7" and "abc" both
    // give 0, the fraction not being rounded. The bound lies just under 2^63 (about 9.223e18);
    // exact integers between the two were already accepted above.
    const auto real = parseReal(text);
    if (!real || *real >= 9.2e18 || *real <= -9.2e18)
        return std::nullopt;
    return 0;
}

// Six decimals at most, without trailing zeros: 1.5 goes from "1.500000" to "1.5". The point stops
// the loop, so 100 passes through "100." and keeps its own zeros. A tiny negative such as
// -0.0000001 rounds to "-0.000000" and would end as "-0", hence the last step.
QString formatReal(double value) {
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Control characters count as blanks here, but a no-break space does not, unlike in
// QString::trimmed. A text of blanks alone gives an empty one, as the second loop stops at begin.
QString clientTrim(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// A size of 0 or less means no limit. If the last unit kept would be the first half of a pair, the
// result is one unit shorter: "ab" plus an emoji, cut to 3, gives "ab".
QString cutToSize(const QString &text, int size) {
    if (size <= 0 || text.size() <= size)
        return text;
    qsizetype length = size;
    if (text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

// Varchar and Text treat excess length differently: a Varchar is cut silently and never refused, a
// Text over the limit is refused whole so that no part of a long note is lost unnoticed.
std::optional<TValue> parseColumnValue(const TColumnDef &column, const QString &text) {
    switch (column.type) {
    case TColumnType::Int:
        if (const auto value = parseIntegerColumn(text))
            return TValue(*value);
        return std::nullopt;
    case TColumnType::Double:
        if (const auto value = parseReal(text))
            return TValue(*value);
        return std::nullopt;
    case TColumnType::Varchar:
        return TValue(cutToSize(text, column.size));
    case TColumnType::Text:
        if (text.size() > maxTextLength)
            return std::nullopt;
        return TValue(text);
    case TColumnType::Date:
        if (const auto date = parseDate(text))
            return TValue(*date);
        return std::nullopt;
    case TColumnType::DateTime:
        if (const auto dateTime = parseDateTime(text))
            return TValue(*dateTime);
        return std::nullopt;
    }
    return std::nullopt;
}

QString invalidValueText(const TColumnDef &column, const QString &text) {
    if (column.type == TColumnType::Text)
        return QStringLiteral("Tekst w polu %1 jest za długi: najwięcej %2 znaków.")
            .arg(QLatin1String(column.name))
            .arg(maxTextLength);
    // Whatever is neither Text nor a number is worded as a date; Varchar does not matter here,
    // since parseColumnValue never refuses it.
    const bool number = column.type == TColumnType::Int || column.type == TColumnType::Double;
    // Both values go into one arg call, so a "%1" typed by the user stays as it is.
    return (number ? QStringLiteral("Nieprawidłowa liczba w polu %1: \"%2\".")
                   : QStringLiteral("Nieprawidłowa data w polu %1: \"%2\"."))
        .arg(QLatin1String(column.name), text);
}

// Gives the same value as parseColumnValue does for an empty text, so a column left out and one
// sent empty are stored alike. It is never NULL.
TValue defaultColumnValue(const TColumnDef &column) {
    switch (column.type) {
    case TColumnType::Int:
        return TValue(qint64(0));
    case TColumnType::Double:
        return TValue(0.0);
    case TColumnType::Date:
        return TValue(noDate);
    case TColumnType::DateTime:
        return TValue(noDateTime);
    default:
        return TValue(QString());
    }
}

// NULL and an empty text both come out empty; isNull tells them apart.
QString formatValue(const TValue &value) {
    if (const auto *i = std::get_if<qint64>(&value))
        return QString::number(*i);
    if (const auto *d = std::get_if<double>(&value))
        return formatReal(*d);
    if (const auto *s = std::get_if<QString>(&value))
        return *s;
    return QString();
}

bool isNull(const TValue &value) {
    return std::holds_alternative<std::monostate>(value);
}

// A real loses its fraction towards zero (2.9 gives 2, -2.9 gives -2). NULL and a text that is no
// integer, such as "12,5", give 0.
qint64 valueToInt(const TValue &value) {
    if (const auto *i = std::get_if<qint64>(&value))
        return *i;
    if (const auto *d = std::get_if<double>(&value))
        return qint64(*d);
    if (const auto *s = std::get_if<QString>(&value))
        return parseInteger(*s).value_or(0);
    return 0;
}

qint64 localEpochNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the offset east of UTC in seconds, summer time included: at UTC+2 the result is
    // 7200 ahead of real Unix time. Compare it only with times counted the same way.
    return qint64(now) + local.tm_gmtoff;
}

QString formatLocalDateTime(qint64 localEpoch) {
    const std::time_t t = std::time_t(localEpoch);
    std::tm parts{};
    // The offset is already in the number, so it is split as UTC; localtime_r would add the zone a
    // second time.
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return QString::fromLatin1(text);
}

QString formatLocalDate(qint64 localEpoch) {
    return formatLocalDateTime(localEpoch).left(10);
}

} // namespace zorvek::service
