#include "files/QamFtp.h"

#include "files/DownloadFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

namespace {

Q_LOGGING_CATEGORY(lcFtp, "zorvek.files.ftp", QtWarningMsg)

// Large buffers: a loopback or LAN transfer is otherwise bound by the number of callbacks.
constexpr long TransferBufferSize = 512 * 1024;

struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The list of raw FTP commands for CURLOPT_QUOTE and CURLOPT_POSTQUOTE.
class TCommandList {
public:
    explicit TCommandList(const QList<QByteArray> &commands) {
        for (const QByteArray &command : commands)
            fList = curl_slist_append(fList, command.constData());
    }
    ~TCommandList() { curl_slist_free_all(fList); }
    TCommandList(const TCommandList &) = delete;
    TCommandList &operator=(const TCommandList &) = delete;
    curl_slist *get() const { return fList; }

private:
    curl_slist *fList = nullptr;
};

// A name as an FTP command carries it: one line, so line breaks cannot end the command early.
QByteArray CommandName(const QString &name) {
    QByteArray bytes = name.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

} // namespace

// The libcurl handle: it keeps the control connection open between operations.
class TQamFtp::TEasy {
public:
    TEasy() {
        static const TCurlGlobal global;
        fHandle = curl_easy_init();
    }
    ~TEasy() { curl_easy_cleanup(fHandle); } // sends QUIT on an open connection
    TEasy(const TEasy &) = delete;
    TEasy &operator=(const TEasy &) = delete;
    CURL *get() const { return fHandle; }
    char fErrorBuffer[CURL_ERROR_SIZE] = {};

private:
    CURL *fHandle;
};

TQamFtp::TQamFtp() = default;
TQamFtp::~TQamFtp() = default;

void TQamFtp::SetSettings(const TFtpSettings &settings) {
    const bool sameServer = settings.Address == fSettings.Address && settings.Port == fSettings.Port &&
                            settings.Login == fSettings.Login && settings.Password == fSettings.Password &&
                            settings.Dir == fSettings.Dir && settings.Passive == fSettings.Passive;
    if (!sameServer)
        Disconnect();
    fSettings = settings;
}

QString TQamFtp::Url(const QString &name) const {
    // Each folder segment and the name are percent-encoded, so that spaces, "%", "#" or "?" stay
    // part of the name; a leading "/" of the folder (an absolute path) is kept as "%2F".
    QString url = QStringLiteral("ftp://") + fSettings.Address + QLatin1Char(':') +
                  QString::number(fSettings.Port) + QLatin1Char('/');
    QString dir = fSettings.Dir.trimmed();
    if (dir.startsWith(QLatin1Char('/'))) {
        url += QStringLiteral("%2F");
        dir.remove(0, 1);
    }
    for (const QString &segment : dir.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        url += QString::fromLatin1(QUrl::toPercentEncoding(segment)) + QLatin1Char('/');
    return url + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

TFtpResult TQamFtp::Perform(const QString &url, const std::function<void(void *)> &setup) {
    if (!fEasy)
        fEasy = std::make_unique<TEasy>();
    CURL *curl = fEasy->get();
    char *errorBuffer = fEasy->fErrorBuffer;
    curl_easy_reset(curl); // options only: the open connection stays
    errorBuffer[0] = 0;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = fSettings.Login.toUtf8();
    const QByteArray password = fSettings.Password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A transfer that stalls for a minute is given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, TransferBufferSize);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, TransferBufferSize);
    if (!fSettings.Passive)
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-"); // active: the control connection's address
    if (fProgress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &fProgress);
        curl_easy_setopt(
            curl, CURLOPT_XFERINFOFUNCTION,
            +[](void *data, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
                const auto &report = *static_cast<const TProgress *>(data);
                const bool upload = upTotal > 0 || upNow > 0;
                return report(upload ? upNow : downNow, upload ? upTotal : downTotal) ? 0 : 1;
            });
    }
    setup(curl);
    const CURLcode code = curl_easy_perform(curl);
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    if (code == CURLE_OK) {
        fConnected = true;
        return TFtpResult::Ok;
    }
    fError = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    fDirectoryFailed = code == CURLE_REMOTE_ACCESS_DENIED; // CWD refused
    qCInfo(lcFtp) << "ftp operation failed:" << int(code) << reply << fError;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return TFtpResult::Cancelled;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        fConnected = false;
        return TFtpResult::ClosedByServer;
    default:
        break;
    }
    if (reply == 421) { // "service not available, closing control connection"
        fConnected = false;
        return TFtpResult::ClosedByServer;
    }
    // Failures at or before the login leave no usable connection.
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_LOGIN_DENIED ||
        code == CURLE_OPERATION_TIMEDOUT || code == CURLE_WEIRD_SERVER_REPLY)
        fConnected = false;
    return TFtpResult::Failed;
}

TFtpResult TQamFtp::Connect() {
    fDirectoryFailed = false;
    // The folder's address without a file: libcurl logs in, enters the folder and transfers nothing.
    const TFtpResult result =
        Perform(Url(QString()), [](void *curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
    if (result != TFtpResult::Ok)
        Disconnect();
    return result;
}

TFtpResult TQamFtp::Noop() {
    if (!fEasy)
        return TFtpResult::Failed;
    TCommandList noop({QByteArrayLiteral("NOOP")});
    return Perform(Url(QString()), [&noop](void *curl) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, noop.get());
    });
}

void TQamFtp::Disconnect() {
    fEasy.reset();
    fConnected = false;
}

TFtpResult TQamFtp::SizeOf(const QString &name, qint64 &size) {
    size = -1;
    const TFtpResult result = Perform(Url(name), [](void *curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
    if (result == TFtpResult::Ok) {
        curl_off_t length = -1;
        curl_easy_getinfo(fEasy->get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        size = length;
        return result;
    }
    // An absent file is an answer, not a failure.
    long reply = 0;
    curl_easy_getinfo(fEasy->get(), CURLINFO_RESPONSE_CODE, &reply);
    return result == TFtpResult::Failed && reply == 550 ? TFtpResult::Ok : result;
}

qint64 TQamFtp::Size(const QString &name) {
    qint64 size = -1;
    SizeOf(name, size);
    return size;
}

QString TQamFtp::FreeName(const QString &fileName) {
    // Only the last component counts: a name can never point outside the folder.
    QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("plik");
    // The extension is the part from the last dot on, unless the name starts with that dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int counter = 0;; ++counter) {
        const QString candidate =
            counter == 0 ? name : stem + QLatin1Char('-') + QString::number(counter) + extension;
        qint64 size = -1;
        if (SizeOf(candidate, size) != TFtpResult::Ok)
            return QString();
        // A file that exists, even an empty one, is never replaced.
        if (size < 0)
            return candidate;
    }
}

TFtpResult TQamFtp::RunInFolder(const QList<QByteArray> &commands) {
    TCommandList list(commands);
    return Perform(Url(QString()), [&list](void *curl) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, list.get());
    });
}

TFtpResult TQamFtp::Upload(const QString &localPath, const QString &name) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        fError = QStringLiteral("Nie można odczytać pliku: ") + localPath;
        return TFtpResult::Failed;
    }
    // Stored under a temporary name and renamed once complete, so that a broken transfer never
    // looks like a whole file.
    const QString partial = name + QStringLiteral(".part");
    TCommandList rename({"RNFR " + CommandName(partial), "RNTO " + CommandName(name)});
    const TFtpResult result = Perform(Url(partial), [&file, &rename](void *curl) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
        curl_easy_setopt(curl, CURLOPT_READDATA, &file);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char *buffer, size_t size, size_t count, void *data) {
            const qint64 read = static_cast<QFile *>(data)->read(buffer, qint64(size * count));
            return read < 0 ? size_t(CURL_READFUNC_ABORT) : size_t(read);
        });
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename.get());
    });
    // The partial file goes, also after the server dropped the transfer (a full disk closes the data
    // connection mid-write): the server was there a moment ago, so a new connection is worth a try.
    if (result != TFtpResult::Ok && (fConnected || result == TFtpResult::ClosedByServer)) {
        const QString error = fError;
        const TProgress progress = std::exchange(fProgress, TProgress());
        RunInFolder({"DELE " + CommandName(partial)}); // may not exist: ignored
        fProgress = progress;
        fError = error;
    }
    return result;
}

TFtpResult TQamFtp::Download(const QString &name, const QString &localPath) {
    // Written beside the target and moved over it only when complete.
    TDownloadFile file(localPath);
    if (!file.open()) {
        fError = QStringLiteral("Nie można zapisać pliku: ") + localPath;
        return TFtpResult::Failed;
    }
    const TFtpResult result = Perform(Url(name), [&file](void *curl) {
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &file);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char *buffer, size_t size, size_t count, void *data) {
                const size_t bytes = size * count;
                return static_cast<TDownloadFile *>(data)->write(buffer, qint64(bytes)) ? bytes : size_t(0);
            });
    });
    if (result != TFtpResult::Ok) {
        file.cancel();
        return result;
    }
    if (!file.commit()) {
        fError = QStringLiteral("Nie można zapisać pliku: ") + localPath + QStringLiteral(" (") +
                 file.errorString() + QLatin1Char(')');
        return TFtpResult::Failed;
    }
    return result;
}

TFtpResult TQamFtp::Delete(const QString &name) {
    return RunInFolder({"DELE " + CommandName(name)});
}
