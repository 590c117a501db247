// Decryption of the diagnostic map file shipped with the program: AES in the zip-style counter
// mode with PBKDF2-HMAC-SHA1 keys, a two-byte pass-phrase check and a ten-byte HMAC-SHA1 code.
// Layout: salt (8/12/16 bytes), check (2), data, code (10).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <vector>

class TEncryption {
public:
    // The key size follows the pass phrase's length in bytes (UTF-8): below 32 AES-128, below 48
    // AES-192, else AES-256.
    explicit TEncryption(const QString &passPhrase, qsizetype bufferSize = 262144);

    // Decrypts the whole encrypted file of `length` bytes read from src into dst. False on a wrong
    // pass phrase (nothing written), on a read or write error, or when the authentication code
    // does not match (everything decrypted is then written all the same).
    bool DecryptStream(QIODevice &src, QIODevice &dst, qint64 length);

    int Mode() const { return FMode; }
    int SaltLength() const { return 4 + 4 * FMode; }
    int KeyLength() const { return 8 + 8 * FMode; }

private:
    QByteArray FPwd;           // the pass phrase's bytes
    int FMode;                 // 1 = AES-128, 2 = AES-192, 3 = AES-256
    std::vector<char> CBuffer; // work buffer; pieces of at most its size are decrypted at once
};
