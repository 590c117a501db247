/*
 * Builds the address of a stored attachment and fetches it with one GET. The reply's bytes go into
 * a TDownloadFile piece by piece as they arrive, while a local event loop holds the caller until
 * the reply finishes. Commit is reached only after status 200, no network error and no failed
 * write; the other failing exits return false with error set.
 */
#include "files/WebDownload.h"

#include "files/DownloadFile.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace {

Q_LOGGING_CATEGORY(lcWeb, "zorvek.files.web", QtWarningMsg)

} // namespace

QUrl AttachmentUrl(const QString &webAddress, const QString &md5, const QString &pfile) {
    QString base = webAddress;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The server's names are URL-safe: joined as they are.
    return QUrl(base + QStringLiteral("/download/") + md5 + QLatin1Char('/') + pfile);
}

bool WebDownload(const QUrl &url, const QString &target, const std::function<void(qint64, qint64)> &progress,
                 QString &error) {
    TDownloadFile file(target);
    if (!file.open()) {
        error = QStringLiteral("Nie można zapisać pliku: ") + target;
        return false;
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zorvek"));
    // Stored files go as they are: no compression to undo.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(60000);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool written = true;
    const auto save = [&] {
        // After one failed write, written stays false: later bytes are still read but no longer
        // written, so no piece can follow a gap.
        const QByteArray data = reply->readAll();
        written = written && file.write(data.constData(), data.size());
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), save);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 done, qint64 total) {
        if (progress)
            progress(done, qMax<qint64>(total, 0));
    });
    // A reply that has already finished will not emit finished again, so entering the loop then
    // would wait forever.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Takes what is still buffered after the last readyRead; it has to run before commit.
    save();
    // Without an HTTP answer the attribute is empty and status becomes 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        error = status == 404 ? QStringLiteral("Nie odnaleziono pliku na serwerze.") : reply->errorString();
        qCInfo(lcWeb) << "download failed:" << url.path() << status << reply->errorString();
        file.cancel();
        return false;
    }
    if (!written || !file.commit()) {
        error = QStringLiteral("Nie można zapisać pliku: ") + target + QStringLiteral(" (") + file.errorString() +
                QLatin1Char(')');
        return false;
    }
    return true;
}
