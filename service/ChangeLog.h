// The change log. Every change of a row is one entry (table, row, deleted or not, author, time),
// addressed to every user who saw the row before the change or sees it after. A user's
// sync_cursor is the last entry delivered to him; what lies beyond it is delivered, in its
// present state, by ping, by the answer to his own changes, and by getalldata. Delivered
// addresses are removed; the entries themselves stay as the history of changes.
#pragma once

#include "service/Access.h"
#include "service/XmlResponse.h"

#include <map>
#include <set>

namespace zorvek::service {

// What a user still has to receive: per table, row id -> deleted.
struct TPendingChanges {
    std::map<const TTableDef *, std::map<qint64, bool>> rows;
    qint64 lastSeq = 0; // the newest entry read
    bool empty() const { return rows.empty(); }
};

class TChangeLog {
public:
    TChangeLog(TConnection &connection, TAccess &access) : fDb(connection), fAccess(access) {}

    void record(const TTableDef &table, qint64 rowId, bool deleted, qint64 authorId, qint64 now,
                const std::set<qint64> &recipients);
    bool hasPending(qint64 userId, qint64 cursor);
    TPendingChanges pending(qint64 userId, qint64 cursor);
    // Moves the user's cursor to lastSeq and drops the addresses delivered up to it.
    void acknowledge(qint64 userId, qint64 lastSeq);
    qint64 lastSeqFor(qint64 userId); // the newest entry addressed to the user (0 when none)

    // Writes the pending rows into the response as the user sees them now: a visible row as an
    // import, anything else as a runsql deletion (with an empty import, so the list follows).
    // Tables in skipTables are left out (they are re-imported whole in the same answer).
    void deliver(const TPendingChanges &changes, const TUser &user, TResponse &response,
                 const std::set<const TTableDef *> &skipTables = {});

private:
    TConnection &fDb;
    TAccess &fAccess;
};

// runsql text deleting rows of a table: one statement, ids from the store.
QString deleteStatement(const TTableDef &table, const std::vector<qint64> &ids);

} // namespace zorvek::service
