// The check of a downloaded installer: a detached signature file next to it, verified against the
// publisher's public key (PEM text from the settings). RSA and EC signatures are over SHA-256
// (`openssl dgst -sha256 -sign key.pem -out SetupZorvek.exe.sig SetupZorvek.exe`); Ed25519 and
// Ed448 signatures are over the file itself (`openssl pkeyutl -sign -rawin`).
#pragma once

#include <QByteArray>
#include <QString>

// True only when the key reads, the signature file exists and the signature is valid for the file.
bool VerifyDetachedSignature(const QString &fileName, const QString &signatureFileName,
                             const QByteArray &publicKeyPem);
