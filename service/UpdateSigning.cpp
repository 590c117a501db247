// The detached signature with OpenSSL EVP; the file is mapped, not copied.
#include "service/UpdateSigning.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace zorvek::service {

namespace {

// Reads a private key from PEM and maps the file to sign, lets OpenSSL compute the signature and
// saves it beside the file. The steps run in order and the first failure ends the work with its
// text, so nothing is written until the signature is complete. The deleters let each early return
// free the OpenSSL objects.
struct TBioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct TKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TDigestFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

QString openSslError(const char *what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

} // namespace

QString signUpdate(const QString &file, const QString &keyFile) {
    QFile keyInput(keyFile);
    if (!keyInput.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the key %1: %2").arg(keyFile, keyInput.errorString());
    const QByteArray pem = keyInput.readAll();
    // The BIO reads the bytes of pem in place, so pem has to outlive it; being declared first, it
    // does.
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<EVP_PKEY, TKeyFree> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        return openSslError("no private key in the key file");

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(file, input.errorString());
    static const uchar empty = 0;
    // An empty file cannot be mapped, so it gets a valid pointer with length 0 and null is left to
    // mean a failed map.
    const uchar *data = input.size() > 0 ? input.map(0, input.size()) : &empty;
    if (!data)
        return QStringLiteral("cannot read %1: %2").arg(file, input.errorString());

    const int type = EVP_PKEY_get_id(key.get());
    const bool pure = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
    std::unique_ptr<EVP_MD_CTX, TDigestFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // With no output buffer the call only reports the largest signature size.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, pure ? nullptr : EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(input.size())) != 1)
        return openSslError("cannot sign");
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<uchar *>(signature.data()), &length, data,
                       size_t(input.size())) != 1)
        return openSslError("cannot sign");
    // An EC signature varies in length: a P-256 key may announce 72 bytes and write 70.
    signature.truncate(qsizetype(length));

    QSaveFile output(file + QStringLiteral(".sig"));
    if (!output.open(QIODevice::WriteOnly) || output.write(signature) != signature.size() || !output.commit())
        return QStringLiteral("cannot write %1: %2").arg(output.fileName(), output.errorString());
    return QString();
}

} // namespace zorvek::service
