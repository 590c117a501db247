// The HTTP side of the server: POST /api_zorvek.php with a form, GET for the server's pages.
// Every request must arrive whole within a deadline, or a large body at least at a minimum rate;
// connections are capped per peer address and in total, and only a fully read request takes one of
// the workers that run commands, so slow or idle peers hold a socket, never a worker. Failures the
// client would only see as a lost connection are answered HTTP 200 with a result code; one log line
// per request. With a certificate it serves HTTPS only, under the same deadlines and caps (the
// handshake counts as part of the first request).
#pragma once

#include "service/Dispatcher.h"
#include "service/Metrics.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace zorvek::service {

struct TFrontendLimits {
    std::chrono::seconds requestTimeout{20}; // for a whole request, headers and body
    // A body may take longer than requestTimeout while it keeps arriving at this rate: each span of
    // requestTimeout must bring minBodyBytesPerSecond * requestTimeout bytes more, or its end.
    qint64 minBodyBytesPerSecond = 64 * 1024;
    std::chrono::seconds idleTimeout{5};     // a kept-alive connection waiting for its next request
    std::chrono::seconds stopGrace{10};      // for the requests under way when the server stops
    int maxConnectionsPerAddress = 32;       // beyond it a connection is closed at once
    int maxConnections = 1000;
    int workers = 16;           // threads running commands
    int ioThreads = 2;          // threads reading and writing the sockets
    QStringList allowedOrigins; // a browser's Origin header is refused unless listed here
};

class THttpFrontend {
public:
    using TApiHandler = std::function<TOutcome(const TParams &)>;
    // form: the fields of a form posted to a page (its own page's form); null for GET.
    using TPageHandler = std::function<TPage(const QString &path, const TParams &query, const TParams *form)>;
    using TRefusal = std::function<QByteArray(int code, const QString &message)>;

    static constexpr size_t maxRequestBytes = 10 * 1024 * 1024; // an 8 MiB attachment and its form
    static constexpr size_t maxHeaderBytes = 16 * 1024;
    static constexpr qsizetype minGzipBytes = 1024; // smaller answers go as they are

    THttpFrontend(TApiHandler api, TPageHandler pages, TRefusal refusal, TFrontendLimits limits = {});
    ~THttpFrontend();

    // Before run(): serve HTTPS with the PEM certificate chain and private key; an error text, or
    // empty once both are loaded.
    QString enableTls(const QString &certificateFile, const QString &keyFile);
    int bind(const QString &host, int port); // port 0 picks a free one; the port, or -1
    bool run();  // serves until stop(), then finishes the requests under way within the grace
    void stop(); // from any thread, also before run()
    TMetrics &metrics();

    // The gzip content coding at level 1: a small fraction of the cost of building an answer.
    static QByteArray gzip(QByteArrayView data);

private:
    class TServer;
    std::unique_ptr<TServer> fServer;
};

} // namespace zorvek::service
