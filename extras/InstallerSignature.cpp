// Detached-signature check with OpenSSL EVP; the file is mapped, not copied, so large installers
// cost no extra memory.
#include "extras/InstallerSignature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

struct TBioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct TKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TDigestFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, TKeyFree> ReadPublicKey(const QByteArray &pem) {
    if (pem.isEmpty())
        return nullptr;
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, TKeyFree>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

bool VerifyDetachedSignature(const QString &fileName, const QString &signatureFileName,
                             const QByteArray &publicKeyPem) {
    const auto key = ReadPublicKey(publicKeyPem);
    if (!key)
        return false;

    QFile signatureFile(signatureFileName);
    if (!signatureFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray signature = signatureFile.readAll();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const uchar empty = 0;
    const uchar *data = file.size() > 0 ? file.map(0, file.size()) : &empty;
    if (!data)
        return false;

    // Ed25519 and Ed448 sign the message itself and take no digest.
    const bool pure =
        EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519 || EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED448;
    std::unique_ptr<EVP_MD_CTX, TDigestFree> ctx(EVP_MD_CTX_new());
    return ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, pure ? nullptr : EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const uchar *>(signature.constData()),
                            size_t(signature.size()), data, size_t(file.size())) == 1;
}
