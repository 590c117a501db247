// Accounts: the credential check every command goes through, the creation of users and the proof
// that an account's e-mail is its owner's.
#pragma once

#include "service/Passwords.h"
#include "service/Records.h"
#include "service/Store.h"

#include <QString>

#include <optional>

namespace zorvek::service {

struct TAuthentication {
    int code = 0; // 10 when the user may go on; -305 or -307 otherwise
    qint64 userId = 0;
};

// Checks an e-mail and password against the store: the slow hash runs only when the cache does
// not already confirm the pair against the stored hash, and runs on a dummy for an unknown
// e-mail so that both take the same time. Failures are counted per e-mail and peer address
// (LoginThrottle.h); a throttled check fails without looking at the password. It writes beside
// the commands (failures, see LoginThrottle.h), so on PostgreSQL call it outside any transaction.
TAuthentication authenticate(TStore &store, TConnection &db, TCredentialCache &cache, const QString &email,
                             const QString &password, const QString &peer);
// The same check where it may neither hash nor write (inside a group of writers): its outcome
// when the cache confirms the pair or the check is throttled, nothing when only authenticate()
// can tell (no such account, a password the cache does not know, failures to forget).
std::optional<TAuthentication> authenticateCached(TConnection &db, TCredentialCache &cache,
                                                  const QString &email, const QString &password,
                                                  const QString &peer);

// A new account from the zv_users columns of profile; -1 when the e-mail is taken.
qint64 createUser(TConnection &db, const TRow &profile, const QString &passwordHash, bool activated,
                  bool emailVerified);
// The zv_users row of a new account: its name, e-mail and the server's plan for new accounts.
TRow newAccountProfile(const QString &email, const QString &firstName, const QString &surname, qint64 now);

bool isValidEmail(const QString &email);
std::optional<qint64> userIdByEmail(TConnection &db, const QString &email);

// The secret of a new activation link for the user; the store keeps only its digest.
QString newVerificationToken(TConnection &db, qint64 userId, qint64 now);
// The user whose link carries this secret, while the link is valid (verificationDays).
std::optional<qint64> userByVerificationToken(TConnection &db, const QString &token, qint64 now);
constexpr qint64 verificationDays = 7;

// What is wrong with a new password and its repetition, as a Polish sentence; empty when nothing.
QString passwordProblem(const QString &password, const QString &repeat);
constexpr qsizetype maxPasswordLength = 128;

// Password reset links. A link's secret is the user's id, its expiry and an HMAC of both keyed
// with his stored password hash: nothing is stored, and the first password set through it (or
// any other change of the password) makes it worthless.
QString newResetToken(TConnection &db, qint64 userId, qint64 now);
std::optional<qint64> userByResetToken(TConnection &db, const QString &token, qint64 now);
constexpr qint64 resetHours = 24;
void setPasswordHash(TConnection &db, qint64 userId, const QString &passwordHash);

// Marks the user's e-mail verified (and, with activate, the account active) and hands him the
// projects he now sees through participation. Inside a write transaction.
void confirmEmail(TConnection &db, qint64 userId, bool activate, qint64 now);

} // namespace zorvek::service
