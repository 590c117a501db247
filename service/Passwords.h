// Password handling: the salted slow hash kept in the store (PBKDF2-HMAC-SHA256), the MD5 digest
// that the client's offline login compares, and the in-memory cache of verified credentials that
// spares a slow hash on every request.
#pragma once

#include <QByteArray>
#include <QString>

#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace zorvek::service {

// "pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64 parts) with a fresh random salt.
QString hashPassword(const QString &password);
// Constant-time check of a password against a stored hash; false for a malformed hash.
bool verifyPassword(const QString &password, const QString &storedHash);
// 32 lower-case hex digits of the MD5 of the password's UTF-8 bytes.
QString md5Hex(const QString &password);

// Remembers which e-mail and password pairs were verified against which stored hash. The key is
// a keyed hash (HMAC-SHA256 under a random per-process key) of the e-mail and the password, so
// the memory holds no password. An entry counts only while the user's stored hash is unchanged,
// so a password change invalidates it, in this process and in any other sharing the store.
class TCredentialCache {
public:
    TCredentialCache();
    bool confirms(const QString &email, const QString &password, qint64 userId,
                  const QString &storedHash) const;
    void remember(const QString &email, const QString &password, qint64 userId, const QString &storedHash);

private:
    struct TEntry {
        qint64 userId;
        QString storedHash; // the hash the password was verified against
    };
    std::string keyOf(const QString &email, const QString &password) const;

    QByteArray fSecret; // random HMAC key of this process
    mutable std::shared_mutex fLock;
    std::unordered_map<std::string, TEntry> fEntries;
};

} // namespace zorvek::service
