// Recording and delivering changes.
#include "service/ChangeLog.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace zorvek::service {

namespace {

constexpr size_t deleteChunk = 500; // ids per DELETE statement

} // namespace

std::shared_ptr<void> TDeliveriesInFlight::hold(const QString &user) {
    {
        std::lock_guard lock(fLock);
        ++fFlights[user].inFlight;
    }
    return std::shared_ptr<void>(nullptr, [this, user](void *) {
        std::lock_guard lock(fLock);
        const auto it = fFlights.find(user);
        if (--it->second.inFlight > 0)
            return;
        if (it->second.waiting > 0)
            it->second.released.notify_all();
        else
            fFlights.erase(it);
    });
}

void TDeliveriesInFlight::settle(const QString &user, std::chrono::milliseconds bound) {
    std::unique_lock lock(fLock);
    const auto it = fFlights.find(user);
    if (it == fFlights.end())
        return;
    // Entries of an unordered_map stay where they are while others come and go.
    TFlight &flight = it->second;
    ++flight.waiting;
    flight.released.wait_for(lock, bound, [&] { return flight.inFlight == 0; });
    if (--flight.waiting == 0 && flight.inFlight == 0)
        fFlights.erase(user);
}

void TChangeLog::holdDelivery(TConnection &db, qint64 userId, qint64 now) {
    db.prepare("UPDATE users SET delivery_held_until = ? WHERE id = ?")
        .bind(1, now + deliveryHoldSeconds)
        .bind(2, userId)
        .run();
}

void TChangeLog::settleDelivery(TConnection &db, qint64 userId, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        qint64 heldUntil = 0;
        {
            TStatement select = db.prepare("SELECT delivery_held_until FROM users WHERE id = ?");
            select.bind(1, userId);
            if (select.next())
                heldUntil = select.int64(0);
        }
        // A process that died before its acknowledgement lets go once the hold ran out.
        if (heldUntil < localEpochNow() || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QString deleteStatement(const TTableDef &table, const std::vector<qint64> &ids) {
    QStringList list;
    for (const qint64 id : ids)
        list.append(QString::number(id));
    if (ids.size() == 1)
        return QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(QLatin1String(table.name), list.front());
    return QStringLiteral("DELETE FROM %1 WHERE id IN (%2)")
        .arg(QLatin1String(table.name), list.join(QLatin1Char(',')));
}

void TChangeLog::record(const TTableDef &table, qint64 rowId, bool deleted, qint64 authorId, qint64 now,
                        const std::set<qint64> &recipients) {
    // Neither result is read, so on PostgreSQL both go with the command's next round trip (or its
    // commit) instead of costing two of their own while every writer waits. The entry just drawn is
    // the newest: no other transaction draws one while this writer holds the writers' lock.
    fDb.prepare("INSERT INTO change_log (tbl, row_id, deleted, author_id, changed_at) VALUES (?, ?, ?, ?, ?)")
        .bind(1, QString::fromLatin1(table.name))
        .bind(2, rowId)
        .bind(3, qint64(deleted ? 1 : 0))
        .bind(4, authorId)
        .bind(5, now)
        .runLater();
    // One statement for the whole audience.
    std::vector<qint64> audience;
    for (const qint64 user : recipients) {
        if (user > 0)
            audience.push_back(user);
    }
    if (!audience.empty())
        fDb.prepare("INSERT INTO change_audience (user_id, seq)"
                    " SELECT value, (SELECT MAX(seq) FROM change_log) FROM json_each(?)")
            .bind(1, idListJson(audience))
            .runLater();
}

void TChangeLog::loadMessagesInFlight(qint64 userId, qint64 now) {
    fMessagesInFlight.reset();
    fInFlightOf = {userId, now};
}

bool TChangeLog::messageInFlight(qint64 messageId) {
    if (!fInFlightOf.first)
        return false; // not asked for
    if (!fMessagesInFlight) {
        // Read at the first message of an answer: most answers carry none, and the statement
        // spared is a round trip on PostgreSQL.
        fMessagesInFlight.emplace();
        TStatement select =
            fDb.prepare("SELECT message_id FROM messages_in_flight WHERE user_id = ? AND held_until >= ?");
        select.bind(1, fInFlightOf.first).bind(2, fInFlightOf.second);
        while (select.next())
            fMessagesInFlight->insert(select.int64(0));
    }
    return fMessagesInFlight->count(messageId) != 0;
}

void TChangeLog::holdMessages(TConnection &db, const TDelivery &delivery, qint64 now) {
    for (const qint64 id : delivery.newMessages)
        db.prepare("INSERT INTO messages_in_flight (user_id, message_id, held_until) VALUES (?, ?, ?)"
                   " ON CONFLICT (user_id, message_id) DO UPDATE SET held_until = excluded.held_until")
            .bind(1, delivery.userId)
            .bind(2, id)
            .bind(3, now + holdSeconds)
            .runLater();
}

void TChangeLog::resendAtNextSync(qint64 userId) {
    fDb.prepare("UPDATE users SET resend_due = 1 WHERE id = ?").bind(1, userId).runLater();
}

bool TChangeLog::resendDue(qint64 userId) {
    TStatement select = fDb.prepare("SELECT resend_due FROM users WHERE id = ?");
    select.bind(1, userId);
    return select.next() && select.int64(0) != 0;
}

TPendingChanges TChangeLog::pending(qint64 userId, qint64 cursor, bool recent) {
    qint64 since = std::numeric_limits<qint64>::max(); // no delivered address is that recent
    if (recent) {
        TStatement last = fDb.prepare("SELECT MAX(delivered_at) FROM change_audience WHERE user_id = ?");
        last.bind(1, userId);
        if (last.next() && !last.isNull(0))
            since = last.int64(0) - resendSeconds;
    }
    TPendingChanges changes;
    // Without the recent ones, only the addresses after the cursor are read: the condition on
    // delivered_at would make every delivery read all of the user's addresses kept.
    TStatement select = fDb.prepare(recent ? "SELECT a.seq, l.tbl, l.row_id, l.deleted FROM change_audience a"
                                             " JOIN change_log l ON l.seq = a.seq WHERE a.user_id = ?"
                                             " AND (a.seq > ? OR a.delivered_at >= ?) ORDER BY a.seq"
                                           : "SELECT a.seq, l.tbl, l.row_id, l.deleted FROM change_audience a"
                                             " JOIN change_log l ON l.seq = a.seq WHERE a.user_id = ?"
                                             " AND a.seq > ? ORDER BY a.seq");
    select.bind(1, userId).bind(2, cursor);
    if (recent)
        select.bind(3, since);
    while (select.next()) {
        if (select.int64(0) > cursor)
            changes.lastSeq = select.int64(0);
        if (const TTableDef *t = findTable(select.text(1)))
            changes.rows[t][select.int64(2)] = select.int64(3) != 0; // the latest entry of a row wins
    }
    return changes;
}

TRowFields TChangeLog::present(const TTableDef &table, const TRow &row, const TUser &user) {
    TRowFields fields = TAccess::present(table, row, user);
    if (&table == &zorvek::service::table("zv_wiadomosci")) {
        const auto handedOver = std::find_if(fields.begin(), fields.end(), [](const TField &field) {
            return std::strcmp(field.name, "odb_time") == 0;
        });
        if (handedOver == fields.end() && row.id > fMessagesHeldUpTo &&
            row.intValue(table, "ido") == user.id) {
            fields.push_back({"odb_time", QStringLiteral("0"), false});
            fDelivered.userId = user.id;
            fDelivered.newMessages.push_back(row.id);
        } else if (handedOver != fields.end() && messageInFlight(row.id)) {
            fields.erase(handedOver); // on its way to him in an answer not yet acknowledged
        } else if (handedOver != fields.end()) {
            fDelivered.userId = user.id;
            fDelivered.newMessages.push_back(row.id);
        }
    }
    return fields;
}

bool TChangeLog::acknowledge(TConnection &db, const TDelivery &delivery, qint64 now) {
    // The user's row first, as a command's own writes begin with it: outside the writers' lock
    // (PostgreSQL) the two take their row locks in one order and never wait for each other in a
    // circle. Every statement on it also lets go of the mark that his delivery is on its way.
    // Writes whose outcome is not read go with the next round trip (PostgreSQL): the whole
    // acknowledgement takes two, the compare-and-set and the commit.
    if (delivery.resent)
        db.prepare("UPDATE users SET resend_due = 0, delivery_held_until = 0 WHERE id = ?")
            .bind(1, delivery.userId)
            .runLater();
    bool moved = delivery.lastSeq > delivery.base;
    if (moved) {
        db.prepare("UPDATE users SET sync_cursor = ?, delivery_held_until = 0"
                   " WHERE id = ? AND sync_cursor = ?")
            .bind(1, delivery.lastSeq)
            .bind(2, delivery.userId)
            .bind(3, delivery.base)
            .run();
        moved = db.changes() != 0;
        if (!moved) {
            // Another answer moved the cursor while this one was on its way: the client may apply
            // the two in either order, the older over the newer. Everything since this answer's
            // base is sent again, in its present state.
            db.prepare("UPDATE users SET sync_cursor = CASE WHEN sync_cursor > ? THEN ? ELSE sync_cursor END,"
                       " delivery_held_until = 0 WHERE id = ?")
                .bind(1, delivery.base)
                .bind(2, delivery.base)
                .bind(3, delivery.userId)
                .runLater();
        }
    } else if (!delivery.resent && db.kind() == TStoreKind::Postgres) {
        db.prepare("UPDATE users SET delivery_held_until = 0 WHERE id = ? AND delivery_held_until <> 0")
            .bind(1, delivery.userId)
            .run();
    }
    // Written whole: the messages it handed over as new reached the recipient's client, whatever
    // happened to the cursor above (the client applies every answer it got).
    if (!delivery.newMessages.empty()) {
        db.prepare("UPDATE zv_wiadomosci SET odb_time = ? WHERE id IN (SELECT value FROM json_each(?))"
                   " AND COALESCE(odb_time, 0) = 0")
            .bind(1, std::max<qint64>(now, 1))
            .bind(2, idListJson(delivery.newMessages))
            .runLater();
        db.prepare("DELETE FROM messages_in_flight WHERE user_id = ? AND (held_until < ?"
                   " OR message_id IN (SELECT value FROM json_each(?)))")
            .bind(1, delivery.userId)
            .bind(2, now)
            .bind(3, idListJson(delivery.newMessages))
            .runLater();
    }
    if (!moved)
        return delivery.lastSeq <= delivery.base;
    db.prepare("UPDATE change_audience SET delivered_at = ? WHERE user_id = ? AND seq > ? AND seq <= ?")
        .bind(1, now)
        .bind(2, delivery.userId)
        .bind(3, delivery.base)
        .bind(4, delivery.lastSeq)
        .runLater();
    db.prepare("DELETE FROM change_audience WHERE user_id = ? AND seq <= ? AND delivered_at < ?")
        .bind(1, delivery.userId)
        .bind(2, delivery.lastSeq)
        .bind(3, now - resendSeconds)
        .runLater();
    return true;
}

void TChangeLog::deliver(const TUser &user, TResponse &response, bool resend,
                         const std::set<const TTableDef *> &skipTables) {
    const TPendingChanges changes = pending(user.id, user.syncCursor, resend);
    fDelivered.userId = user.id;
    fDelivered.base = user.syncCursor;
    fDelivered.lastSeq = std::max(changes.lastSeq, user.syncCursor);
    fDelivered.resent = resend;
    TRecords records(fDb);
    for (const auto &[table, rows] : changes.rows) {
        if (skipTables.count(table) || !table->imported)
            continue;
        std::vector<qint64> upserts;
        std::vector<qint64> deletions;
        for (const auto &[id, deleted] : rows)
            (deleted ? deletions : upserts).push_back(id);
        if (!upserts.empty()) {
            const auto visible = records.select(
                *table, "id IN (SELECT value FROM json_each(:ids)) AND " + TAccess::visibleCondition(*table),
                [&](TStatement &s) {
                    s.bind(":ids", idListJson(upserts));
                    TAccess::bindUser(s, user);
                });
            std::set<qint64> sent;
            for (const TRow &row : visible) {
                response.addRow(*table, false, present(*table, row, user));
                sent.insert(row.id);
            }
            // Changed but no longer his to see: it goes from his copy too.
            for (const qint64 id : upserts) {
                if (!sent.count(id))
                    deletions.push_back(id);
            }
        }
        if (!deletions.empty()) {
            std::sort(deletions.begin(), deletions.end());
            for (size_t from = 0; from < deletions.size(); from += deleteChunk) {
                const auto end =
                    deletions.begin() + qsizetype(std::min(deletions.size(), from + deleteChunk));
                response.addRunSql(
                    deleteStatement(*table, std::vector<qint64>(deletions.begin() + qsizetype(from), end)));
            }
            response.touchImport(*table);
        }
    }
}

} // namespace zorvek::service
