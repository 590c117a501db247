#include "files/DownloadFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

TDownloadFile::~TDownloadFile() {
    cancel();
}

bool TDownloadFile::open() {
    // A link chosen as the target is followed: the file it points to is replaced, the link stays.
    const QFileInfo target(fTarget);
    if (target.isSymLink())
        fTarget = target.symLinkTarget();
    // A fresh name of its own (never an existing file followed), created with the usual mode.
    for (int attempt = 0; attempt < 16; ++attempt) {
        fFile.setFileName(
            fTarget +
            QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (fFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (fFile.error() != QFileDevice::OpenError || !QFileInfo::exists(fFile.fileName()))
            break;
    }
    fError = fFile.errorString();
    fFile.setFileName(QString()); // not ours: never removed by cancel
    return false;
}

bool TDownloadFile::write(const char *data, qint64 size) {
    if (fFile.write(data, size) == size)
        return true;
    fError = fFile.errorString();
    return false;
}

bool TDownloadFile::commit() {
    // No fsync: the copy is taken from the store again if the machine fails before the system
    // writes it out, and forcing 64 MB to the disk first costs longer than the transfer itself.
    // What matters is that the name shows the old file or the new one, never a part: the rename
    // does that. A replaced file's permissions carry over, as a save in place would keep them.
    const QFileInfo target(fTarget);
    if (target.exists() && !fFile.setPermissions(QFile::permissions(fTarget))) {
        fError = fFile.errorString();
        return false;
    }
    fFile.close();
    if (fFile.error() != QFileDevice::NoError) {
        fError = fFile.errorString();
        return false;
    }
    if (std::rename(QFile::encodeName(fFile.fileName()).constData(),
                    QFile::encodeName(fTarget).constData()) != 0) {
        fError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    fFile.setFileName(QString());
    return true;
}

void TDownloadFile::cancel() {
    if (fFile.fileName().isEmpty())
        return;
    fFile.close();
    fFile.remove();
    fFile.setFileName(QString());
}
