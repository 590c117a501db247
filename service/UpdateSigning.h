// Signing a published update: the detached signature the client checks before it offers the
// downloaded installer (FILE.sig next to FILE). RSA and EC keys sign a SHA-256 digest of the file,
// Ed25519 and Ed448 keys the file itself.
#pragma once

#include <QString>

namespace zorvek::service {

// Writes file + ".sig" with the private key of the PEM file keyFile. Answers the error text, empty on
// success.
QString signUpdate(const QString &file, const QString &keyFile);

} // namespace zorvek::service
