// The row writer: one INSERT or UPDATE built from column values by type and meaning type, then run
// through TQamDatabase::ExecSQL; blob values follow through UpdateBlobSQL. Values always reach SQL
// escaped or converted to numbers; table and column names must be plain identifiers.
#include "db/QamInsertUpdateRow.h"

#include "db/QamDatabases.h"
#include "db/QamDatabasesDB.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QRegularExpression>

namespace {

bool IsOneOf(const QString &text, std::initializer_list<const char *> words) {
    for (const char *word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

QDateTime ReadDateTime(const QString &value) {
    QDateTime result;
    if (!QamStrToDateTime(value, result))
        throw EQamError(QLatin1Char('\'') + value + QStringLiteral("' is not a valid date and time"));
    return result;
}

QString DateText(const QString &value) {
    return ReadDateTime(value).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateTimeText(const QString &value) {
    return ReadDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString UnixText(const QString &value) {
    return QString::number(DateTimeToUnix(ReadDateTime(value)));
}

// A value of a type the writer does not know is written as it stands when it is a number or NULL;
// anything else is written as an escaped text literal, so that it cannot become part of the SQL.
QString PlainValue(TQamDatabase *db, const QString &value) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(value).hasMatch() || value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return value;
    return QLatin1Char('\'') + db->AddSlashes(value) + QLatin1Char('\'');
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
    qsizetype open = meaning.indexOf(QLatin1Char('('));
    if (open > 0)
        meaning = meaning.left(open).trimmed();
    QString lengthText;
    open = type.indexOf(QLatin1Char('('));
    if (open > 0) {
        lengthText = type.mid(open + 1, type.size() - open - 2).trimmed();
        type = type.left(open).trimmed();
    }
    if (meaning.isEmpty())
        meaning = type;
    bool ok = false;
    qint32 length = lengthText.toInt(&ok);
    if (!ok)
        length = -1;
    if (type == QLatin1String("varchar"))
        value.truncate(length > 0 ? length : 253);

    TQamInsertRowItem item{N, type, meaning, value, AnsiV, length};
    for (TQamInsertRowItem &existing : fLista) {
        if (existing.fName == N) {
            existing = item;
            return;
        }
    }
    fLista.append(item);
}

void TQamInsertUpdateRow::AddI(const QString &N, const QString &t, bool Weryfikuj, qint32 V,
                               const QString &T2) {
    Add(N, t, QByteArray(), Weryfikuj, QString::number(V), T2);
}

void TQamInsertUpdateRow::AddD(const QString &N, const QString &t, bool Weryfikuj, double V,
                               const QString &T2) {
    Add(N, t, QByteArray(), Weryfikuj, QamFloatToStr(V), T2);
}

// Integer columns: ids and numbers normalised, times as Unix seconds, other meanings as text.
QString TQamInsertUpdateRow::IntegerValue(const TQamInsertRowItem &item) const {
    const QString &m = item.fmType;
    const QString &v = item.fValue;
    if (IsOneOf(m, {"int", "bigint", "selectedit", "select", "add_idusers", "modyf_idusers", "add_idoddzial",
                    "modyf_idoddzial"}))
        return KorektaIS2S(v);
    if (m == QLatin1String("date"))
        return UnixText(v);
    if (IsOneOf(m, {"datetime", "add_time", "modyf_time", "datecheck"})) {
        if (v.isEmpty() || v.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("0");
        return UnixText(v);
    }
    return QLatin1Char('\'') + fQamDB->AddSlashes(v) + QLatin1Char('\'');
}

QString TQamInsertUpdateRow::InsertValue(const TQamInsertRowItem &item) const {
    const QString &type = item.fType;
    const QString &v = item.fValue;
    if (IsOneOf(type, {"varchar", "text", "longtext", "district", "province"}))
        return QLatin1Char('\'') + fQamDB->AddSlashes(v) + QLatin1Char('\'');
    if (IsOneOf(type, {"longblob", "blob"}))
        return QStringLiteral("''");
    if (type == QLatin1String("date"))
        return v.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + DateText(v) + QLatin1Char('\'');
    if (type == QLatin1String("datetime")) {
        if (v.isEmpty())
            return QStringLiteral("NULL");
        bool whole = false;
        const qint64 seconds = v.toLongLong(&whole);
        if (whole && seconds > 0)
            return QLatin1Char('\'') +
                   UnixToDateTime(static_cast<qint32>(seconds))
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                   QLatin1Char('\'');
        return QLatin1Char('\'') + DateTimeText(v) + QLatin1Char('\'');
    }
    if (type.startsWith(QLatin1String("timestamp")))
        return QString::number(DateTimeToUnix(QDateTime::currentDateTime()));
    if (IsOneOf(type, {"int", "bigint"}))
        return IntegerValue(item);
    if (type.startsWith(QLatin1String("double")))
        return KorektaDS2S(v);
    return PlainValue(fQamDB, v);
}

QString TQamInsertUpdateRow::UpdatePiece(const TQamInsertRowItem &item) const {
    const QString &type = item.fType;
    const QString &n = item.fName;
    const QString &v = item.fValue;
    if (IsOneOf(type, {"varchar", "String", "text", "longtext", "district", "province"}))
        return n + QStringLiteral("='") + fQamDB->AddSlashes(v) + QLatin1Char('\'');
    if (type == QLatin1String("date"))
        return v.isEmpty() ? n + QStringLiteral("=null")
                           : n + QStringLiteral("='") + DateText(v) + QLatin1Char('\'');
    if (type == QLatin1String("datetime"))
        return v.isEmpty() ? n + QStringLiteral("=null")
                           : n + QStringLiteral("='") + DateTimeText(v) + QLatin1Char('\'');
    if (type.startsWith(QLatin1String("timestamp")))
        return n + QLatin1Char('=') + QString::number(DateTimeToUnix(QDateTime::currentDateTime()));
    if (IsOneOf(type, {"longblob", "blob"}))
        return QString();
    if (IsOneOf(type, {"int", "bigint"}))
        return n + QLatin1Char('=') + IntegerValue(item);
    if (type.startsWith(QLatin1String("double")))
        return n + QLatin1Char('=') + KorektaDS2S(v);
    return v.isEmpty() ? QString() : n + QLatin1Char('=') + PlainValue(fQamDB, v);
}

qint64 TQamInsertUpdateRow::Execute(const QString &ID) {
    if (fLista.isEmpty())
        return -1;
    const QString id = ID.isEmpty() ? QStringLiteral("0") : ID;
    QamCheckIdentifier(fTableName);
    for (const TQamInsertRowItem &item : fLista)
        QamCheckIdentifier(item.fName);

    qint64 result = 0;
    if (id == QLatin1String("0")) {
        bool generated = true;
        QStringList names;
        QStringList values;
        for (const TQamInsertRowItem &item : fLista) {
            const QString name = item.fName.toLower();
            if (name == QLatin1String("id"))
                generated = false;
            names += name;
            values += InsertValue(item);
        }
        fQuery = QStringLiteral("insert into ") + fTableName + QStringLiteral(" (") +
                 (generated ? QStringLiteral("id,") : QString()) + names.join(QLatin1Char(',')) +
                 QStringLiteral(") values (") + (generated ? QStringLiteral("null,") : QString()) +
                 values.join(QLatin1Char(',')) + QLatin1Char(')');
        result = fQamDB->ExecSQL(fQuery);
    } else {
        const bool where = id.toLower().contains(QLatin1String("where"));
        bool isNumber = false;
        result = id.trimmed().toLongLong(&isNumber);
        // A key is a number; outside text never becomes a condition unless it says "where" itself.
        if (!where && !isNumber)
            throw EQamError(QStringLiteral("Niedozwolony identyfikator wiersza: ") + id);
        QStringList pieces;
        for (const TQamInsertRowItem &item : fLista) {
            if (IsOneOf(item.fmType, {"add_idusers", "add_idoddzial"}))
                continue;
            if (item.fmType == QLatin1String("add_time") && item.fValue != QLatin1String("@"))
                continue;
            const QString piece = UpdatePiece(item);
            if (!piece.isEmpty())
                pieces += piece;
        }
        if (!pieces.isEmpty()) {
            fQuery = QStringLiteral("UPDATE ") + fTableName + QStringLiteral(" SET ") +
                     pieces.join(QLatin1Char(',')) +
                     (where ? QLatin1Char(' ') + id : QStringLiteral(" where id=") + id.trimmed());
            fQamDB->ExecSQL(fQuery);
        }
    }

    if (result > 0) {
        for (const TQamInsertRowItem &item : fLista) {
            if (!IsOneOf(item.fType, {"longblob", "blob"}))
                continue;
            const QByteArray bytes = item.fAnsiValue.isEmpty() ? item.fValue.toUtf8() : item.fAnsiValue;
            fQamDB->UpdateBlobSQL(fTableName, item.fName, item.fmType, item.fType, bytes, QString(),
                                  QStringLiteral("id=") + QString::number(result));
        }
    }
    return result;
}
