// The row writer: builds and runs one INSERT (key "0") or one UPDATE (any other key) from column values.
// How a value is written (escaped text, normalised number, date literal, Unix seconds, nothing for blobs)
// follows the column's type and the value's meaning type. The response interpreter imports every server
// row through it and the editors save records through it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

class TQamDatabase;

// One value of the row writer's prepared statement: exactly the SQL value the literal of the statement
// text gives. A decimal is handed over as written and converted by the engine (a "CAST(? AS REAL)"
// placeholder), the way the engine reads the literal.
struct TQamBoundValue {
    enum TKind { Null, Integer, Real, Text, Unbound };
    TKind kind = Null; // Unbound: no value gives the same; the statement runs as text
    qint64 integer = 0;
    QString text; // Text: the value unescaped; Real: the decimal literal
};

// How the row writer writes a value of a column type; an UPDATE writes some types differently.
enum class TQamValueForm { Text, Blob, Date, DateTime, Timestamp, Integer, Double, Plain };

// One column value of the row writer.
struct TQamInsertRowItem {
    QString fName;         // column name as given
    QString fType;         // column type without length ("varchar", "int", "datetime", ...)
    QString fmType;        // meaning type: how the value is treated; defaults to fType
    QString fValue;        // value text (trimmed for varchar/text given as such, cut for varchar)
    QByteArray fAnsiValue; // raw bytes for blob columns; empty: the UTF-8 bytes of fValue
    qint32 fLength = -1;   // length from the type's parentheses, -1 when none
    TQamValueForm fInsertForm = TQamValueForm::Plain; // how fType is written by an INSERT
    TQamValueForm fUpdateForm = TQamValueForm::Plain; // and by an UPDATE
};

class TQamInsertUpdateRow {
public:
    // Writes into table of db (borrowed; it must outlive the writer).
    TQamInsertUpdateRow(TQamDatabase *db, const QString &table);

    // Adds or replaces the value of column N. An empty t takes the column's type from the table; with
    // Weryfikuj a column the table lacks is skipped. T2 is the meaning type (empty: t).
    void Add(const QString &N, const QString &t, const QByteArray &AnsiV, bool Weryfikuj, const QString &V,
             const QString &T2 = QString());
    // The common form: a text value, type from the table.
    void Add(const QString &N, const QString &V) { Add(N, QString(), QByteArray(), false, V); }
    // Add(N, V) for a caller that already holds the column's type, tableType = FieldType(N, table):
    // import loops ask it once per column rather than once per value.
    void AddTableTyped(const QString &N, const QString &tableType, const QString &V) {
        Store(N, tableType, QString(), V, QByteArray());
    }
    void AddI(const QString &N, const QString &t, bool Weryfikuj, qint32 V, const QString &T2 = QString());
    void AddD(const QString &N, const QString &t, bool Weryfikuj, double V, const QString &T2 = QString());
    void Clear() { fLista.clear(); }
    int Count() const { return static_cast<int>(fLista.size()); }

    // ID "0" (or empty) inserts and answers the new row's id; any other ID updates the row with that id
    // (a whole number) or, when ID holds "where", the rows of that condition, and answers ID as a
    // number (0 when it is not one). -1 and nothing run when no value was added. Blob values are
    // written after the statement.
    qint64 Execute(const QString &ID);
    // The last statement built by Execute.
    const QString &Query() const { return fQuery; }

private:
    // Adds or replaces the value; type is not empty, value already trimmed where it is to be.
    void Store(const QString &N, QString type, QString meaning, QString value, const QByteArray &AnsiV);
    // The statement is built by appending to it: imports write tens of thousands of rows. Each value
    // appended is also noted in bound, as the value its literal gives.
    void AppendText(QString &out, const QString &value, TQamBoundValue &bound) const;
    void AppendInteger(QString &out, const TQamInsertRowItem &item, TQamBoundValue &bound) const;
    void AppendInsertValue(QString &out, const TQamInsertRowItem &item, TQamBoundValue &bound) const;
    // Appends the UPDATE piece "name=value"; false (nothing appended) when the value sets nothing.
    bool AppendUpdatePiece(QString &out, const TQamInsertRowItem &item, TQamBoundValue &bound) const;
    void AppendScalar(QString &out, const TQamInsertRowItem &item, TQamValueForm form,
                      TQamBoundValue &bound) const;
    // Appends the placeholder of one value to the prepared form; false when the value cannot be bound.
    static bool AppendPlaceholder(QString &shape, const TQamBoundValue &bound);
    // Runs fQuery: prepared with the values of fBound when every one is bound, else as text.
    qint64 Run(bool bound);
    // Refuses a table or column name that is not a plain identifier. Rows of an import repeat their
    // names, so the names of the last row that passed are not looked at again.
    void CheckNames();

    QList<TQamInsertRowItem> fLista; // values in the order added
    QString fTableName;
    TQamDatabase *fQamDB;               // not owned
    QString fQuery;                     // last statement built
    QString fShape;                     // the prepared form of fQuery: the same statement with placeholders
    std::vector<TQamBoundValue> fBound; // the values of fShape's placeholders, in order
    // A column type as given, taken apart: without its length, the length (-1 when none) and the forms.
    struct TTypeParts {
        QString given;
        QString type;
        qint32 length;
        TQamValueForm insertForm;
        TQamValueForm updateForm;
    };
    std::vector<TTypeParts> fTypes; // the types met so far
    QStringList fCheckedNames;      // the column names of the last row that passed CheckNames
    QString fInsertHead; // the opening of an INSERT of those names, up to "values ("; empty: not built
};
