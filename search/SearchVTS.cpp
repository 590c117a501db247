// Statement building of the search window: select list, joins, conditions, sort and count.
#include "search/SearchVTS.h"

#include "db/QamDatabases.h"
#include "util/QamInlineUtils.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

// Turns the search window's description and the typed text into SQL text; the statements are not
// run here. BuildSearchStatements drives the work: it gathers joins, the fixed conditions and the
// condition GenerujQuery makes from the text, then wraps them either around a given base statement
// or around a select list built from the columns. Conditions travel as text in which each piece
// starts with " AND (", so they can be appended to any true expression. The time constants are
// replaced last, over the finished statements. The description is only read during building, so
// its table and columns must be set beforehand.
Q_LOGGING_CATEGORY(lcSearchVTS, "zorvek.search.statement", QtWarningMsg)

namespace {

// Looked for with its case as written, so "Where:" is searched as an ordinary word.
const QLatin1String WherePrefix("where:");

// The word as a LIKE pattern body: the escape character and the wildcards escaped, quotes doubled.
QString LikeLiteral(TQamDatabase &db, const QString &word) {
    QString escaped = word;
    // The backslash has to go first: done later, it would double the backslashes just put before
    // "%" and "_". The word 50%_a becomes 50\%\_a.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return db.AddSlashes(escaped);
}

// The forms of a typed word that LIKE is asked for. LIKE ignores the case of ASCII letters only, so
// a word with other letters ("łukasz") is also looked for in lower case, upper case and with a
// capital first letter ("Łukasz"), the ways names are written.
QStringList LetterCaseForms(const QString &word) {
    const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return {word};
    // For "łukasz" the list is łukasz, ŁUKASZ and Łukasz: the lower case form equals the word and
    // is dropped as a duplicate. A word in mixed case keeps all four forms, and each form costs
    // one more LIKE per searched column.
    const QString lower = word.toLower();
    QStringList forms{word, lower, word.toUpper(), lower.left(1).toUpper() + lower.mid(1)};
    forms.removeDuplicates();
    return forms;
}

// Position of the first ";" at or after from that is outside single quotes; -1 when there is none.
qsizetype SemicolonOutsideQuotes(const QString &text, qsizetype from) {
    // A doubled quote inside a literal flips the flag twice, so 'a'';b' still counts as quoted at
    // its semicolon.
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            return i;
    }
    return -1;
}

// The sort expression of a column, empty when it cannot be sorted by.
QString SortExpression(TQamDatabase &db, const TSearchVTS &vts, const TColumnVTS &column) {
    // fOrderBy falls back to fName, so it may carry the same prefixes. An "@" expression is not
    // sorted by. A ":" column takes no result column, yet it can be sorted by when the main table
    // has a field of that name: ":size" on table t gives t.size.
    QString expression = column.fOrderBy;
    if (expression.isEmpty() || expression.startsWith(QLatin1Char('@')))
        return QString();
    if (expression.startsWith(QLatin1Char(':'))) {
        expression.remove(0, 1);
        if (!expression.contains(QLatin1Char('.')) && !db.FieldExists(expression, vts.Table()))
            return QString();
    }
    if (!expression.contains(QLatin1Char('.')))
        expression = vts.Table() + QLatin1Char('.') + expression;
    return expression;
}

// The count statement of a complete statement: everything after its first " from", without order
// and grouping.
QString CountOfStatement(const QString &statement) {
    // The five characters of " from" are cut off together with the select list. "SELECT a FROM t
    // WHERE x=1 ORDER BY a" keeps the table and the condition and counts the rows they match.
    const qsizetype from = statement.indexOf(QLatin1String(" from"), 0, Qt::CaseInsensitive);
    QString tail = statement.mid(from + 5);
    for (const QLatin1String cut : {QLatin1String(" order"), QLatin1String(" group ")}) {
        const qsizetype at = tail.indexOf(cut, 0, Qt::CaseInsensitive);
        if (at >= 0)
            tail.truncate(at);
    }
    return QStringLiteral("SELECT count(*) FROM ") + tail;
}

} // namespace

// The parameters have the names of the members; inside the initialisers the names mean the
// parameters, so the fallback of fOrderBy tests the argument and not the member being set.
TColumnVTS::TColumnVTS(const QString &fName, const QString &fValue, const QString &fAlign,
                       const QString &fType, const QString &fmType, const QStringList &fL1,
                       const QStringList &fL2, bool fSearch, int fWidth, bool fmHTMLCode, bool fmMultiLine,
                       bool fVisible, const QString &fShowValue, const QString &fOrderBy)
    : fName(fName), fOrderBy(fOrderBy.isEmpty() ? fName : fOrderBy), fValue(fValue), fAlign(fAlign),
      fType(fType), fShowValue(fShowValue), fWidth(fWidth), fmType(fmType), fL1(fL1), fL2(fL2),
      fSearch(fSearch), fmHTMLCode(fmHTMLCode), fmMultiLine(fmMultiLine), fVisible(fVisible) {}

// Only columns and joins go. The table text, the conditions, Query and GetFields keep their values
// until they are assigned again.
void TSearchVTS::Clear() {
    Columns.clear();
    fLeftJoin.clear();
}

// For "orders, clients" the main table is orders, which prefixes plain column names and supplies
// the rowid, while the whole text goes into FROM.
void TSearchVTS::setTable(const QString &tables) {
    fTables = tables;
    fTable = tables.section(QLatin1Char(','), 0, 0).trimmed();
}

// The column must not be null. The reference stays good while more columns are added, because the
// vector moves only the pointers; Clear ends it.
TColumnVTS &TSearchVTS::AddColumn(std::unique_ptr<TColumnVTS> column) {
    Columns.push_back(std::move(column));
    return *Columns.back();
}

// With main table t, "name" gives t.name, "a.name" stays as it is, "@count(*)" gives count(*) and
// "@name@n" gives t.name as n. Names starting with ":" have no expression here, so callers leave
// them out by asking Selected() first.
QString SelectExpression(const TSearchVTS &vts, const QString &fName, bool withAlias) {
    const QString prefixed = vts.Table() + QLatin1Char('.');
    if (!fName.startsWith(QLatin1Char('@')))
        return fName.contains(QLatin1Char('.')) ? fName : prefixed + fName;
    const QString name = fName.mid(1);
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at < 0)
        return name;
    QString expression = name.left(at);
    if (!expression.contains(QLatin1Char('.')))
        expression.prepend(prefixed);
    return withAlias ? expression + QStringLiteral(" as ") + name.mid(at + 1) : expression;
}

// Walks the text once, holding the nesting depth and the open quote. Balance alone is not enough:
// "a=1) OR (b=2" has as many closing as opening parentheses, but its first ")" takes the depth to
// -1 and would end the parenthesis the caller puts around it.
bool IsSelfContainedCondition(const QString &condition) {
    int depth = 0;
    QChar closing; // the character that ends the quoted run we are in; null outside quotes
    for (qsizetype i = 0; i < condition.size(); ++i) {
        const QChar c = condition.at(i);
        // Inside a quoted run only its closing character matters, so parentheses, semicolons and
        // dashes there are plain text. A doubled quote closes the run and opens it again at once,
        // which leaves the result the same.
        if (!closing.isNull()) {
            if (c == closing)
                closing = QChar();
            continue;
        }
        const QChar next = i + 1 < condition.size() ? condition.at(i + 1) : QChar();
        switch (c.unicode()) {
        case '\'':
        case '"':
        case '`':
            closing = c;
            break;
        case '[':
            closing = QLatin1Char(']');
            break;
        case '(':
            ++depth;
            break;
        case ')':
            if (--depth < 0)
                return false;
            break;
        case ';':
            return false;
        case '-':
            // A comment would swallow the ")" added after the condition. Two minus signs in a row
            // are therefore refused even when meant as arithmetic, as in "a--1".
            if (next == QLatin1Char('-'))
                return false;
            break;
        case '/':
            if (next == QLatin1Char('*'))
                return false;
            break;
        default:
            break;
        }
    }
    // Blank text is refused as well, since "()" is not an expression.
    return depth == 0 && closing.isNull() && !condition.trimmed().isEmpty();
}

TSearchCondition GenerujQuery(TQamDatabase &db, const TSearchVTS &vts, const QString &text, bool Rozbijaj,
                              const QString &joiner) {
    TSearchCondition result;
    QString rest = text;
    QStringList extras;
    // Each pass cuts one condition out of rest and searches on from the same position, where the
    // following text has moved up. "anna where:age>3; nowak" yields the condition age>3 and leaves
    // "anna  nowak" to be split into words.
    for (qsizetype at = rest.indexOf(WherePrefix); at >= 0; at = rest.indexOf(WherePrefix, at)) {
        const qsizetype end = SemicolonOutsideQuotes(rest, at + WherePrefix.size());
        if (end < 0) {
            // Without its closing ";" the condition is still being typed: it is dropped with
            // everything after it, and the words before it are searched as usual.
            rest.truncate(at);
            break;
        }
        const QString condition = rest.mid(at + WherePrefix.size(), end - at - WherePrefix.size());
        rest.remove(at, end - at + 1);
        if (IsSelfContainedCondition(condition)) {
            extras << QLatin1Char('(') + condition + QLatin1Char(')');
        } else {
            // The category starts at warning level, so this line appears only when logging rules
            // enable it.
            qCInfo(lcSearchVTS) << "a typed condition that is not one expression matches no row:"
                                << condition;
            // A false condition instead of none: leaving it out would show more rows than were
            // asked for.
            extras << QStringLiteral("(0)");
        }
    }
    result.Extra = extras.join(QStringLiteral(" AND "));

    std::vector<std::pair<QString, bool>> columns; // expression, whether it holds whole numbers
    for (const auto &column : vts.Columns) {
        // Computed columns have no SQL expression to compare, and "@" expressions are not
        // searched.
        if (column->fSearch && !column->fName.startsWith(QLatin1Char('@')) && column->Selected())
            columns.emplace_back(SelectExpression(vts, column->fName, false),
                                 column->fType == QLatin1String("int"));
    }
    QStringList words;
    if (Rozbijaj) {
        // One replace pass only halves longer runs of spaces, hence the loop.
        while (rest.contains(QLatin1String("  ")))
            rest.replace(QLatin1String("  "), QLatin1String(" "));
        QamRozbij(words, rest, QStringLiteral(" "), false);
    } else {
        words << rest;
    }
    QStringList wordConditions;
    for (const QString &word : std::as_const(words)) {
        const QString trimmed = word.trimmed();
        // With no searchable column a word adds no condition, so it does not narrow the rows.
        if (trimmed.isEmpty() || columns.empty())
            continue;
        // A whole number's text cannot hold a word with other characters; such a column is not
        // asked (the number's conversion to text is the dearer part of the comparison).
        static const QRegularExpression numberText(QStringLiteral("^[-+0-9]+$"));
        const bool numeric = numberText.match(trimmed).hasMatch();
        QStringList patterns;
        // With text column t.name and "int" column t.id, the word 12 becomes ( t.name LIKE '%12%'
        // OR t.id LIKE '%12%'), while "ab" is asked of t.name alone.
        for (const QString &form : LetterCaseForms(trimmed)) {
            const QString literal = LikeLiteral(db, form);
            // The escape clause costs time on every row; a word with nothing escaped does without.
            patterns << QStringLiteral(" LIKE '%") + literal +
                            (literal.contains(QLatin1Char('\\')) ? QStringLiteral("%' ESCAPE '\\'")
                                                                 : QStringLiteral("%'"));
        }
        QStringList alternatives;
        for (const auto &[column, wholeNumbers] : columns) {
            if (numeric || !wholeNumbers) {
                for (const QString &pattern : std::as_const(patterns))
                    alternatives << column + pattern;
            }
        }
        // When the word has letters and only whole number columns are searched, there is nothing
        // to ask, and no row can match.
        wordConditions << (alternatives.isEmpty()
                               ? QStringLiteral("(0)")
                               : QStringLiteral("( ") + alternatives.join(QStringLiteral(" OR ")) +
                                     QLatin1Char(')'));
    }
    result.Words = wordConditions.join(QLatin1Char(' ') + joiner + QLatin1Char(' '));
    return result;
}

// A constant needs the same mark on both sides. As the marks are part of the match, now_date is
// not found inside ":now_datetime:" and the order of the table does not matter. The today_
// constants become bare decimal numbers.
QString ReplaceConstants(TQamDatabase &db, const QString &text, const QDateTime &now) {
    if (!text.contains(QLatin1Char(':')) && !text.contains(QLatin1Char('#')))
        return text;
    const QString nowDate = db.addDate(now.date());
    const QString nowDateTime = db.addDateTime(now);
    const QString todayStart = QString::number(DateTimeToUnix(QDateTime(now.date(), QTime(0, 1))));
    const QString todayNow = QString::number(DateTimeToUnix(now));
    const QString todayEnd = QString::number(DateTimeToUnix(QDateTime(now.date(), QTime(23, 59))));
    const std::pair<const char *, const QString *> constants[] = {
        {"now_datetime", &nowDateTime}, {"now_date", &nowDate},   {"today_start", &todayStart},
        {"today_now", &todayNow},       {"today_end", &todayEnd},
    };
    QString result = text;
    for (const auto &[name, value] : constants) {
        for (const QChar mark : {QLatin1Char(':'), QLatin1Char('#')})
            result.replace(mark + QLatin1String(name) + mark, *value, Qt::CaseInsensitive);
    }
    return result;
}

TSearchStatements BuildSearchStatements(TQamDatabase &db, const TSearchVTS &vts, const QString &searchText,
                                        int sortColumn, Qt::SortOrder order, const QDateTime &now) {
    if (vts.Table().isEmpty() || vts.Columns.empty())
        return {};
    QString joins;
    for (const QString &join : vts.fLeftJoin) {
        const QString table = join.section(QLatin1Char('#'), 0, 0);
        // Everything after the first "#" is the join condition, so constants such as
        // "#today_start#" may stand in it.
        if (db.TableExists(table))
            joins += QStringLiteral(" LEFT JOIN ") + table + QStringLiteral(" ON ") + join.section('#', 1);
    }

    QString conditions;
    for (const QString *condition : {&vts.fWhere, &vts.Where2}) {
        if (!condition->isEmpty())
            conditions += QStringLiteral(" AND (") + *condition + QLatin1Char(')');
    }
    // Where3 brings its own operator. With fWhere a=1 and Where3 "OR b=2" the result is " AND
    // ((1=1 AND (a=1)) OR b=2)". The typed search is added after this, so it narrows both sides of
    // the OR.
    if (!vts.Where3.isEmpty())
        conditions = QStringLiteral(" AND ((1=1") + conditions + QStringLiteral(") ") + vts.Where3 + ')';
    const TSearchCondition search = GenerujQuery(db, vts, searchText, true, QStringLiteral("AND"));
    for (const QString *condition : {&search.Words, &search.Extra}) {
        if (!condition->isEmpty())
            conditions += QStringLiteral(" AND (") + *condition + QLatin1Char(')');
    }

    QString orderBy;
    // An index outside the columns, or a column that cannot be sorted by, leaves orderBy empty,
    // and the statement is treated as unsorted.
    if (sortColumn >= 0 && sortColumn < int(vts.Columns.size())) {
        const QString expression = SortExpression(db, vts, *vts.Columns[sortColumn]);
        if (!expression.isEmpty())
            orderBy = QStringLiteral(" ORDER BY ") + expression +
                      (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString());
    }

    TSearchStatements statements;
    if (!vts.Query.isEmpty()) {
        // A complete statement: the conditions join its own WHERE when it has one.
        QString statement = vts.Query + joins;
        if (!conditions.isEmpty()) {
            if (statement.contains(QLatin1String("where"), Qt::CaseInsensitive))
                statement += QStringLiteral(" AND (1=1 ") + conditions + QLatin1Char(')');
            else
                statement += QStringLiteral(" WHERE (1=1) ") + conditions;
        }
        statements.Select = statement + orderBy;
        // Counted from the statement before the sort is added, as the order does not change the
        // number of rows.
        statements.Count = CountOfStatement(statement);
    } else {
        QStringList selectList;
        for (const auto &column : vts.Columns) {
            if (column->Selected())
                selectList << SelectExpression(vts, column->fName);
        }
        // Extra fields come last, so the positions of the columns in the result do not shift.
        if (!vts.GetFields.isEmpty())
            selectList << vts.GetFields;
        const QString where = conditions.isEmpty() ? QString() : QStringLiteral(" WHERE (1=1) ") + conditions;
        const QString from = QStringLiteral(" FROM ") + vts.Tables() + joins + where;
        const QString rowid = vts.Table() + QStringLiteral(".rowid");
        const QString filtered = QStringLiteral("SELECT ") + selectList.join(QLatin1Char(',')) + from;
        // Unsorted rows come in the main table's order, so that pages read apart follow one another.
        statements.Select = filtered + (orderBy.isEmpty() ? QStringLiteral(" ORDER BY ") + rowid : orderBy);
        statements.Count = QStringLiteral("SELECT count(*)") + from;
        // Without conditions the range fields stay empty. Filtered also needs the rows unsorted:
        // reading by rowid ranges gives them in rowid order, which would be wrong for a chosen
        // sort column.
        if (!where.isEmpty()) {
            statements.RangeColumn = rowid;
            if (orderBy.isEmpty())
                statements.Filtered = filtered;
        }
    }
    // The same moment goes into all three, so the rows and their count agree on the time limits.
    statements.Select = ReplaceConstants(db, statements.Select, now);
    statements.Count = ReplaceConstants(db, statements.Count, now);
    statements.Filtered = ReplaceConstants(db, statements.Filtered, now);
    return statements;
}
