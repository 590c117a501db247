// The change log. Every change of a row is one entry (table, row, deleted or not, author, time),
// addressed to every user who saw the row before the change or sees it after. A user's
// sync_cursor is the last entry delivered to him; what lies beyond it is delivered, in its
// present state, by ping, by the answer to his own changes, and by getalldata.
//
// Delivery is at least once: an answer carrying changes moves the cursor only after it was
// written whole to the peer (TOutcome::written), and only when no other answer moved the cursor
// meanwhile; when one did, the cursor goes back to where this answer began. An answer written whole can still
// be lost by the client (it gave up waiting, it ended while applying), so the addresses of the changes
// delivered in the last resendSeconds of a user's deliveries are kept, and the getalldata after his next
// login sends them again whatever the client's counts say.
#pragma once

#include "service/Access.h"
#include "service/XmlResponse.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace zorvek::service {

// What a user still has to receive: per table, row id -> deleted.
struct TPendingChanges {
    std::map<const TTableDef *, std::map<qint64, bool>> rows;
    qint64 lastSeq = 0; // the newest entry beyond the cursor (0 when none)
    bool empty() const { return rows.empty(); }
};

// The entries one answer carries: those after base up to lastSeq.
struct TDelivery {
    qint64 userId = 0;
    qint64 base = 0;                 // the user's cursor when the answer was built
    qint64 lastSeq = 0;              // the newest entry in the answer
    bool resent = false;             // it also carries his latest deliveries again, as due after a login
    std::vector<qint64> newMessages; // messages it hands to their recipient as new (odb_time 0)
    bool empty() const { return lastSeq <= base && !resent && newMessages.empty(); }
};

class TChangeLog {
public:
    // How much of a user's latest deliveries getalldata sends again. The client gives up on an
    // answer after 30 s without data and then works offline, maybe for days, before it logs in
    // again: the window is measured back from his last delivery, not from now, and it is ten
    // minutes so that it also covers a few slow answers before the lost one.
    static constexpr qint64 resendSeconds = 600;

    TChangeLog(TConnection &connection, TAccess &access) : fDb(connection), fAccess(access) {}

    void record(const TTableDef &table, qint64 rowId, bool deleted, qint64 authorId, qint64 now,
                const std::set<qint64> &recipients);
    // A login: his getalldata answers carry his latest deliveries again until one was written.
    void resendAtNextSync(qint64 userId);
    bool resendDue(qint64 userId);
    // The changes beyond the cursor; with recent, also those delivered in his resend window.
    TPendingChanges pending(qint64 userId, qint64 cursor, bool recent = false);

    // Writes the user's pending changes (with resend, his latest deliveries too) into the
    // response as he sees them now: a visible row as an import, anything else as a runsql
    // deletion (with an empty import, so the list follows). Tables in skipTables are left out
    // (they are re-imported whole in the same answer). What it wrote is remembered as delivered().
    void deliver(const TUser &user, TResponse &response, bool resend = false,
                 const std::set<const TTableDef *> &skipTables = {});
    const TDelivery &delivered() const { return fDelivered; }
    // The row as the user receives it (TAccess::present); a message handed to its recipient as new
    // is remembered, so that it counts as delivered once the answer was written.
    TRowFields present(const TTableDef &table, const TRow &row, const TUser &user);
    // Messages an answer of this user still on its way handed over (by any server process): not
    // handed over again. Read from the store in the command's transaction, at its first message.
    void loadMessagesInFlight(qint64 userId, qint64 now);
    // Records the messages an answer hands over as new while it is on its way (until
    // acknowledge() or holdSeconds).
    static void holdMessages(TConnection &db, const TDelivery &delivery, qint64 now);
    static constexpr qint64 holdSeconds = 120;
    // On a store several processes share: marks the user's delivery as on its way (until
    // acknowledge(), at most deliveryHoldSeconds), and waits, at most bound, until no answer of
    // his is (see TDeliveriesInFlight, its counterpart within one process).
    static void holdDelivery(TConnection &db, qint64 userId, qint64 now);
    static void settleDelivery(TConnection &db, qint64 userId, std::chrono::milliseconds bound);
    // Counted in whole seconds from when the mark is written: well above what writing an answer takes
    // on a loaded machine, so the mark does not run out before its acknowledgement; a lost
    // acknowledgement (a killed process) delays the user's next request by at most this.
    static constexpr qint64 deliveryHoldSeconds = 5;
    // The highest message id his client says it holds (getalldata's idmax_zv_wiadomosci): a
    // message of his above it never reached that client, even if an answer carrying it was
    // written (the client may have given up on it), so it is handed over as new again.
    void setMessagesHeldUpTo(qint64 id) { fMessagesHeldUpTo = id; }

    // After the answer was written: clears the resend it carried, moves the cursor to its last
    // entry when the cursor still stands where the answer was built, stamps the delivered
    // addresses and drops those that fell out of the resend window, and marks the messages it
    // handed over as new as received, so that no later answer hands them over again. False when another
    // answer moved the cursor meanwhile: the cursor then goes back to this answer's base, and what followed
    // it is sent again. Bookkeeping (TStore::writeAside): compare-and-set and blind writes only.
    static bool acknowledge(TConnection &db, const TDelivery &delivery, qint64 now);

private:
    TConnection &fDb;
    TAccess &fAccess;
    TDelivery fDelivered;
    bool messageInFlight(qint64 messageId);
    std::optional<std::set<qint64>> fMessagesInFlight; // read when first needed
    std::pair<qint64, qint64> fInFlightOf{0, 0};       // whose, and as of when
    qint64 fMessagesHeldUpTo = std::numeric_limits<qint64>::max();
};

// The acknowledgements of this process not yet run, per user. The front end acknowledges an
// answer after writing it, on another thread than the one that may already handle the user's
// next request: that request waits a moment for them, so that it does not send again what the
// previous answer delivered a moment ago. (Only a shortcut: with several processes the cursor's
// compare-and-set and messages_in_flight keep delivery right without it.) A user is named by the
// e-mail his credentials carry, so that his next request waits before its first read: several
// users may share a key this way, never one user two.
class TDeliveriesInFlight {
public:
    static QString key(const QString &email) { return email.toLower(); }
    // A token held by the acknowledgement: while it lives, the user's delivery is in flight.
    std::shared_ptr<void> hold(const QString &user);
    // Waits until none of the user's deliveries is in flight, at most bound (answers of one user
    // that overlap go on without waiting longer).
    void settle(const QString &user, std::chrono::milliseconds bound);

private:
    // A user's acknowledgements not yet run, and the requests of his waiting for them: only those
    // are woken when they are done (one signal for all users woke every waiting request each time).
    struct TFlight {
        int inFlight = 0;
        int waiting = 0;
        std::condition_variable released;
    };
    std::mutex fLock;
    std::unordered_map<QString, TFlight> fFlights; // an entry while either count is above 0
};

// runsql text deleting rows of a table: one statement, ids from the store.
QString deleteStatement(const TTableDef &table, const std::vector<qint64> &ids);

} // namespace zorvek::service
