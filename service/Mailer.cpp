// SMTP through libcurl: a plain-text UTF-8 message (RFC 5322 with MIME: Date, Message-ID, the
// subject as RFC 2047 encoded words), its body in base64 so that any relay takes it.
#include "service/Mailer.h"

#include "service/Logging.h"

#include <QDateTime>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace zorvek::service {

namespace {

// Both limits are in seconds, the unit of the curl options send() hands them to. The second covers
// a whole transfer, connecting included, so one mail holds the worker thread for about 30 seconds
// at most.
constexpr long connectSeconds = 10;
constexpr long transferSeconds = 30;

// A header text as RFC 2047 encoded words: ASCII-only text as it is, anything else in base64 words
// of at most 36 bytes (60 characters each), never splitting a character, on folded lines.
QByteArray encodedHeader(const QString &text) {
    // The limits below count UTF-8 bytes, not QChars. A control character such as CR or LF also
    // makes the text non-ASCII here, so it ends up inside base64 and cannot end the header line.
    // ASCII text longer than 60 bytes is encoded too, which gets it folded.
    const QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && c >= 0x20 && c < 0x7f;
    if (ascii && utf8.size() <= 60)
        return utf8;
    QList<QByteArray> words;
    qsizetype from = 0;
    while (from < utf8.size()) {
        // 36 bytes become 48 base64 characters, and the 12 of the frame around them make 60. If
        // the byte at end continues a character, end moves back to that character's first byte, so
        // each word decodes on its own.
        qsizetype end = std::min(from + 36, utf8.size());
        while (end < utf8.size() && (uchar(utf8[end]) & 0xC0) == 0x80) // a continuation byte
            --end;
        words.append("=?UTF-8?B?" + utf8.mid(from, end - from).toBase64() + "?=");
        from = end;
    }
    return words.join("\r\n ");
}

// The domain of an address, for the Message-ID.
QByteArray domainOf(const QString &address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QByteArrayLiteral("zorvek") : address.mid(at + 1).toUtf8();
}

QByteArray base64Lines(const QByteArray &data) {
    // A line of 76 characters carries 57 bytes: 100 bytes of data encode to 136 characters,
    // written as lines of 76 and 60. Each line ends in CR LF, the last one too.
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\r\n";
    return lines;
}

// The read position of one transfer. It refers to the message without copying it, so the mail must
// outlive curl_easy_perform.
struct TUpload {
    const QByteArray &data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *userData) {
    auto *upload = static_cast<TUpload *>(userData);
    // Copies at most what is left. Once offset reaches the end the length is 0, which libcurl
    // takes as the end of the message.
    const size_t length = std::min(size * count, size_t(upload->data.size() - upload->offset));
    std::memcpy(buffer, upload->data.constData() + upload->offset, length);
    upload->offset += qsizetype(length);
    return length;
}

} // namespace

TMailer::TMailer(QString smtpUrl, QString from)
    : fSmtpUrl(std::move(smtpUrl)), fFrom(std::move(from)), fWorker([this] { work(); }) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

TMailer::~TMailer() {
    {
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // falling asleep. The join then lasts until the queue is empty.
        std::lock_guard lock(fLock);
        fStopping = true;
    }
    fWake.notify_all();
    fWorker.join();
}

void TMailer::post(const QString &to, const QString &subject, const QString &text) {
    // An address is one header line and one SMTP argument: nothing that could end either.
    for (const QChar c : to) {
        if (c.unicode() < 0x21 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"')) {
            qCWarning(lcService).noquote() << "mail not sent: unusable address" << logSafe(to);
            return;
        }
    }
    QString body = text;
    // Line ends are first reduced to LF and then widened; widening at once would turn an existing
    // CR LF into CR CR LF.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QByteArray message =
        "From: Zorvek <" + fFrom.toUtf8() + ">\r\nTo: <" + to.toUtf8() +
        ">\r\nSubject: " + encodedHeader(subject) +
        "\r\nDate: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() +
        "\r\nMessage-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domainOf(fFrom) +
        ">\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64Lines(body.toUtf8());
    {
        // The message is built before the lock is taken, so the lock covers only the push.
        std::lock_guard lock(fLock);
        fQueue.push_back({to, message});
    }
    fWake.notify_one();
}

void TMailer::work() {
    std::unique_lock lock(fLock);
    for (;;) {
        fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
        // The queue is tested rather than fStopping, so mails still waiting at shutdown are sent
        // first.
        if (fQueue.empty())
            return; // stopping, and everything was sent
        const TMail mail = std::move(fQueue.front());
        fQueue.pop_front();
        // Sending runs without the lock, so post() never waits for the relay. The mail has already
        // left the queue, so a failed one is logged and not tried again.
        lock.unlock();
        if (!send(mail))
            qCWarning(lcService).noquote() << "mail to" << mail.to << "not sent";
        lock.lock();
    }
}

bool TMailer::send(const TMail &mail) const {
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray url = fSmtpUrl.toUtf8();
    const QByteArray from = '<' + fFrom.toUtf8() + '>';
    const QByteArray to = '<' + mail.to.toUtf8() + '>';
    // libcurl does not copy this list, so it is freed only after the transfer.
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    TUpload upload{mail.message};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, transferSeconds);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        qCWarning(lcService).noquote() << "SMTP:" << curl_easy_strerror(code);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return code == CURLE_OK;
}

} // namespace zorvek::service
