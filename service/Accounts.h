// Accounts: the credential check every command goes through, and the creation of users.
#pragma once

#include "service/Passwords.h"
#include "service/Records.h"
#include "service/Store.h"

#include <QString>

namespace zorvek::service {

struct TAuthentication {
    int code = 0; // 10 when the user may go on; -305 or -307 otherwise
    qint64 userId = 0;
};

// Checks an e-mail and password against the store: the slow hash runs only when the cache does
// not already confirm the pair against the stored hash. Call outside any write transaction.
TAuthentication authenticate(TConnection &db, TCredentialCache &cache, const QString &email,
                             const QString &password);

// A new account from the zv_users columns of profile; -1 when the e-mail is taken.
qint64 createUser(TConnection &db, const TRow &profile, const QString &passwordHash, bool activated);
// The zv_users row of a new account: its name, e-mail and the server's plan for new accounts.
TRow newAccountProfile(const QString &email, const QString &firstName, const QString &surname, qint64 now);

bool isValidEmail(const QString &email);

} // namespace zorvek::service
