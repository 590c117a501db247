// Values of the client's columns: parsing request parameters into stored values by column type,
// writing stored values as the client's import reads them, and the server's clock. Times follow
// the client's convention: Unix seconds counted on the local wall clock as if it were UTC.
#pragma once

#include "service/ClientTables.h"

#include <QString>

#include <optional>
#include <variant>

namespace zorvek::service {

// NULL, an integer, a real or a text: what a store column holds.
using TValue = std::variant<std::monostate, qint64, double, QString>;

// Characters one text value may hold: a long note or description is about 500 pages of plain text;
// files travel as attachments, never inside a record.
constexpr qsizetype maxTextLength = 1024 * 1024;

// The request value for a column of that type, or nullopt when it is malformed: a date that is
// not a date, a number that is not finite (inf, nan, 1e999) or an integer beyond 64 bits, a text
// longer than maxTextLength. Other non-numbers are read as the client reads them: 0.
std::optional<TValue> parseColumnValue(const TColumnDef &column, const QString &text);
// The Polish refusal of a malformed value (parseColumnValue gave nullopt).
QString invalidValueText(const TColumnDef &column, const QString &text);
// The value of a column that a new row was not given.
TValue defaultColumnValue(const TColumnDef &column);
// The text of a value as the client's import expects it (decimal point ".", dates as stored).
QString formatValue(const TValue &value);
bool isNull(const TValue &value);
qint64 valueToInt(const TValue &value);

// An integer as the client writes it (surrounding blanks allowed); nullopt when it is not one.
std::optional<qint64> parseInteger(const QString &text);
// The client's Trim: removes characters up to the blank from both ends.
QString clientTrim(const QString &text);
// Cuts a text to a varchar size in UTF-16 code units, never between the halves of a pair.
QString cutToSize(const QString &text, int size);

// Seconds since 1970-01-01 on the local wall clock (the client's "Unix" times).
qint64 localEpochNow();
QString formatLocalDateTime(qint64 localEpoch); // "yyyy-mm-dd hh:nn:ss"
QString formatLocalDate(qint64 localEpoch);     // "yyyy-mm-dd"

} // namespace zorvek::service
