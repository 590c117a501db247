// Credential checks, account creation and e-mail verification.
#include "service/Accounts.h"

#include "service/Commands.h"
#include "service/LoginThrottle.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <openssl/rand.h>

#include <algorithm>

#include <stdexcept>

namespace zorvek::service {

namespace {

// Checks credentials, creates accounts, and issues and redeems the tokens that verify an address
// or reset a password. A credential check reads the account and its failure counts together, turns
// away throttled attempts first, then tries the cache before the slow password hash.
// authenticateCached() does only the cheap part and leaves undecided cases to authenticate().
// Verification tokens are kept in the database as digests, whereas reset tokens are not stored:
// they carry their own expiry and a signature keyed with the account's password hash.
// confirmEmail() completes a verification and announces the projects it opens.
constexpr qint64 attachmentQuotaBytes = 100 * 1024 * 1024;
constexpr qint64 linkedAccountsAllowed = 5;

// A hash of the stored kind for no password anyone knows: checked against when the e-mail is
// nobody's, so that an unknown e-mail costs what a known one costs.
const QString &dummyHash() {
    // Hashed once, on first use; the language guarantees that threads arriving together wait for
    // one initialization.
    static const QString hash = hashPassword(QStringLiteral("no account has this password"));
    return hash;
}

// A plain unsalted digest is enough here because the token is 32 random bytes, too many to guess,
// unlike a password. A copy of the table does not yield a working link.
QString tokenDigest(const QString &token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

namespace {

// What a credential check reads: the account (when the e-mail has one) and the failures.
struct TCredentialRow {
    // Empty when no account has the e-mail; storedHash and activated then keep their defaults and
    // mean nothing.
    std::optional<qint64> id;
    QString storedHash;
    bool activated = false;
    TLoginFailures failures;
};

// Columns 0 to 2 are the account's, and loginFailureColumns() supplies 3 and 4; the reads below
// depend on that order.
TCredentialRow readCredentials(TConnection &db, const QString &email, const QString &peer, qint64 now) {
    // The failures and the account in one read: the row of the one-row table is there also when
    // no account has the e-mail.
    TStatement select =
        db.prepare(std::string("SELECT u.id, u.pass_hash, u.activated, ") + loginFailureColumns() +
                   " FROM (SELECT 1 AS one) AS anchor LEFT JOIN users u ON u.pemail = ?1");
    select.bind(1, email);
    bindLoginFailures(select, email, peer, now);
    // The anchor row guarantees a result, so an empty one means a store error, not an unknown
    // e-mail.
    if (!select.next())
        throw TStoreError("the credential check read no row");
    TCredentialRow row;
    if (!select.isNull(0)) {
        row.id = select.int64(0);
        row.storedHash = select.text(1);
        row.activated = select.int64(2) != 0;
    }
    row.failures = {select.int64(3), select.int64(4)};
    return row;
}

// Call only when row.id is set. An account not yet activated gets its own code, and callers reach
// this point only after the password proved right, so a stranger does not learn that the account
// exists.
TAuthentication admitted(const TCredentialRow &row) {
    return {row.activated ? result::success : result::notActivated, *row.id};
}

} // namespace

// The order matters: the throttle comes before any password work, and a throttled attempt gets the
// same code as a wrong password without adding a failure.
TAuthentication authenticate(TStore &store, TConnection &db, TCredentialCache &cache, const QString &email,
                             const QString &password, const QString &peer) {
    if (email.isEmpty() || password.isEmpty())
        return {result::wrongLogin, 0};
    const qint64 now = localEpochNow();
    const TCredentialRow row = readCredentials(db, email, peer, now);
    if (row.failures.throttled())
        return {result::wrongLogin, 0};
    // The test of row.id comes first because the cache call dereferences it.
    if (!row.id || !cache.confirms(email, password, *row.id, row.storedHash)) {
        // For an unknown e-mail the verification runs for its cost alone; its result is ignored,
        // since a missing id refuses the login either way.
        const bool right = verifyPassword(password, row.id ? row.storedHash : dummyHash());
        if (!row.id || !right) {
            recordLoginFailure(store, db, email, peer, now);
            return {result::wrongLogin, 0};
        }
        // Stored together with the hash it was verified against, so a later check can compare that
        // with the account's current hash.
        cache.remember(email, password, *row.id, row.storedHash);
    }
    // The condition spares an ordinary login a write to the database.
    if (row.failures.pair > 0)
        forgetLoginFailures(store, db, email, peer);
    return admitted(row);
}

// An empty optional means "not decided", not "refused": the caller must go on to authenticate().
// This function has no store to write through, so it neither records nor clears failures. With
// row.failures.pair at 2, even a cached right password returns nullopt, so that authenticate() can
// clear the count.
std::optional<TAuthentication> authenticateCached(TConnection &db, TCredentialCache &cache,
                                                  const QString &email, const QString &password,
                                                  const QString &peer) {
    if (email.isEmpty() || password.isEmpty())
        return TAuthentication{result::wrongLogin, 0};
    const TCredentialRow row = readCredentials(db, email, peer, localEpochNow());
    if (row.failures.throttled())
        return TAuthentication{result::wrongLogin, 0};
    if (!row.id || row.failures.pair > 0 || !cache.confirms(email, password, *row.id, row.storedHash))
        return std::nullopt;
    return admitted(row);
}

// Only fills a row in memory; createUser() writes it. Texts are taken as given, so the caller cuts
// them to the column sizes first.
TRow newAccountProfile(const QString &email, const QString &firstName, const QString &surname, qint64 now) {
    const TTableDef &users = table("zv_users");
    TRow row = TRecords::blankRow(users);
    row.set(users, "pemail", email);
    row.set(users, "pname", firstName);
    row.set(users, "psurname", surname);
    row.set(users, "pcountry", QStringLiteral("Polska"));
    row.set(users, "p_ftp", qint64(1));
    row.set(users, "p_ftp_port", qint64(21));
    row.set(users, "p_ftp_passiv", qint64(1));
    row.set(users, "add_time", now);
    // The allowance is copied into the account, 104857600 bytes, so changing the constant affects
    // only accounts created afterwards. The same holds for p_subkont below.
    row.set(users, "p_zalaczniki", attachmentQuotaBytes);
    row.set(users, "p_subkont", linkedAccountsAllowed);
    return row;
}

// Returns -1 when the e-mail is taken, which callers must test before using the id. It expects a
// finished hash, not a password.
qint64 createUser(TConnection &db, const TRow &profile, const QString &passwordHash, bool activated,
                  bool emailVerified) {
    if (userIdByEmail(db, profile.textValue(table("zv_users"), "pemail")))
        return -1;
    return TRecords(db).insert(table("zv_users"), profile,
                               {{"pass_hash", passwordHash},
                                {"activated", qint64(activated ? 1 : 0)},
                                {"email_verified", qint64(emailVerified ? 1 : 0)}});
}

// The domain needs at least one dot: "firma.pl" passes and "firma" does not. The Unicode option
// lets \w match letters such as "ł". The length is checked first, so an overlong text is not
// matched at all.
bool isValidEmail(const QString &email) {
    static const QRegularExpression pattern(QStringLiteral("^[\\w\\-\\.]+@[\\w\\-]+(\\.[\\w\\-]+)+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return email.size() <= 250 && pattern.match(email).hasMatch();
}

std::optional<qint64> userIdByEmail(TConnection &db, const QString &email) {
    TStatement select = db.prepare("SELECT id FROM users WHERE pemail = ?");
    select.bind(1, email);
    return select.next() ? std::optional<qint64>(select.int64(0)) : std::nullopt;
}

// The plain token exists only in the returned value, for the link. Each call overwrites the
// previous digest, so an earlier link stops working.
QString newVerificationToken(TConnection &db, qint64 userId, qint64 now) {
    QByteArray secret(32, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed fill must stop here, before anything is written
    // to the account.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.data()), int(secret.size())) != 1)
        throw std::runtime_error("no random bytes from OpenSSL");
    const QString token = QString::fromLatin1(secret.toHex());
    db.prepare("UPDATE users SET verify_token = ?, verify_sent = ? WHERE id = ?")
        .bind(1, tokenDigest(token))
        .bind(2, now)
        .bind(3, userId)
        .run();
    return token;
}

// Looks up without using up the token; confirmEmail() clears it. The comparison is strict, so a
// token exactly verificationDays old has already expired.
std::optional<qint64> userByVerificationToken(TConnection &db, const QString &token, qint64 now) {
    if (token.isEmpty())
        return std::nullopt;
    TStatement select = db.prepare("SELECT id FROM users WHERE verify_token = ? AND verify_sent > ?");
    select.bind(1, tokenDigest(token)).bind(2, now - verificationDays * 24 * 60 * 60);
    return select.next() ? std::optional<qint64>(select.int64(0)) : std::nullopt;
}

// An empty result means the password is acceptable. The length is counted in QString's UTF-16
// units.
QString passwordProblem(const QString &password, const QString &repeat) {
    if (password.isEmpty())
        return QStringLiteral("Hasło nie może być puste.");
    if (password != repeat)
        return QStringLiteral("Podano dwa różne hasła.");
    if (password.size() > maxPasswordLength)
        return QStringLiteral("Hasło może mieć najwyżej %1 znaków.").arg(maxPasswordLength);
    return QString();
}

namespace {

std::optional<QString> storedHashOf(TConnection &db, qint64 userId) {
    TStatement select = db.prepare("SELECT pass_hash FROM users WHERE id = ?");
    select.bind(1, userId);
    return select.next() ? std::optional<QString>(select.text(0)) : std::nullopt;
}

// The stored hash is the key, so setting a new password invalidates every reset token issued
// before it, with no list to keep. The user id and expiry are part of the signed text, so altering
// either in the token breaks the signature.
QString resetSignature(const QString &storedHash, qint64 userId, qint64 expires) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QStringLiteral("reset:%1:%2").arg(userId).arg(expires).toUtf8(),
                                         storedHash.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

} // namespace

// For user 7 the token reads "7-<expiry>-<64 hex digits>", the expiry being now plus resetHours
// times 3600 seconds. It is empty when the account does not exist.
QString newResetToken(TConnection &db, qint64 userId, qint64 now) {
    const auto stored = storedHashOf(db, userId);
    if (!stored)
        return QString();
    const qint64 expires = now + resetHours * 60 * 60;
    return QStringLiteral("%1-%2-%3").arg(userId).arg(expires).arg(resetSignature(*stored, userId, expires));
}

std::optional<qint64> userByResetToken(TConnection &db, const QString &token, qint64 now) {
    // None of the three parts contains a dash, so any other count is malformed; a negative id, for
    // instance, would give four.
    const QStringList parts = token.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto userId = parseInteger(parts[0]);
    const auto expires = parseInteger(parts[1]);
    // A cheap early exit on values still unproved; only the signature check below shows that they
    // were issued here. The token still works in the very second it expires.
    if (!userId || !expires || *expires < now)
        return std::nullopt;
    const auto stored = storedHashOf(db, *userId);
    if (!stored)
        return std::nullopt;
    const QByteArray expected = resetSignature(*stored, *userId, *expires).toLatin1();
    const QByteArray given = parts[2].toLatin1();
    // Constant time: the comparison must not tell how much of a guess was right.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    // The shorter length bounds the loop. When lengths differ, difference starts at 1, and OR
    // cannot bring it back to 0.
    for (qsizetype i = 0; i < std::min(expected.size(), given.size()); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0 ? userId : std::nullopt;
}

void setPasswordHash(TConnection &db, qint64 userId, const QString &passwordHash) {
    db.prepare("UPDATE users SET pass_hash = ? WHERE id = ?").bind(1, passwordHash).bind(2, userId).run();
}

// Visibility must be read before the update and announced after it: read afterwards, every project
// would look already seen, and announced earlier, the access rules would still hide the projects.
void confirmEmail(TConnection &db, qint64 userId, bool activate, qint64 now) {
    TAccess access(db);
    TChangeLog changeLog(db, access);
    // The projects where a participant carries his e-mail and that only the proof opens to him.
    std::vector<qint64> projects;
    {
        // DISTINCT keeps a project that lists his address twice from being announced twice.
        TStatement select = db.prepare("SELECT DISTINCT p.id_projekt FROM zv_uczestnicy p JOIN users u ON "
                                       "u.pemail = p.pemail COLLATE NOCASE"
                                       " WHERE u.id = ? ORDER BY p.id_projekt");
        select.bind(1, userId);
        while (select.next())
            projects.push_back(select.int64(0));
    }
    // These are projects he already sees as a participant, by an accepted invitation or because
    // the e-mail was verified earlier. With projects 3 and 8, and 8 accepted before, only 3 is
    // announced below.
    std::set<qint64> sawBefore;
    for (const qint64 project : projects) {
        if (access.participantUsers(project).count(userId))
            sawBefore.insert(project);
    }
    // Clearing the token makes the link work once. The CASE can only switch activation on: with
    // activate false, the account keeps the state it had.
    db.prepare("UPDATE users SET email_verified = 1, verify_token = NULL,"
               " activated = CASE WHEN ? <> 0 THEN 1 ELSE activated END WHERE id = ?")
        .bind(1, qint64(activate ? 1 : 0))
        .bind(2, userId)
        .run();
    for (const qint64 project : projects) {
        if (!sawBefore.count(project))
            announceProject(db, changeLog, project, {userId}, userId, now);
    }
}

} // namespace zorvek::service
