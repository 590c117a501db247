// cpp-httplib configuration and the API route.
#include "service/HttpFrontend.h"

#include "service/Logging.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>

namespace zorvek::service {

namespace {

const char *const apiPath = "/api_zorvek.php";
const char *const xmlType = "text/xml; charset=utf-8";

} // namespace

THttpFrontend::THttpFrontend(TApiHandler api, TRefusal refusal, size_t threads)
    : fApi(std::move(api)), fRefusal(std::move(refusal)), fServer(std::make_unique<httplib::Server>()) {
    httplib::Server &server = *fServer;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(maxRequestBytes);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(15);
    server.set_write_timeout(15);
    server.set_tcp_nodelay(true);
    server.set_socket_options([this](socket_t socket) {
        fSocket = socket;
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });

    server.Post(
        apiPath, [this](const httplib::Request &request, httplib::Response &response) {
            const auto started = std::chrono::steady_clock::now();
            const TOutcome outcome = fApi(TParams::fromRequest(request));
            response.set_content(outcome.body.constData(), size_t(outcome.body.size()), xmlType);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            qCInfo(lcRequest).noquote()
                << QStringLiteral("cmd=%1 user=%2 result=%3 %4 ms from=%5")
                       .arg(outcome.command.isEmpty() ? QStringLiteral("-") : outcome.command, outcome.user)
                       .arg(outcome.code)
                       .arg(ms, 0, 'f', 1)
                       .arg(QString::fromStdString(request.remote_addr));
        });

    // The client takes any HTTP error as a lost connection: answer a body that cannot be read
    // (malformed multipart, too large) with a result code instead.
    server.set_error_handler([this](const httplib::Request &request, httplib::Response &response) {
        if (request.path != apiPath || request.method != "POST")
            return;
        const int status = response.status;
        const int code = status == 413 ? -309 : -306;
        const QString message = status == 413
                                    ? QStringLiteral("Przesłane dane przekraczają dopuszczalny rozmiar.")
                                    : QStringLiteral("Nieprawidłowa treść żądania.");
        const QByteArray body = fRefusal(code, message);
        response.status = 200;
        response.set_content(body.constData(), size_t(body.size()), xmlType);
        qCInfo(lcRequest).noquote() << QStringLiteral("cmd=- user=- result=%1 (HTTP %2 refused) from=%3")
                                           .arg(code)
                                           .arg(status)
                                           .arg(QString::fromStdString(request.remote_addr));
    });
    server.set_exception_handler(
        [this](const httplib::Request &, httplib::Response &response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                qCWarning(lcService) << "request failed:" << e.what();
            } catch (...) {
                qCWarning(lcService) << "request failed";
            }
            const QByteArray body = fRefusal(-400, QStringLiteral("Wewnętrzny błąd serwera."));
            response.status = 200;
            response.set_content(body.constData(), size_t(body.size()), xmlType);
        });
}

THttpFrontend::~THttpFrontend() = default;

int THttpFrontend::bind(const QString &host, int port) {
    const std::string address = host.toStdString();
    int bound = -1;
    if (port == 0)
        bound = fServer->bind_to_any_port(address);
    else if (fServer->bind_to_port(address, port))
        bound = port;
    // The library listens with a backlog of 5; a burst of clients connecting at once would see
    // refused or retried connections. Listening again only raises the backlog.
    if (bound > 0 && fSocket >= 0)
        ::listen(fSocket, SOMAXCONN);
    return bound;
}

bool THttpFrontend::run() {
    return fServer->listen_after_bind();
}

void THttpFrontend::stop() {
    fServer->stop();
}

} // namespace zorvek::service
