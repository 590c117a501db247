// What the search window shows and the statements it runs: TSearchVTS names the table, joins and fixed
// conditions, TColumnVTS describes one grid column; the functions below build the SELECT, its count
// statement and the search condition from the words typed into the search box. Widget-free.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <Qt>

#include <memory>
#include <vector>

class TQamDatabase;

// One grid column. fName is a select expression with prefixes: ":" takes no result column (a computed
// column), "@" is taken without the main table's prefix ("@expr@alias" selects expr as alias); any
// other name without "." gets the main table's name and "." in front.
class TColumnVTS {
public:
    TColumnVTS(const QString &fName, const QString &fValue, const QString &fAlign, const QString &fType,
               const QString &fmType, const QStringList &fL1, const QStringList &fL2, bool fSearch,
               int fWidth, bool fmHTMLCode, bool fmMultiLine, bool fVisible, const QString &fShowValue,
               const QString &fOrderBy = QString());

    // Whether the column takes a result column of the statement.
    bool Selected() const { return !fName.startsWith(QLatin1Char(':')); }

    QString fName;
    QString fOrderBy;   // the sort expression; fName when none was given
    QString fValue;     // header caption
    QString fAlign;     // "left", "right", anything else centres
    QString fType;      // storage type: "int", "timestamp", "varchar" ...
    QString fShowValue; // template: ":column:" replaced by the row's value of that result column
    int fWidth;         // pixels
    QString fmType;     // display type: "date", "select", "progress", "price", "image" ...
    QStringList fL1;    // "select": stored values ...
    QStringList fL2;    // ... and the labels shown for them, by position
    bool fSearch;       // typed words are looked for in this column
    bool fmHTMLCode;
    bool fmMultiLine;
    bool fVisible;
};

class TSearchVTS {
public:
    // Frees every column and join.
    void Clear();
    // The table text: several tables may be listed, separated by ","; the first is the main table.
    void setTable(const QString &tables);
    const QString &Table() const { return fTable; }
    const QString &Tables() const { return fTables; }
    // Appends a column and answers it.
    TColumnVTS &AddColumn(std::unique_ptr<TColumnVTS> column);

    QStringList fLeftJoin; // each "table#condition"; joined only when the table exists locally
    QString fWhere;        // fixed condition
    QString Query;         // a complete base statement replacing the generated select list
    QString GetFields;     // extra select expressions after the columns
    QString Where2;
    QString Where3; // wraps the conditions before it: "((1=1 ...) " + Where3 + ")"
    QString WhereGroup;
    std::vector<std::unique_ptr<TColumnVTS>> Columns; // display order

private:
    QString fTable;  // main table
    QString fTables; // the table text as given
};

// The search condition built from a search text: the words (all must occur, each in any searched
// column) and the conditions typed after "where:".
struct TSearchCondition {
    QString Words;
    QString Extra;
};

// The two statements of one refresh; both empty when there is nothing to show (no table or columns).
struct TSearchStatements {
    QString Select; // the rows, in pages
    QString Count;  // their number
    // The main table's rowid when Count has conditions and may be counted in rowid ranges by
    // appending " AND rowid > a AND rowid <= b" (a generated statement); empty otherwise.
    QString RangeColumn;
    // With RangeColumn, when the rows are in its order (no sort column): the SELECT with its
    // conditions and without its order, so that the first rows can be read range by range too.
    QString Filtered;
};

// The select expression of a column's fName (prefix rules above), without an alias for Where: use.
QString SelectExpression(const TSearchVTS &vts, const QString &fName, bool withAlias = true);

// Words become LIKE patterns with "\" as escape character, so "%", "_", "\" and "'" find exactly
// themselves. A "where:" condition runs to the next ";" outside quotes and is kept as typed when it
// is one self-contained expression (see IsSelfContainedCondition); any other one matches no row.
TSearchCondition GenerujQuery(TQamDatabase &db, const TSearchVTS &vts, const QString &text, bool Rozbijaj,
                              const QString &joiner);

// Whether a typed condition stays inside the parentheses it is put in: parentheses balanced (never
// closed before opened), every quoted run closed, no ";" and no comment outside quotes. Such a
// condition cannot end the SELECT, start another statement or hide the rest of it.
bool IsSelfContainedCondition(const QString &condition);

// The time constants (":now_date:", "#today_start#" ...) replaced, any case, for the moment now.
QString ReplaceConstants(TQamDatabase &db, const QString &text, const QDateTime &now);

// The SELECT and count statements for the search text, sorted by Columns[sortColumn] (none when -1).
TSearchStatements BuildSearchStatements(TQamDatabase &db, const TSearchVTS &vts, const QString &searchText,
                                        int sortColumn, Qt::SortOrder order, const QDateTime &now);
