// Throttling of password guessing. Failed credential checks are rows of the store, so every server
// process sharing it counts the same. Over a sliding window, an e-mail tried from one address gets
// a few failures and an address a looser number in all; past either, checks from there are refused
// without looking at the password, so the right one fails too and a guess learns nothing. Counting
// the e-mail alone would let anyone lock its owner out from everywhere, hence per address.
#pragma once

#include "service/Store.h"

#include <QString>

namespace zorvek::service {

namespace loginThrottle {
constexpr qint64 windowSeconds = 15 * 60;
constexpr qint64 pairLimit = 5;     // failures of one e-mail from one address
constexpr qint64 addressLimit = 20; // failures from one address, whatever the e-mails
} // namespace loginThrottle

struct TLoginFailures {
    qint64 pair = 0;    // of this e-mail from this address, within the window
    qint64 address = 0; // from this address, within the window
    bool throttled() const {
        return pair >= loginThrottle::pairLimit || address >= loginThrottle::addressLimit;
    }
};

// The two counts as two result columns, read by the statement that also finds the account (one
// read per credential check): its text numbers the parameters ?2 (the e-mail), ?3 (the address)
// and ?4 (the start of the window), which bindLoginFailures binds.
const char *loginFailureColumns();
void bindLoginFailures(TStatement &statement, const QString &email, const QString &address, qint64 now);
// Both write beside the commands (TStore::writeAside): on PostgreSQL on db, which must then be
// outside any transaction; on SQLite with the next group of writers, whatever db is in.
void recordLoginFailure(TStore &store, TConnection &db, const QString &email, const QString &address,
                        qint64 now);
void forgetLoginFailures(TStore &store, TConnection &db, const QString &email, const QString &address);

} // namespace zorvek::service
