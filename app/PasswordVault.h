// The remembered password (setting LastPass) protected for the current user: AES-256-GCM with a random
// key that lives in a file only this user can read (0600), so that the stored value is useless on
// another account or machine. Values written by older versions (the password's UTF-8 bytes as
// upper-case hexadecimal) are still read.
#pragma once

#include <QString>

class TPasswordVault {
public:
    // keyFile: where the user's key is kept; created on the first Protect.
    explicit TPasswordVault(QString keyFile);

    // The stored form: "v2:" + base64 of nonce, cipher text and tag. Empty for an empty password or
    // when the key file cannot be written.
    QString Protect(const QString &password) const;
    // The password of a stored value in either form; empty when it cannot be read (another key, a
    // damaged value, no key file).
    QString Unprotect(const QString &stored) const;

    const QString &KeyFile() const { return fKeyFile; }

private:
    // The key, created when create is set and there is none; empty when none can be had.
    QByteArray Key(bool create) const;

    QString fKeyFile;
};
