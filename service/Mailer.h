// Outgoing e-mail (activation links, invitations to a project) through the SMTP relay named on the
// command line, on libcurl: smtps:// is TLS from the start, and a plain relay that offers STARTTLS
// is talked to over TLS too. Mails are queued and sent by a thread of their own, so that no command
// waits on the relay, let alone inside its transaction; a failed send is logged.
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zorvek::service {

class TMailer {
public:
    // smtpUrl: "smtp://host:port" (credentials in the URL when the relay wants them).
    TMailer(QString smtpUrl, QString from);
    ~TMailer(); // sends what is queued, then stops
    TMailer(const TMailer &) = delete;
    TMailer &operator=(const TMailer &) = delete;

    void post(const QString &to, const QString &subject, const QString &text);

    // Where the server's pages are reached from outside, for links in mails ("http://host:port").
    // Set before the server starts answering.
    void setPublicUrl(const QString &url) { fPublicUrl = url; }
    const QString &publicUrl() const { return fPublicUrl; }

private:
    struct TMail {
        QString to;
        QByteArray message; // headers and body, CR LF lines
    };
    void work();
    bool send(const TMail &mail) const;

    QString fSmtpUrl;
    QString fFrom;
    QString fPublicUrl;
    std::mutex fLock;
    std::condition_variable fWake;
    std::deque<TMail> fQueue;
    bool fStopping = false;
    std::thread fWorker; // last: starts once the fields above exist
};

} // namespace zorvek::service
