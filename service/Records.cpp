// Row access built from the catalogue.
#include "service/Records.h"

namespace zorvek::service {

// An unknown column, or a row whose values are shorter than the catalogue, yields one shared
// default value, so callers need no check first. A hit is a reference into this row and lasts only
// until its values are resized or replaced.
const TValue &TRow::value(const TTableDef &table, const char *column) const {
    static const TValue none;
    const int i = table.columnIndex(QLatin1String(column));
    return i < 0 || size_t(i) >= values.size() ? none : values[size_t(i)];
}

qint64 TRow::intValue(const TTableDef &table, const char *column) const {
    return valueToInt(value(table, column));
}

QString TRow::textValue(const TTableDef &table, const char *column) const {
    return formatValue(value(table, column));
}

// An unknown column name is ignored without a sign to the caller. The row is widened to the full
// catalogue first, so even a default-constructed TRow can be filled in any column order.
void TRow::set(const TTableDef &table, const char *column, TValue newValue) {
    const int i = table.columnIndex(QLatin1String(column));
    if (i < 0)
        return;
    if (values.size() < table.columns.size())
        values.resize(table.columns.size());
    values[size_t(i)] = std::move(newValue);
}

// Any value that is not an integer, a real or a string is bound as NULL, so the parameter is set
// in every case.
void bindValue(TStatement &statement, int index, const TValue &value) {
    if (const auto *i = std::get_if<qint64>(&value))
        statement.bind(index, *i);
    else if (const auto *d = std::get_if<double>(&value))
        statement.bind(index, *d);
    else if (const auto *s = std::get_if<QString>(&value))
        statement.bind(index, *s);
    else
        statement.bindNull(index);
}

// The order here is a contract with readCurrent, which reads by position: id, then the two owner
// columns of an owned table, then the stored columns in catalogue order. Change both together.
std::string TRecords::selectList(const TTableDef &table) {
    std::string sql = "id";
    if (table.owned)
        sql += ", owner_group, author_id";
    for (const TColumnDef &column : table.columns) {
        if (column.stored)
            sql += std::string(", ") + column.name;
    }
    return sql;
}

TRow TRecords::readCurrent(const TTableDef &table, const TStatement &statement) const {
    TRow row;
    row.id = statement.int64(0);
    // next walks the result columns while i walks the catalogue, and the two drift apart at
    // computed columns. For an owned table with columns A stored, B computed and C stored, A is
    // read from position 3 into values[0] and C from position 4 into values[2]; values[1] keeps
    // its default.
    int next = 1;
    if (table.owned) {
        row.ownerGroup = statement.int64(1);
        row.authorId = statement.int64(2);
        next = 3;
    }
    row.values.resize(table.columns.size());
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!table.columns[i].stored)
            continue;
        switch (statement.type(next)) {
        case TValueType::Integer:
            row.values[i] = statement.int64(next);
            break;
        case TValueType::Real:
            row.values[i] = statement.real(next);
            break;
        case TValueType::Null:
            break;
        default:
            row.values[i] = statement.text(next);
        }
        ++next;
    }
    return row;
}

std::optional<TRow> TRecords::read(const TTableDef &table, qint64 id) {
    auto rows = select(table, "id = :id", [id](TStatement &s) { s.bind(":id", id); });
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::vector<TRow> TRecords::select(const TTableDef &table, const std::string &condition,
                                   const std::function<void(TStatement &)> &bind) {
    std::vector<TRow> rows;
    // Moving the row out is fine because forEach builds a new one for each step.
    forEach(table, condition, bind, [&rows](TRow &row) {
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

void TRecords::forEach(const TTableDef &table, const std::string &condition,
                       const std::function<void(TStatement &)> &bind,
                       const std::function<bool(TRow &)> &visit) {
    // The condition is pasted into the SQL as it stands, so it must be fixed text with its values
    // supplied through bind. ORDER BY follows it, so it cannot carry an ordering or limit of its
    // own.
    TStatement statement = fDb.prepare("SELECT " + selectList(table) + " FROM " + table.storeName +
                                       " WHERE " + condition + " ORDER BY id");
    if (bind)
        bind(statement);
    while (statement.next()) {
        TRow row = readCurrent(table, statement);
        if (!visit(row))
            return;
    }
}

TRow TRecords::blankRow(const TTableDef &table) {
    TRow row;
    row.values.resize(table.columns.size());
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].stored)
            row.values[i] = defaultColumnValue(table.columns[i]);
    }
    return row;
}

qint64 TRecords::insert(const TTableDef &table, const TRow &row,
                        const std::vector<std::pair<const char *, TValue>> &extra, TRow *stored) {
    // The names, the marks and the binding below must keep one order: owner columns, extra, stored
    // columns. An owned table with one extra and two stored columns gets five marks: 1 and 2 for
    // the owner, 3 for the extra, 4 and 5 for the columns.
    std::string names;
    std::string marks;
    if (table.owned) {
        names = "owner_group, author_id";
        marks = "?, ?";
    }
    for (const auto &column : extra) {
        names += std::string(names.empty() ? "" : ", ") + column.first;
        marks += marks.empty() ? "?" : ", ?";
    }
    for (const TColumnDef &column : table.columns) {
        if (!column.stored)
            continue;
        names += std::string(names.empty() ? "" : ", ") + column.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    TStatement statement = fDb.prepare(std::string("INSERT INTO ") + table.storeName + " (" + names +
                                       ") VALUES (" + marks + ") RETURNING " + (stored ? selectList(table) : "id"));
    int index = 1;
    if (table.owned) {
        statement.bind(index++, row.ownerGroup);
        statement.bind(index++, row.authorId);
    }
    for (const auto &column : extra)
        bindValue(statement, index++, column.second);
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!table.columns[i].stored)
            continue;
        // A NULL or absent value becomes the column's default here, whereas update writes a NULL
        // as given.
        const TValue value = i < row.values.size() && !isNull(row.values[i])
                                 ? row.values[i]
                                 : defaultColumnValue(table.columns[i]);
        bindValue(statement, index++, value);
    }
    // This step runs the insert and stands on the returned row. The id comes first in both
    // RETURNING lists, so position 0 holds it with or without stored.
    statement.next();
    if (stored)
        *stored = readCurrent(table, statement);
    return statement.int64(0);
}

void TRecords::update(const TTableDef &table, qint64 id, const TChanges &changes) {
    // Without this the statement would have an empty SET list, which is not valid SQL.
    if (changes.empty())
        return;
    std::string assignments;
    // Each index is used unchecked, so the caller must pass valid catalogue indexes of stored
    // columns.
    for (const auto &[column, value] : changes)
        assignments +=
            std::string(assignments.empty() ? "" : ", ") + table.columns[size_t(column)].name + " = ?";
    // The set of columns differs from call to call: prepared once, not kept.
    TStatement statement =
        fDb.prepare(std::string("UPDATE ") + table.storeName + " SET " + assignments + " WHERE id = ?", true);
    int index = 1;
    for (const auto &change : changes)
        bindValue(statement, index++, change.second);
    // The id takes the mark after the last change: with two changes it is parameter 3.
    statement.bind(index, id).run();
}

void TRecords::remove(const TTableDef &table, qint64 id) {
    fDb.prepare(std::string("DELETE FROM ") + table.storeName + " WHERE id = ?").bind(1, id).run();
}

} // namespace zorvek::service
