// The command client. The body's parts, in order: version, user_email and user_pass (only while both
// are set), MAX_FILE_SIZE, projecttime (while a project is active), cmd, then one part per parameter
// (text with charset utf-8, or "@name" file uploads), or the single part `xml` when the first line has
// no "=". The request waits in a local event loop; a transfer silent for longer than the time-out is
// given up, so that a server that never answers cannot hang the program.
#include "server/CommandClient.h"

#include "server/AnaliseXML.h"
#include "server/LinkHost.h"
#include "server/LinkLogging.h"
#include "server/mSymulatorSerwera.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"
#include "util/QamSettings.h"
#include "xml/QamLargePages.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <memory>
#include <optional>

namespace {

constexpr qint64 AnswerSafetyCheckThreshold = qint64(256) << 20;

// A name inside a quoted Content-Disposition parameter: quotes and line breaks percent-encoded, as
// browsers write them, so that no name can end the header early.
QByteArray QuotedName(const QString &name) {
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

// A plain field (the fixed parts) or, with declared set, a text part with charset and transfer encoding.
QHttpPart TextPart(const QString &name, const QString &value, bool declared) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + QuotedName(name));
    if (declared) {
        part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
        part.setRawHeader("Content-Transfer-Encoding", "8bit");
    }
    part.setBody(value.toUtf8());
    return part;
}

// The busy indicator of one command; removed when the command ends, on every path. The indicator
// belongs to its panel, which may be gone by then.
class TBusyIndicator {
public:
    explicit TBusyIndicator(QObject *indicator) : fIndicator(indicator) {}
    ~TBusyIndicator() { delete fIndicator.data(); }
    TBusyIndicator(const TBusyIndicator &) = delete;
    TBusyIndicator &operator=(const TBusyIndicator &) = delete;

private:
    QPointer<QObject> fIndicator;
};

// Reports one reply's upload and download to the progress handlers: begin when a direction first
// moves, work on every step, end when it is complete or the reply is over.
// The steps are queued: the handlers let window messages run, and doing that inside the reply's own
// progress signal lets the reply take its next upload request before it has counted the bytes just
// sent; it then offers the same bytes again, they are dropped, and the upload waits for ever.
class TTransferProgress {
public:
    TTransferProgress(TLinkHost &host, QNetworkReply &reply) : fHost(host), fReply(reply) {
        fUpload = QObject::connect(
            &reply, &QNetworkReply::uploadProgress, &reply,
            [this](qint64 done, qint64 total) { Step(wmWrite, done, total); }, Qt::QueuedConnection);
        fDownload = QObject::connect(
            &reply, &QNetworkReply::downloadProgress, &reply,
            [this](qint64 done, qint64 total) { Step(wmRead, done, total); }, Qt::QueuedConnection);
    }
    ~TTransferProgress() {
        QObject::disconnect(fUpload);
        QObject::disconnect(fDownload);
        End(wmWrite);
        End(wmRead);
    }
    TTransferProgress(const TTransferProgress &) = delete;
    TTransferProgress &operator=(const TTransferProgress &) = delete;

private:
    struct TDirection {
        bool begun = false;
        bool ended = false;
    };

    void Step(TWorkMode mode, qint64 done, qint64 total) {
        TDirection &direction = fDirections[mode];
        if (direction.ended || (done <= 0 && total <= 0))
            return;
        if (!direction.begun) {
            direction.begun = true;
            fHost.HTTPWorkBegin(&fReply, mode, qMax<qint64>(total, 0));
        }
        fHost.HTTPWork(&fReply, mode, done);
        if (total > 0 && done >= total)
            End(mode);
    }
    void End(TWorkMode mode) {
        TDirection &direction = fDirections[mode];
        if (direction.begun && !direction.ended) {
            direction.ended = true;
            fHost.HTTPWorkEnd(&fReply, mode);
        }
    }

    TLinkHost &fHost;
    QNetworkReply &fReply;
    TDirection fDirections[2]; // by TWorkMode
    QMetaObject::Connection fUpload, fDownload;
};

// The charset the answer's Content-Type declares; empty when it declares none.
QByteArray DeclaredCharset(const QNetworkReply &reply) {
    const QByteArray contentType = reply.rawHeader("Content-Type");
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at < 0)
        return QByteArray();
    QByteArray charset = contentType.mid(at + 8);
    charset = charset.left(charset.indexOf(';')).trimmed();
    if (charset.size() > 1 && charset.startsWith('"') && charset.endsWith('"'))
        charset = charset.mid(1, charset.size() - 2);
    return charset;
}

// The answer's body as text: in the charset its Content-Type declares, else UTF-8. A full synchronisation
// answer is tens of megabytes, so its text is decoded into memory mapped in large pages.
QString DecodeBody(const QNetworkReply &reply, const QByteArray &bytes) {
    const QByteArray charset = DeclaredCharset(reply);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return DecodeLargeText(decoder, bytes);
    }
    // Stateless, the decoder reads as QString::fromUtf8 does: a leading BOM dropped, an unfinished
    // sequence at the end replaced.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return DecodeLargeText(utf8, bytes);
}

// The answer's body read as it arrives. In UTF-8, declared or not (every answer of our server), it is
// decoded as it comes, so that tens of megabytes of bytes never wait beside their text: the text is the
// one DecodeBody makes of all the bytes. In another charset the bytes wait in the reply for DecodeBody.
class TAnswerBody {
public:
    explicit TAnswerBody(QNetworkReply &reply) : fReply(reply) {
        fReadyRead = QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { Take(); });
    }
    ~TAnswerBody() { QObject::disconnect(fReadyRead); }
    TAnswerBody(const TAnswerBody &) = delete;
    TAnswerBody &operator=(const TAnswerBody &) = delete;

    // The whole text, once the reply has finished.
    QString Text() {
        Take();
        return fAssembler ? fAssembler->Finish() : DecodeBody(fReply, fReply.readAll());
    }

private:
    void Take() {
        if (!fCharsetRead) {
            fCharsetRead = true;
            const QByteArray charset = DeclaredCharset(fReply);
            if (charset.isEmpty() || !QStringDecoder(charset.constData()).isValid())
                fAssembler.emplace(false);
            else if (QStringConverter::encodingForName(charset.constData()) == QStringConverter::Utf8)
                // DecodeBody's decoder of a declared charset keeps an unfinished sequence at the end.
                fAssembler.emplace(true);
        }
        if (!fAssembler)
            return;
        // In pieces: a compressed answer is inflated as it is read, and all of it at once would be tens
        // of megabytes beside the text.
        constexpr qint64 Piece = 256 * 1024;
        fAssembler->Reserve(fReply.bytesAvailable());
        fPiece.resize(Piece);
        for (qint64 read; (read = fReply.read(fPiece.data(), Piece)) > 0;)
            fAssembler->Append(QByteArrayView(fPiece.constData(), read));
    }

    QNetworkReply &fReply;
    bool fCharsetRead = false;
    std::optional<TUtf8TextAssembler> fAssembler; // while the answer is UTF-8
    QByteArray fPiece;                            // the bytes read last
    QMetaObject::Connection fReadyRead;
};

} // namespace

TCommandClient::TCommandClient(TLinkHost &host, TResponseInterpreter &interpreter,
                               TSymulatorSerwera &simulator, const TQamSettings &settings,
                               TCommandClientOptions options)
    : fHost(host), fInterpreter(interpreter), fSimulator(simulator), fSettings(settings),
      fOptions(std::move(options)) {
    if (!fOptions.Clock)
        fOptions.Clock = [] { return DateTimeToUnix(QDateTime::currentDateTime()); };
}

QString TCommandClient::ApiUrl() const {
    QString address = fSettings.GetString(QStringLiteral("ApiAddress"));
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address + QStringLiteral("/api_zorvek.php");
}

bool TCommandClient::AddParameters(QHttpMultiPart &body, const QStringList &Params, bool &withFile) const {
    if (!Params.constFirst().contains(QLatin1Char('='))) {
        QString xml;
        for (const QString &line : Params)
            xml += line + QStringLiteral("\r\n");
        body.append(TextPart(QStringLiteral("xml"), xml, true));
        return true;
    }
    for (const QString &line : Params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!name.startsWith(QLatin1Char('@'))) {
            body.append(TextPart(name, value, true));
            continue;
        }
        // The file is read while the body is sent; it belongs to the body.
        auto *file = new QFile(value, &body);
        if (!file->open(QIODevice::ReadOnly)) {
            qCWarning(lcLink) << "file to upload cannot be read:" << value << file->errorString();
            return false;
        }
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + QuotedName(name.mid(1)) +
                                                     "; filename=" + QuotedName(QFileInfo(value).fileName()));
        part.setRawHeader("Content-Type", "application/octet-stream");
        part.setRawHeader("Content-Transfer-Encoding", "8bit");
        part.setBodyDevice(file);
        body.append(part);
        withFile = true;
    }
    return true;
}

int TCommandClient::SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue) {
    if (fHost.OfflineMode())
        return fSimulator.SendCommand(frm, Cmd, Params, ResultValue);

    const TBusyIndicator busy(frm ? fHost.ShowBusyIndicator(frm) : nullptr);
    ResultValue.clear();
    fHost.ResetPingIdleCounter();

    std::optional<QString> response;
    {
        // A fresh manager per command: no cookie or connection carries over to the next one.
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QHttpMultiPart body(QHttpMultiPart::FormDataType);

        body.append(TextPart(QStringLiteral("version"), _VERSION, false));
        const QString email = fHost.SessionEmail();
        const QString password = fHost.SessionPassword();
        if (!email.isEmpty() && !password.isEmpty()) {
            body.append(TextPart(QStringLiteral("user_email"), email, false));
            body.append(TextPart(QStringLiteral("user_pass"), password, false));
        }
        body.append(TextPart(QStringLiteral("MAX_FILE_SIZE"), QStringLiteral("8388608"), false));
        if (fHost.ActiveProjectId() != QLatin1String("0") && fHost.ActiveProjectTime() > 0) {
            // Seconds since the previous command sent while the project was active.
            const qint32 now = fOptions.Clock();
            const qint64 elapsed = qAbs(qint64(now) - fHost.ActiveProjectTime());
            body.append(TextPart(QStringLiteral("projecttime"), QString::number(elapsed), false));
            fHost.SetActiveProjectTime(now);
        }
        body.append(TextPart(QStringLiteral("cmd"), Cmd, false));
        bool withFile = false;
        if (Params && !Params->isEmpty() && !AddParameters(body, *Params, withFile)) {
            // Nothing is sent without the file it should carry.
            Params->clear();
            return -309;
        }

        QNetworkRequest request{QUrl(ApiUrl())};
        request.setRawHeader("Accept", "text/html, */*");
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zorvek"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(withFile ? fOptions.UploadTimeout : fOptions.CommandTimeout);
        // The server compresses its answers, and a large account's full data set is highly repetitive
        // text: 20,000 contacts, 2,000 projects and 20,000 tasks make a 33.6 MB answer that gzip shrinks
        // about 50-fold. Qt refuses an answer that grows more than 40-fold past 10 MiB, so that check
        // starts only at 256 MiB, about eight times that account.
        request.setDecompressedSafetyCheckThreshold(AnswerSafetyCheckThreshold);

        const std::unique_ptr<QNetworkReply> reply(manager.post(request, &body));
        TAnswerBody answer(*reply);
        {
            const TTransferProgress progress(fHost, *reply);
            if (!reply->isFinished()) {
                QEventLoop loop;
                QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
            response = answer.Text();
        else
            qCInfo(lcLink) << "command" << Cmd << "failed:" << status << reply->errorString();
    }
    if (Params)
        Params->clear();
    if (!response)
        return -900;
    return fInterpreter.AnaliseXML(frm, *response, Params, ResultValue);
}
