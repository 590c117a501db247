// AES-256-GCM over libcrypto for the remembered password; the 32-byte key file is written once with
// owner-only permissions and read back on every use.
#include "app/PasswordVault.h"

#include "util/QamInlineUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcVault, "zorvek.vault", QtWarningMsg)

const QString Prefix = QStringLiteral("v2:");
constexpr int KeySize = 32;
// Twelve bytes is the nonce length GCM assumes by default in libcrypto, so neither direction sets
// a length. Another size would need an extra control call in both.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

struct TCipherFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

TPasswordVault::TPasswordVault(QString keyFile) : fKeyFile(std::move(keyFile)) {}

// Reads the key file and accepts it only at exactly KeySize bytes. With create set, a missing or
// wrong-sized file is replaced by a new random key, after which values sealed with the earlier key
// can no longer be opened.
QByteArray TPasswordVault::Key(bool create) const {
    QFile file(fKeyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // One byte more than needed is requested, so a file of 33 bytes or more yields 33 and
        // fails the size test instead of passing as a cut-off key.
        const QByteArray key = file.read(KeySize + 1);
        if (key.size() == KeySize)
            return key;
        qCWarning(lcVault) << "key file has the wrong size:" << fKeyFile;
        if (!create)
            return QByteArray();
    }
    if (!create)
        return QByteArray();
    QByteArray key(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), KeySize) != 1)
        return QByteArray();
    QDir().mkpath(QFileInfo(fKeyFile).absolutePath());
    // NewOnly refuses an existing file, so a wrong-sized one has to go first.
    QFile::remove(fKeyFile);
    // Created with owner-only permissions, so that the key is never readable by others.
    QFile out(fKeyFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly) || out.write(key) != KeySize ||
        !out.flush()) {
        qCWarning(lcVault) << "cannot write the key file:" << fKeyFile;
        // Removes a partly written file, so that no short key stays behind.
        out.remove();
        return QByteArray();
    }
    return key;
}

QString TPasswordVault::Protect(const QString &password) const {
    if (password.isEmpty())
        return QString();
    const QByteArray key = Key(true);
    if (key.isEmpty())
        return QString();
    const QByteArray plain = password.toUtf8();
    // A fresh nonce for each call: GCM breaks down when a nonce repeats under one key. It also
    // makes the same password give a different stored text each time.
    QByteArray nonce(NonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), NonceSize) != 1)
        return QString();
    // GCM adds no padding, so the cipher text is as long as the UTF-8 bytes.
    QByteArray sealed(plain.size(), '\0');
    QByteArray tag(TagSize, '\0');
    const TCipher ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the tag exists only after the final step. Any failure returns an empty
    // string, and ctx frees the context on every path.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(sealed.data()), &length,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(sealed.data()) + length,
                            &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) != 1)
        return QString();
    // An 8-byte password gives 12 + 8 + 16 = 36 bytes, which is 48 base64 characters, or 51 with
    // the prefix. Unprotect cuts the parts by these same sizes.
    return Prefix + QString::fromLatin1((nonce + sealed + tag).toBase64());
}

QString TPasswordVault::Unprotect(const QString &stored) const {
    // Values without the prefix take the older path, which needs no key file.
    if (!stored.startsWith(Prefix))
        return QString::fromUtf8(QamDekodujDane(stored.toLatin1()));
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize)
        return QString();
    const QByteArray &data = decoded.decoded;
    // Reading never creates a key, since a new one could not open an existing value.
    const QByteArray key = Key(false);
    if (key.isEmpty())
        return QString();
    const QByteArray nonce = data.left(NonceSize);
    const QByteArray sealed = data.mid(NonceSize, data.size() - NonceSize - TagSize);
    QByteArray tag = data.right(TagSize);
    QByteArray plain(sealed.size(), '\0');
    const TCipher ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set before the final step, which checks it. Until that succeeds the
    // bytes in plain are unverified, so they are returned only after the whole chain has passed.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                          reinterpret_cast<const unsigned char *>(sealed.constData()),
                          int(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length,
                            &finalLength) != 1) {
        qCWarning(lcVault) << "the remembered password cannot be read with this user's key";
        return QString();
    }
    return QString::fromUtf8(plain);
}
