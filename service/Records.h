// Generic rows of the client tables in the store: read, select, insert, update, delete. Every
// table and column name in the SQL comes from the catalogue; every value is a bound parameter.
#pragma once

#include "service/ClientTables.h"
#include "service/Store.h"
#include "service/Values.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvek::service {

struct TRow {
    qint64 id = 0;
    qint64 ownerGroup = 0;      // the group whose data the row is (owned tables)
    qint64 authorId = 0;        // the user who created it (owned tables)
    std::vector<TValue> values; // by catalogue column index; computed columns stay NULL

    const TValue &value(const TTableDef &table, const char *column) const;
    qint64 intValue(const TTableDef &table, const char *column) const;
    QString textValue(const TTableDef &table, const char *column) const;
    void set(const TTableDef &table, const char *column, TValue value);
};

// Column index and new value; an update touches only these.
using TChanges = std::vector<std::pair<int, TValue>>;

class TRecords {
public:
    explicit TRecords(TConnection &connection) : fDb(connection) {}

    std::optional<TRow> read(const TTableDef &table, qint64 id);
    // Rows of the table matching an SQL condition on its store table, ordered by id.
    std::vector<TRow> select(const TTableDef &table, const std::string &condition,
                             const std::function<void(TStatement &)> &bind);
    // The same rows one at a time, none kept: for answers as large as a table. visit returns
    // false to stop.
    void forEach(const TTableDef &table, const std::string &condition,
                 const std::function<void(TStatement &)> &bind, const std::function<bool(TRow &)> &visit);
    // A new row with the defaults of every column it was not given; returns its id. extra sets
    // server columns outside the catalogue (names fixed in the code). stored, when given, gets the
    // row as the store holds it, from the same statement (no second read).
    qint64 insert(const TTableDef &table, const TRow &row,
                  const std::vector<std::pair<const char *, TValue>> &extra = {}, TRow *stored = nullptr);
    void update(const TTableDef &table, qint64 id, const TChanges &changes);
    void remove(const TTableDef &table, qint64 id);
    // A row with every stored column at its default, for the caller to fill in.
    static TRow blankRow(const TTableDef &table);

private:
    static std::string selectList(const TTableDef &table);
    TRow readCurrent(const TTableDef &table, const TStatement &statement) const;

    TConnection &fDb;
};

void bindValue(TStatement &statement, int index, const TValue &value);

} // namespace zorvek::service
