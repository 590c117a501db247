// The failed-login counts in the store.
#include "service/LoginThrottle.h"

namespace zorvek::service {

namespace {

constexpr qsizetype storedEmailLength = 250; // what is kept of an e-mail that no account can have

} // namespace

TLoginFailures loginFailures(TConnection &db, const QString &email, const QString &address, qint64 now) {
    TStatement select = db.prepare(
        "SELECT (SELECT COUNT(*) FROM login_failures WHERE email = ?1 AND address = ?2 AND failed_at > ?3),"
        " (SELECT COUNT(*) FROM login_failures WHERE address = ?2 AND failed_at > ?3)");
    select.bind(1, email.left(storedEmailLength))
        .bind(2, address)
        .bind(3, now - loginThrottle::windowSeconds);
    select.next();
    return {select.int64(0), select.int64(1)};
}

void recordLoginFailure(TStore &store, TConnection &db, const QString &email, const QString &address,
                        qint64 now) {
    TTransaction transaction(store, db, TTransaction::TKind::Write);
    // Failures that left the window count no more: the table holds at most a window's worth.
    db.prepare("DELETE FROM login_failures WHERE failed_at <= ?")
        .bind(1, now - loginThrottle::windowSeconds)
        .run();
    db.prepare("INSERT INTO login_failures (email, address, failed_at) VALUES (?, ?, ?)")
        .bind(1, email.left(storedEmailLength))
        .bind(2, address)
        .bind(3, now)
        .run();
    transaction.commit();
}

void forgetLoginFailures(TStore &store, TConnection &db, const QString &email, const QString &address) {
    TTransaction transaction(store, db, TTransaction::TKind::Write);
    db.prepare("DELETE FROM login_failures WHERE email = ? AND address = ?")
        .bind(1, email.left(storedEmailLength))
        .bind(2, address)
        .run();
    transaction.commit();
}

} // namespace zorvek::service
