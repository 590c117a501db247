// The failed-login counts in the store.
#include "service/LoginThrottle.h"

namespace zorvek::service {

namespace {

constexpr qsizetype storedEmailLength = 250; // what is kept of an e-mail that no account can have

} // namespace

const char *loginFailureColumns() {
    return "(SELECT COUNT(*) FROM login_failures WHERE email = ?2 AND address = ?3 AND failed_at > ?4),"
           " (SELECT COUNT(*) FROM login_failures WHERE address = ?3 AND failed_at > ?4)";
}

void bindLoginFailures(TStatement &statement, const QString &email, const QString &address, qint64 now) {
    statement.bind(2, email.left(storedEmailLength))
        .bind(3, address)
        .bind(4, now - loginThrottle::windowSeconds);
}

// Both are blind writes beside the commands (TStore::writeAside): on SQLite they may come while
// the request's read transaction is open on db.
void recordLoginFailure(TStore &store, TConnection &db, const QString &email, const QString &address,
                        qint64 now) {
    store.writeAside(db, [&](TConnection &connection) {
        // Failures that left the window count no more: the table holds at most a window's worth.
        connection.prepare("DELETE FROM login_failures WHERE failed_at <= ?")
            .bind(1, now - loginThrottle::windowSeconds)
            .run();
        connection.prepare("INSERT INTO login_failures (email, address, failed_at) VALUES (?, ?, ?)")
            .bind(1, email.left(storedEmailLength))
            .bind(2, address)
            .bind(3, now)
            .run();
    });
}

void forgetLoginFailures(TStore &store, TConnection &db, const QString &email, const QString &address) {
    store.writeAside(
        db,
        [&](TConnection &connection) {
            connection.prepare("DELETE FROM login_failures WHERE email = ? AND address = ?")
                .bind(1, email.left(storedEmailLength))
                .bind(2, address)
                .run();
        },
        true);
}

} // namespace zorvek::service
