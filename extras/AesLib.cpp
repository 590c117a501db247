// The map-file decryption on OpenSSL libcrypto: key derivation, the counter-mode keystream made
// by encrypting a whole piece of counter blocks at once, and the running HMAC over the encrypted
// bytes.
#include "extras/AesLib.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int CheckLength = 2;
constexpr int CodeLength = 10;
constexpr int BlockLength = 16;
constexpr int Iterations = 1000;

struct TCipherFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct TMacFree {
    void operator()(EVP_MAC *mac) const { EVP_MAC_free(mac); }
};
struct TMacCtxFree {
    void operator()(EVP_MAC_CTX *ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Reads exactly n bytes; false on an error or a premature end.
bool ReadFully(QIODevice &src, char *data, qint64 n) {
    while (n > 0) {
        const qint64 got = src.read(data, n);
        if (got <= 0)
            return false;
        data += got;
        n -= got;
    }
    return true;
}

const EVP_CIPHER *CipherFor(int mode) {
    switch (mode) {
    case 1:
        return EVP_aes_128_ecb();
    case 2:
        return EVP_aes_192_ecb();
    default:
        return EVP_aes_256_ecb();
    }
}

} // namespace

TEncryption::TEncryption(const QString &passPhrase, qsizetype bufferSize)
    : FPwd(passPhrase.toUtf8()), FMode(FPwd.size() < 32   ? 1
                                       : FPwd.size() < 48 ? 2
                                                          : 3),
      // whole counter blocks, so that a piece never ends inside a keystream block
      CBuffer(std::max<qsizetype>(BlockLength, bufferSize / BlockLength * BlockLength)) {}

bool TEncryption::DecryptStream(QIODevice &src, QIODevice &dst, qint64 length) {
    const int saltLength = SaltLength();
    const int keyLength = KeyLength();
    qint64 remaining = length - saltLength - CheckLength - CodeLength;
    if (remaining < 0)
        return false;

    // Salt and check first: a wrong pass phrase ends here, before anything is written.
    QByteArray salt(saltLength, Qt::Uninitialized);
    char check[CheckLength];
    if (!ReadFully(src, salt.data(), saltLength) || !ReadFully(src, check, CheckLength))
        return false;
    QByteArray keys(2 * keyLength + CheckLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC_SHA1(
            FPwd.constData(), int(FPwd.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
            saltLength, Iterations, int(keys.size()), reinterpret_cast<unsigned char *>(keys.data())) != 1)
        return false;
    const auto *key = reinterpret_cast<const unsigned char *>(keys.constData());
    if (CRYPTO_memcmp(key + 2 * keyLength, check, CheckLength) != 0)
        return false;

    std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> aes(EVP_CIPHER_CTX_new());
    if (!aes || EVP_EncryptInit_ex(aes.get(), CipherFor(FMode), nullptr, key, nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(aes.get(), 0);

    std::unique_ptr<EVP_MAC, TMacFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!hmac)
        return false;
    std::unique_ptr<EVP_MAC_CTX, TMacCtxFree> mac(EVP_MAC_CTX_new(hmac.get()));
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_utf8_string("digest", digest, 0), OSSL_PARAM_END};
    if (!mac || EVP_MAC_init(mac.get(), key + keyLength, keyLength, params) != 1)
        return false;

    std::vector<unsigned char> keystream(CBuffer.size());
    quint64 counter = 0;
    while (remaining > 0) {
        const qint64 piece = std::min<qint64>(remaining, qint64(CBuffer.size()));
        auto *data = reinterpret_cast<unsigned char *>(CBuffer.data());
        if (!ReadFully(src, CBuffer.data(), piece))
            return false;
        if (EVP_MAC_update(mac.get(), data, size_t(piece)) != 1)
            return false;

        // Counter blocks: the first 8 bytes a little-endian number, counting from 1.
        const int blocks = int((piece + BlockLength - 1) / BlockLength);
        std::fill_n(keystream.begin(), blocks * BlockLength, 0);
        for (int b = 0; b < blocks; ++b) {
            ++counter;
            for (int i = 0; i < 8; ++i)
                keystream[b * BlockLength + i] = static_cast<unsigned char>(counter >> (8 * i));
        }
        int produced = 0;
        if (EVP_EncryptUpdate(aes.get(), keystream.data(), &produced, keystream.data(),
                              blocks * BlockLength) != 1)
            return false;
        for (qint64 i = 0; i < piece; ++i)
            data[i] ^= keystream[i];

        if (dst.write(CBuffer.data(), piece) != piece)
            return false;
        remaining -= piece;
    }

    unsigned char computed[EVP_MAX_MD_SIZE];
    size_t computedLength = 0;
    char code[CodeLength];
    if (EVP_MAC_final(mac.get(), computed, &computedLength, sizeof computed) != 1 ||
        !ReadFully(src, code, CodeLength))
        return false;
    return CRYPTO_memcmp(computed, code, CodeLength) == 0;
}
