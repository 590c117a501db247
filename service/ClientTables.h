// The catalogue of the client's 13 local tables: names, columns, types and sizes. It drives the
// createtable directives, the server-side table layout, row reading and writing, and it is the
// whitelist for every table or column name that ever reaches an SQL text.
#pragma once

#include <QString>

#include <span>

namespace zorvek::service {

// Column types as the client's schema layer understands them.
enum class TColumnType { Int, Double, Varchar, Text, Date, DateTime };

struct TColumnDef {
    const char *name; // lower-case column name, the same on both sides
    TColumnType type;
    int size;    // varchar length in characters; 0 for the other types
    bool stored; // false: computed per recipient (aktywny, ppass), never kept in the store
};

struct TTableDef {
    const char *name;      // the client's table name
    const char *storeName; // the server-side table ("users" for zv_users)
    std::span<const TColumnDef> columns;
    bool owned;    // the store row carries owner_group and author_id
    bool imported; // false only for zv_powiadomienia: the client fills it itself
    int index;     // position in allTables()

    int columnIndex(const QString &column) const; // -1 when the table has no such column
    const TColumnDef *column(const QString &column) const;
};

// All 13 tables in a fixed order (accounts first, then records, then the rest).
std::span<const TTableDef> allTables();
// The table of that exact client name, or nullptr: the only way a request names a table.
const TTableDef *findTable(const QString &name);
const TTableDef &table(const char *name); // a name known at compile time

QString columnTypeName(TColumnType type);

} // namespace zorvek::service
