// The HTTP side of the server on cpp-httplib: POST /api_zorvek.php with a multipart form, a pool
// of worker threads (one per open connection), HTTP 200 with a result code for every failure the
// client could otherwise only see as a lost connection, and one log line per request.
#pragma once

#include "service/Dispatcher.h"

#include <QString>

#include <functional>
#include <memory>

namespace httplib {
class Server;
}

namespace zorvek::service {

class THttpFrontend {
public:
    using TApiHandler = std::function<TOutcome(const TParams &)>;
    using TRefusal = std::function<QByteArray(int code, const QString &message)>;

    static constexpr size_t defaultThreads = 64;
    static constexpr size_t maxRequestBytes = 10 * 1024 * 1024; // an 8 MiB attachment and its form

    THttpFrontend(TApiHandler api, TRefusal refusal, size_t threads = defaultThreads);
    ~THttpFrontend();

    int bind(const QString &host, int port); // port 0 picks a free one; the port, or -1
    bool run();                              // serves until stop()
    void stop();                             // from any thread

private:
    TApiHandler fApi;
    TRefusal fRefusal;
    std::unique_ptr<httplib::Server> fServer;
    int fSocket = -1; // the listening socket, for its backlog
};

} // namespace zorvek::service
