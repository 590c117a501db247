// The row writer: one INSERT or UPDATE built from column values by type and meaning type; blob values
// follow through UpdateBlobSQL. Values always reach SQL escaped or converted to numbers; table and column
// names must be plain identifiers. The statement text is what callers see; it runs as the same statement
// with placeholders, prepared once per table and shape, bound with the values its literals give.
#include "db/QamInsertUpdateRow.h"

#include "db/QamDatabases.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

bool IsOneOf(const QString &text, std::initializer_list<const char *> words) {
    for (const char *word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

// A date-time value of the row as its wall-clock fields; raises the conversion error.
struct TWallClock {
    QDate date;
    QTime time;
};

TWallClock ReadDateTime(const QString &value) {
    TWallClock result;
    if (!QamReadDateTime(value, result.date, result.time))
        throw EQamError(QLatin1Char('\'') + value + QStringLiteral("' is not a valid date and time"));
    return result;
}

// "yyyy-mm-dd", and with the time " hh:nn:ss"; written into a small buffer, as imports write a date
// in nearly every row.
QString DateText(const TWallClock &value, bool withTime) {
    char text[48];
    int size = 0;
    const auto digits = [&](int number, int width, char after) {
        char reversed[12];
        int count = 0;
        do {
            reversed[count++] = char('0' + number % 10);
            number /= 10;
        } while (number > 0 || count < width);
        while (count > 0)
            text[size++] = reversed[--count];
        if (after)
            text[size++] = after;
    };
    digits(value.date.year(), 4, '-');
    digits(value.date.month(), 2, '-');
    digits(value.date.day(), 2, withTime ? ' ' : 0);
    if (withTime) {
        digits(value.time.hour(), 2, ':');
        digits(value.time.minute(), 2, ':');
        digits(value.time.second(), 2, 0);
    }
    return QString::fromLatin1(text, size);
}

QString UnixText(const QString &value) {
    const TWallClock wallClock = ReadDateTime(value);
    return QString::number(DateTimeToUnix(QDateTime(wallClock.date, wallClock.time, Qt::UTC)));
}

// The current Unix seconds on the local wall clock.
QString NowUnixText() {
    return QString::number(DateTimeToUnix(QDateTime::currentDateTime()));
}

bool IsNull(const QString &value) {
    return value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

bool IsDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The value an unquoted literal gives: NULL, a whole number written as the engine would write it back,
// or a decimal "[-]digits.digits" (not a negative zero, whose sign the engine's reading of a text drops).
// Any other literal stays unbound.
TQamBoundValue LiteralValue(const QString &literal) {
    TQamBoundValue bound;
    if (IsNull(literal))
        return bound;
    const qsizetype size = literal.size();
    const qsizetype first = size > 0 && literal.at(0) == QLatin1Char('-') ? 1 : 0;
    qsizetype digits = 0;
    while (first + digits < size && IsDigit(literal.at(first + digits)))
        ++digits;
    bound.kind = TQamBoundValue::Unbound;
    if (digits == 0)
        return bound;
    if (first + digits == size) {
        // At most 18 digits always fits; no leading zero and no "-0", so the text is the number's own.
        const bool canonical = literal.at(first) != QLatin1Char('0') || (digits == 1 && first == 0);
        if (canonical && digits <= 18) {
            bound.kind = TQamBoundValue::Integer;
            bound.integer = literal.toLongLong();
        }
        return bound;
    }
    if (literal.at(first + digits) != QLatin1Char('.') || first + digits + 1 == size)
        return bound;
    bool nonZero = false;
    for (qsizetype i = first; i < size; ++i) {
        const QChar c = literal.at(i);
        if (i == first + digits)
            continue;
        if (!IsDigit(c))
            return bound;
        nonZero = nonZero || c != QLatin1Char('0');
    }
    if (first == 1 && !nonZero)
        return bound;
    bound.kind = TQamBoundValue::Real;
    bound.text = literal;
    return bound;
}

// An unquoted number or NULL, noted as the value it gives.
void AppendLiteral(QString &out, const QString &literal, TQamBoundValue &bound) {
    out += literal;
    bound = LiteralValue(literal);
}

// A quoted date or date-time literal, noted as its text.
void AppendDateValue(QString &out, const TWallClock &value, bool withTime, TQamBoundValue &bound) {
    bound.kind = TQamBoundValue::Text;
    bound.text = DateText(value, withTime);
    out += QLatin1Char('\'');
    out += bound.text;
    out += QLatin1Char('\'');
}

// The forms of a column type (without its length): how an INSERT and an UPDATE write its values.
TQamValueForm InsertForm(const QString &type) {
    if (IsOneOf(type, {"varchar", "text", "longtext", "district", "province"}))
        return TQamValueForm::Text;
    if (IsOneOf(type, {"longblob", "blob"}))
        return TQamValueForm::Blob;
    if (type == QLatin1String("date"))
        return TQamValueForm::Date;
    if (type == QLatin1String("datetime"))
        return TQamValueForm::DateTime;
    if (type.startsWith(QLatin1String("timestamp")))
        return TQamValueForm::Timestamp;
    if (IsOneOf(type, {"int", "bigint"}))
        return TQamValueForm::Integer;
    if (type.startsWith(QLatin1String("double")))
        return TQamValueForm::Double;
    return TQamValueForm::Plain;
}

TQamValueForm UpdateForm(const QString &type) {
    return type == QLatin1String("String") ? TQamValueForm::Text : InsertForm(type);
}

// KorektaIS2S(value): the whole number as the engine writes it. A value written so already (no blank, no
// leading zero or "+", at most 18 digits) is that text itself.
QString IntegerText(const QString &value) {
    const qsizetype first = !value.isEmpty() && value.at(0) == QLatin1Char('-') ? 1 : 0;
    const qsizetype digits = value.size() - first;
    const bool canonical = digits >= 1 && digits <= 18 &&
                           std::all_of(value.begin() + first, value.end(), IsDigit) &&
                           (value.at(first) != QLatin1Char('0') || (digits == 1 && first == 0));
    return canonical ? value : KorektaIS2S(value);
}

// KorektaDS2S(value): the number with five decimals. A plain decimal of at most ten whole and five
// decimal digits prints back as itself, so it is written out directly; anything else is converted.
QString DecimalText(const QString &value) {
    const qsizetype size = value.size();
    const qsizetype first = size > 0 && value.at(0) == QLatin1Char('-') ? 1 : 0;
    qsizetype whole = 0;
    while (first + whole < size && IsDigit(value.at(first + whole)))
        ++whole;
    qsizetype decimals = -1;
    if (first + whole < size && value.at(first + whole) == QLatin1Char('.')) {
        decimals = 0;
        while (first + whole + 1 + decimals < size && IsDigit(value.at(first + whole + 1 + decimals)))
            ++decimals;
    }
    const bool plain = whole >= 1 && whole <= 10 && first + whole + 1 + decimals == size && decimals != 0 &&
                       decimals <= 5 && (whole == 1 || value.at(first) != QLatin1Char('0'));
    // A negative zero is left to the conversion, which decides how its sign is written.
    const bool negativeZero = first == 1 && std::all_of(value.begin() + 1, value.end(),
                                                        [](QChar c) { return !IsDigit(c) || c == u'0'; });
    if (!plain || negativeZero)
        return KorektaDS2S(value);
    QString text;
    text.reserve(size + 6);
    text += value;
    if (decimals < 0) {
        text += QLatin1Char('.');
        decimals = 0;
    }
    for (; decimals < 5; ++decimals)
        text += QLatin1Char('0');
    return text;
}

// A value of a type the writer does not know is written as it stands when it is a number or NULL;
// anything else is written as an escaped text literal, so that it cannot become part of the SQL.
bool IsPlainNumberOrNull(const QString &value) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return IsNull(value) || number.match(value).hasMatch();
}

} // namespace

TQamInsertUpdateRow::TQamInsertUpdateRow(TQamDatabase *db, const QString &table)
    : fTableName(table), fQamDB(db) {}

void TQamInsertUpdateRow::Add(const QString &N, const QString &t, const QByteArray &AnsiV, bool Weryfikuj,
                              const QString &V, const QString &T2) {
    QString type = t == QLatin1String("string") ? QStringLiteral("varchar") : t;
    QString meaning = T2 == QLatin1String("string") ? QStringLiteral("varchar") : T2;
    QString value = V;
    if (type == QLatin1String("varchar") || type == QLatin1String("text"))
        value = value.trimmed();
    if (type.isEmpty())
        type = fQamDB->FieldType(N, fTableName);
    if (Weryfikuj && !fQamDB->FieldExists(N, fTableName))
        return;
    Store(N, std::move(type), std::move(meaning), std::move(value), AnsiV);
}

void TQamInsertUpdateRow::Store(const QString &N, QString type, QString meaning, QString value,
                                const QByteArray &AnsiV) {
    qsizetype open = meaning.indexOf(QLatin1Char('('));
    if (open > 0)
        meaning = meaning.left(open).trimmed();
    // Rows repeat a few column types: each type text is taken apart once.
    auto known = std::find_if(fTypes.begin(), fTypes.end(),
                              [&](const TTypeParts &parts) { return parts.given == type; });
    if (known == fTypes.end()) {
        TTypeParts parts{type, type, -1, TQamValueForm::Plain, TQamValueForm::Plain};
        QString lengthText;
        open = type.indexOf(QLatin1Char('('));
        if (open > 0) {
            lengthText = type.mid(open + 1, type.size() - open - 2).trimmed();
            parts.type = type.left(open).trimmed();
        }
        bool ok = false;
        parts.length = lengthText.toInt(&ok);
        if (!ok)
            parts.length = -1;
        parts.insertForm = InsertForm(parts.type);
        parts.updateForm = UpdateForm(parts.type);
        constexpr size_t MostTypes = 32;
        if (fTypes.size() >= MostTypes)
            fTypes.clear();
        known = fTypes.insert(fTypes.end(), std::move(parts));
    }
    const qint32 length = known->length;
    if (known->type == QLatin1String("varchar"))
        value.truncate(length > 0 ? length : 253);

    TQamInsertRowItem item{N,
                           known->type,
                           meaning.isEmpty() ? known->type : std::move(meaning),
                           std::move(value),
                           AnsiV,
                           length,
                           known->insertForm,
                           known->updateForm};
    for (TQamInsertRowItem &existing : fLista) {
        if (existing.fName == N) {
            existing = std::move(item);
            return;
        }
    }
    fLista.append(std::move(item));
}

void TQamInsertUpdateRow::AddI(const QString &N, const QString &t, bool Weryfikuj, qint32 V,
                               const QString &T2) {
    Add(N, t, QByteArray(), Weryfikuj, QString::number(V), T2);
}

void TQamInsertUpdateRow::AddD(const QString &N, const QString &t, bool Weryfikuj, double V,
                               const QString &T2) {
    Add(N, t, QByteArray(), Weryfikuj, QamFloatToStr(V), T2);
}

void TQamInsertUpdateRow::AppendText(QString &out, const QString &value, TQamBoundValue &bound) const {
    out += QLatin1Char('\'');
    out += value.contains(QLatin1Char('\'')) ? fQamDB->AddSlashes(value) : value;
    out += QLatin1Char('\'');
    // A NUL character ends the statement text early; such a text is left to fail as it always has.
    bound.kind = value.contains(QChar(0)) ? TQamBoundValue::Unbound : TQamBoundValue::Text;
    bound.text = value;
}

// Integer columns: ids and numbers normalised, times as Unix seconds, other meanings as text.
void TQamInsertUpdateRow::AppendInteger(QString &out, const TQamInsertRowItem &item,
                                        TQamBoundValue &bound) const {
    const QString &m = item.fmType;
    const QString &v = item.fValue;
    if (IsOneOf(m, {"int", "bigint", "selectedit", "select", "add_idusers", "modyf_idusers", "add_idoddzial",
                    "modyf_idoddzial"}))
        AppendLiteral(out, IntegerText(v), bound);
    else if (m == QLatin1String("date"))
        AppendLiteral(out, UnixText(v), bound);
    else if (IsOneOf(m, {"datetime", "add_time", "modyf_time", "datecheck"}))
        AppendLiteral(out, v.isEmpty() || IsNull(v) ? QStringLiteral("0") : UnixText(v), bound);
    else
        AppendText(out, v, bound);
}

// The forms an insert and an update write alike: the time of writing, whole and decimal numbers,
// and plain values (a number as it is, anything else as text).
void TQamInsertUpdateRow::AppendScalar(QString &out, const TQamInsertRowItem &item, TQamValueForm form,
                                       TQamBoundValue &bound) const {
    const QString &v = item.fValue;
    if (form == TQamValueForm::Timestamp)
        AppendLiteral(out, NowUnixText(), bound);
    else if (form == TQamValueForm::Integer)
        AppendInteger(out, item, bound);
    else if (form == TQamValueForm::Double)
        AppendLiteral(out, DecimalText(v), bound);
    else if (IsPlainNumberOrNull(v))
        AppendLiteral(out, v, bound);
    else
        AppendText(out, v, bound);
}

void TQamInsertUpdateRow::AppendInsertValue(QString &out, const TQamInsertRowItem &item,
                                            TQamBoundValue &bound) const {
    const QString &v = item.fValue;
    const TQamValueForm form = item.fInsertForm;
    switch (form) {
    case TQamValueForm::Text:
        AppendText(out, v, bound);
        break;
    case TQamValueForm::Blob:
        AppendText(out, QString(), bound);
        break;
    case TQamValueForm::Date:
        if (v.isEmpty())
            AppendLiteral(out, QStringLiteral("null"), bound);
        else
            AppendDateValue(out, ReadDateTime(v), false, bound);
        break;
    case TQamValueForm::DateTime: {
        bool whole = false;
        const qint64 seconds = v.toLongLong(&whole);
        if (v.isEmpty()) {
            AppendLiteral(out, QStringLiteral("NULL"), bound);
        } else if (whole && seconds > 0) {
            const QDateTime wallClock = UnixToDateTime(static_cast<qint32>(seconds));
            AppendDateValue(out, TWallClock{wallClock.date(), wallClock.time()}, true, bound);
        } else {
            AppendDateValue(out, ReadDateTime(v), true, bound);
        }
        break;
    }
    case TQamValueForm::Timestamp:
    case TQamValueForm::Integer:
    case TQamValueForm::Double:
    case TQamValueForm::Plain:
        AppendScalar(out, item, form, bound);
        break;
    }
}

bool TQamInsertUpdateRow::AppendUpdatePiece(QString &out, const TQamInsertRowItem &item,
                                            TQamBoundValue &bound) const {
    const QString &v = item.fValue;
    const TQamValueForm form = item.fUpdateForm;
    if (form == TQamValueForm::Blob || (form == TQamValueForm::Plain && v.isEmpty()))
        return false;
    out += item.fName;
    out += QLatin1Char('=');
    switch (form) {
    case TQamValueForm::Text:
        AppendText(out, v, bound);
        break;
    case TQamValueForm::Date:
    case TQamValueForm::DateTime:
        if (v.isEmpty())
            AppendLiteral(out, QStringLiteral("null"), bound);
        else
            AppendDateValue(out, ReadDateTime(v), form == TQamValueForm::DateTime, bound);
        break;
    case TQamValueForm::Timestamp:
    case TQamValueForm::Integer:
    case TQamValueForm::Double:
    case TQamValueForm::Plain:
        AppendScalar(out, item, form, bound);
        break;
    case TQamValueForm::Blob:
        break;
    }
    return true;
}

bool TQamInsertUpdateRow::AppendPlaceholder(QString &shape, const TQamBoundValue &bound) {
    switch (bound.kind) {
    case TQamBoundValue::Unbound:
        return false;
    case TQamBoundValue::Real:
        shape += QLatin1String("CAST(? AS REAL)");
        break;
    default:
        shape += QLatin1Char('?');
        break;
    }
    return true;
}

qint64 TQamInsertUpdateRow::Run(bool bound) {
    // A very long text is left to the text path, which reports its length limit as it always has.
    constexpr qsizetype LongestBound = 1000000;
    if (bound && fQuery.size() <= LongestBound)
        return fQamDB->ExecSQLBound(fQuery, fShape, fBound);
    return fQamDB->ExecSQL(fQuery);
}

void TQamInsertUpdateRow::CheckNames() {
    const bool same =
        fCheckedNames.size() == fLista.size() &&
        std::equal(fLista.cbegin(), fLista.cend(), fCheckedNames.cbegin(),
                   [](const TQamInsertRowItem &item, const QString &name) { return item.fName == name; });
    if (same)
        return;
    fCheckedNames.clear();
    fInsertHead.clear();
    QamCheckIdentifier(fTableName);
    for (const TQamInsertRowItem &item : fLista)
        QamCheckIdentifier(item.fName);
    for (const TQamInsertRowItem &item : fLista)
        fCheckedNames.append(item.fName);
}

qint64 TQamInsertUpdateRow::Execute(const QString &ID) {
    if (fLista.isEmpty())
        return -1;
    const QString id = ID.isEmpty() ? QStringLiteral("0") : ID;
    CheckNames();

    qint64 result = 0;
    // Emptied, not freed: rows of one import need about the same room.
    qsizetype room = 128;
    for (const TQamInsertRowItem &item : fLista)
        room += 2 * item.fName.size() + item.fValue.size() + 24;
    fQuery.truncate(0);
    fQuery.reserve(room);
    fShape.truncate(0);
    fShape.reserve(room);
    fBound.clear();
    fBound.reserve(fLista.size() + 1);
    bool bound = true; // every value so far has a placeholder in fShape
    TQamBoundValue value;
    if (id == QLatin1String("0")) {
        if (fInsertHead.isEmpty()) {
            // The names passed CheckNames: the same opening serves every row until they change.
            bool generated = true;
            for (const TQamInsertRowItem &item : fLista) {
                if (item.fName.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                    generated = false;
            }
            fInsertHead += QLatin1String("insert into ");
            fInsertHead += fTableName;
            fInsertHead += generated ? QLatin1String(" (id,") : QLatin1String(" (");
            for (const TQamInsertRowItem &item : fLista) {
                fInsertHead += item.fName.toLower();
                fInsertHead += QLatin1Char(',');
            }
            fInsertHead.chop(1);
            fInsertHead += generated ? QLatin1String(") values (null,") : QLatin1String(") values (");
        }
        fQuery += fInsertHead;
        fShape += fInsertHead;
        for (const TQamInsertRowItem &item : fLista) {
            AppendInsertValue(fQuery, item, value);
            fQuery += QLatin1Char(',');
            bound = bound && AppendPlaceholder(fShape, value);
            fShape += QLatin1Char(',');
            fBound.push_back(std::move(value));
        }
        fQuery.chop(1);
        fQuery += QLatin1Char(')');
        fShape.chop(1);
        fShape += QLatin1Char(')');
        result = Run(bound);
    } else {
        const bool where = id.contains(QLatin1String("where"), Qt::CaseInsensitive);
        bool isNumber = false;
        result = id.trimmed().toLongLong(&isNumber);
        // A key is a number; outside text never becomes a condition unless it says "where" itself.
        if (!where && !isNumber)
            throw EQamError(QStringLiteral("Niedozwolony identyfikator wiersza: ") + id);
        fQuery += QLatin1String("UPDATE ");
        fQuery += fTableName;
        fQuery += QLatin1String(" SET ");
        fShape += fQuery; // a copy of the characters: fQuery grows on
        bool any = false;
        for (const TQamInsertRowItem &item : fLista) {
            if (IsOneOf(item.fmType, {"add_idusers", "add_idoddzial"}))
                continue;
            if (item.fmType == QLatin1String("add_time") && item.fValue != QLatin1String("@"))
                continue;
            const qsizetype start = fQuery.size();
            if (AppendUpdatePiece(fQuery, item, value)) {
                fQuery += QLatin1Char(',');
                any = true;
                fShape += QStringView(fQuery).mid(start, item.fName.size() + 1); // "name="
                bound = bound && AppendPlaceholder(fShape, value);
                fShape += QLatin1Char(',');
                fBound.push_back(std::move(value));
            }
        }
        if (any) {
            fQuery.chop(1);
            fQuery += where ? QLatin1Char(' ') + id : QStringLiteral(" where id=") + id.trimmed();
            // The key as a number gives what its literal gives only when it is written as one.
            const TQamBoundValue key = LiteralValue(id.trimmed());
            bound = bound && !where && key.kind == TQamBoundValue::Integer;
            fShape.chop(1);
            fShape += QLatin1String(" where id=?");
            fBound.push_back(key);
            Run(bound);
        } else {
            fQuery.clear();
        }
    }

    if (result > 0) {
        for (const TQamInsertRowItem &item : fLista) {
            if (item.fInsertForm != TQamValueForm::Blob)
                continue;
            const QByteArray bytes = item.fAnsiValue.isEmpty() ? item.fValue.toUtf8() : item.fAnsiValue;
            fQamDB->UpdateBlobSQL(fTableName, item.fName, item.fmType, item.fType, bytes, QString(),
                                  QStringLiteral("id=") + QString::number(result));
        }
    }
    return result;
}
