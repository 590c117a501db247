// PBKDF2, MD5 and the credential cache on OpenSSL's libcrypto.
#include "service/Passwords.h"

#include <QMessageAuthenticationCode>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>
#include <stdexcept>

namespace zorvek::service {

namespace {

// Applies to new hashes only: each stored hash names its own count, so raising this leaves the old
// ones verifiable.
constexpr int iterations = 120000;
constexpr int saltBytes = 16;
constexpr int hashBytes = 32;
// The check comes before the insert: with 100000 entries held, the next remember() drops them all
// and leaves one.
constexpr size_t cacheLimit = 100000; // entries; the cache starts afresh when full

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failure must throw; otherwise leftover memory would
    // serve as a salt or as the cache's key.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("no random bytes from OpenSSL");
    return bytes;
}

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int rounds, int length) {
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), rounds,
                          EVP_sha256(), length, reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

QString hashPassword(const QString &password) {
    const QByteArray salt = randomBytes(saltBytes);
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations, hashBytes);
    // 16 salt bytes make 24 base64 characters and 32 hash bytes make 44. Base64 has no '$', so
    // verifyPassword() gets exactly four parts back.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

// A malformed hash gives false, but a failure inside OpenSSL throws.
bool verifyPassword(const QString &password, const QString &storedHash) {
    const QStringList parts = storedHash.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // An empty expected hash must be refused: comparing zero bytes would accept every password.
    if (salt.isEmpty() || expected.isEmpty())
        return false;
    // Derived with the stored salt, rounds and length, so both sides of the comparison have the
    // same size.
    const QByteArray actual = pbkdf2(password.toUtf8(), salt, rounds, int(expected.size()));
    return CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(expected.size())) == 0;
}

QString md5Hex(const QString &password) {
    const QByteArray bytes = password.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    // The digest is raw bytes without a terminator, hence the explicit length: 16 bytes become 32
    // digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

TCredentialCache::TCredentialCache() : fSecret(randomBytes(32)) {}

// The NUL keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would share a key.
std::string TCredentialCache::keyOf(const QString &email, const QString &password) const {
    // Lower-cased e-mail (accounts are found without regard to case), NUL, password.
    const QByteArray message = email.toLower().toUtf8() + '\0' + password.toUtf8();
    return QMessageAuthenticationCode::hash(message, fSecret, QCryptographicHash::Sha256).toStdString();
}

// False means only that this pair is not remembered for this user and hash, not that the password
// is wrong.
bool TCredentialCache::confirms(const QString &email, const QString &password, qint64 userId,
                                const QString &storedHash) const {
    const std::string key = keyOf(email, password);
    // Shared, so lookups run side by side; the key is computed before the lock is taken.
    std::shared_lock lock(fLock);
    const auto it = fEntries.find(key);
    return it != fEntries.end() && it->second.userId == userId && it->second.storedHash == storedHash;
}

void TCredentialCache::remember(const QString &email, const QString &password, qint64 userId,
                                const QString &storedHash) {
    const std::string key = keyOf(email, password);
    std::unique_lock lock(fLock);
    if (fEntries.size() >= cacheLimit)
        fEntries.clear();
    // Overwrites an earlier entry of the same pair, so after a change of the stored hash the new
    // one counts.
    fEntries[key] = TEntry{userId, storedHash};
}

} // namespace zorvek::service
