// The update download's transfers with libcurl's easy interface. Its progress callback lets the
// window messages run (so the window repaints and its close button works) and ends the transfer
// once it is aborted.
#include "extras/UpdateTransfer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcTransfer, "zorvek.update", QtWarningMsg)

const QString FtpScheme = QStringLiteral("ftp://");
constexpr long ConnectTimeoutS = 30;
constexpr long StalledAfterS = 60; // a transfer without a byte for this long has failed

struct TCurlFree {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
using TCurl = std::unique_ptr<CURL, TCurlFree>;
struct TListFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What the callbacks of one perform share with it.
struct TTransferState {
    QIODevice &Target;
    const TTransferEvents &Events;
    const std::atomic_bool &Abort;
    bool Begun = false; // WorkBegin has been sent
};

size_t WriteData(char *data, size_t size, size_t count, void *user) {
    auto &state = *static_cast<TTransferState *>(user);
    const qint64 length = qint64(size * count);
    // A short count fails the transfer with a write error.
    return state.Target.write(data, length) == length ? size_t(length) : 0;
}

int Progress(void *user, curl_off_t total, curl_off_t count, curl_off_t, curl_off_t) {
    auto &state = *static_cast<TTransferState *>(user);
    if (!state.Begun && (total > 0 || count > 0)) {
        state.Begun = true;
        if (state.Events.WorkBegin)
            state.Events.WorkBegin(total);
    }
    if (state.Begun && state.Events.Work)
        state.Events.Work(count);
    QCoreApplication::processEvents();
    return state.Abort ? 1 : 0;
}

TCurl NewTransfer(const QByteArray &url, TTransferState &state) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    TCurl curl(initialised ? curl_easy_init() : nullptr);
    if (!curl)
        return curl;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, ConnectTimeoutS);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, StalledAfterS);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteData);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &state);
    return curl;
}

} // namespace

TUpdateTransfer::TUpdateTransfer(QString ftpPassword) : fFtpPassword(std::move(ftpPassword)) {}

TUpdateTransfer::TResult TUpdateTransfer::Fetch(const QString &address, QIODevice &target,
                                                const TTransferEvents &events) {
    fError.clear();
    if (fAbort)
        return TResult::Aborted;
    const TResult result = address.startsWith(FtpScheme, Qt::CaseInsensitive)
                               ? FetchFtp(address, target, events)
                               : FetchHttp(address, target, events);
    if (result == TResult::Failed)
        qCWarning(lcTransfer).noquote() << "download of" << address << "failed:" << fError;
    return result;
}

TUpdateTransfer::TResult TUpdateTransfer::FetchHttp(const QString &address, QIODevice &target,
                                                    const TTransferEvents &events) {
    if (events.Step)
        events.Step(QStringLiteral("Pobieranie pliku..."));
    TTransferState state{target, events, fAbort};
    TCurl curl = NewTransfer(address.toUtf8(), state);
    if (!curl) {
        fError = QStringLiteral("libcurl cannot start a transfer");
        return TResult::Failed;
    }
    std::unique_ptr<curl_slist, TListFree> headers(curl_slist_append(nullptr, "Accept: text/html, */*"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "ZorvekUpdate");
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);

    const CURLcode code = curl_easy_perform(curl.get());
    if (fAbort)
        return TResult::Aborted;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        fError = QString::fromUtf8(curl_easy_strerror(code));
        return TResult::Failed;
    }
    // A redirect, not followed, is no file either.
    if (status / 100 != 2) {
        fError = QStringLiteral("HTTP status %1").arg(status);
        return TResult::Failed;
    }
    if (!state.Begun && events.WorkBegin)
        events.WorkBegin(0);
    if (events.WorkEnd)
        events.WorkEnd();
    return TResult::Done;
}

TUpdateTransfer::TResult TUpdateTransfer::FetchFtp(const QString &address, QIODevice &target,
                                                   const TTransferEvents &events) {
    const QString rest = address.mid(FtpScheme.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        fError = QStringLiteral("no file after the host");
        return TResult::Failed;
    }
    const QByteArray url = FtpScheme.toUtf8() + rest.left(slash).toUtf8() + '/' +
                           QUrl::toPercentEncoding(rest.mid(slash + 1), "/");
    TTransferState state{target, events, fAbort};
    TCurl curl = NewTransfer(url, state);
    if (!curl) {
        fError = QStringLiteral("libcurl cannot start a transfer");
        return TResult::Failed;
    }
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, "anonymous");
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, fFtpPassword.toUtf8().constData());
    curl_easy_setopt(curl.get(), CURLOPT_TRANSFERTEXT, 0L);

    auto perform = [&](const QString &step) {
        if (events.Step)
            events.Step(step);
        const CURLcode code = curl_easy_perform(curl.get());
        if (code != CURLE_OK && !fAbort)
            fError = QString::fromUtf8(curl_easy_strerror(code));
        return code == CURLE_OK;
    };
    // The first turn logs in and asks for the size; the second fetches over the same connection.
    // That turn writes the size as a header line to the body: it is not the file's.
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *) {
        return size * count;
    });
    if (!perform(QStringLiteral("Nawiązywanie połączenia...")))
        return fAbort ? TResult::Aborted : TResult::Failed;
    if (events.Step)
        events.Step(QStringLiteral("Sprawdzanie pliku..."));
    curl_off_t size = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    state.Begun = true;
    if (events.WorkBegin)
        events.WorkBegin(qMax<qint64>(size, 0));

    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteData);
    if (!perform(QStringLiteral("Pobieranie pliku...")))
        return fAbort ? TResult::Aborted : TResult::Failed;
    if (events.WorkEnd)
        events.WorkEnd();
    return TResult::Done;
}
