#include "files/WebDownload.h"

QUrl AttachmentUrl(const QString &webAddress, const QString &md5, const QString &pfile) {
    return QUrl(webAddress + QStringLiteral("/download/") + md5 + QLatin1Char('/') + pfile);
}

bool WebDownload(const QUrl &, const QString &, const std::function<void(qint64, qint64)> &, QString &) {
    return false;
}
