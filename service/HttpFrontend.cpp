// The front end on Boost.Beast: a couple of I/O threads run every socket asynchronously; a fully
// read request goes to the worker pool, its answer back to the connection's strand for writing.
#include "service/HttpFrontend.h"

#include "service/Logging.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zorvek::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
using TRequest = http::request<http::string_body>;

const std::string_view apiPath = "/api_zorvek.php";
const QByteArray xmlType = "text/xml; charset=utf-8";
const QByteArray textType = "text/plain; charset=utf-8";
const QString tooLargeText = QStringLiteral("Przesłane dane przekraczają dopuszczalny rozmiar.");
const QString unreadableText = QStringLiteral("Nieprawidłowa treść żądania.");
const QString credentialsInAddressText =
    QStringLiteral("Dane logowania przesyła się tylko w treści formularza, nigdy w adresie.");
const QString internalErrorText = QStringLiteral("Wewnętrzny błąd serwera.");
const char *const credentialNames[] = {"user_email", "user_pass", "email", "password"};
// A reader that takes a large answer slower than this loses the connection.
constexpr qsizetype minWriteBytesPerSecond = 64 * 1024;

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

// A browser's Origin names the server itself (scheme, then the Host it asked): the server's own
// pages posting their forms back.
bool sameOrigin(std::string_view origin, std::string_view host) {
    const size_t scheme = origin.find("://");
    return !host.empty() && scheme != std::string_view::npos && equalsIgnoringCase(origin.substr(scheme + 3), host);
}

// Accept-Encoding allows gzip: listed (or "*") with a weight above zero. Brotli is never used:
// its good ratios cost far more CPU than building the answer.
bool acceptsGzip(std::string_view header) {
    bool any = false;
    while (!header.empty()) {
        const size_t comma = std::min(header.find(','), header.size());
        std::string_view item = header.substr(0, comma);
        header.remove_prefix(std::min(comma + 1, header.size()));
        const size_t semicolon = std::min(item.find(';'), item.size());
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        bool allowed = true;
        for (item.remove_prefix(semicolon); !item.empty();) {
            item.remove_prefix(1);
            const size_t next = std::min(item.find(';'), item.size());
            const std::string_view parameter = trimmed(item.substr(0, next));
            item.remove_prefix(next);
            if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
                allowed = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr) > 0;
        }
        if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip"))
            return allowed;
        if (coding == "*")
            any = allowed;
    }
    return any;
}

bool isParseError(const beast::error_code &error) {
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// One answer, built on a worker and written on the connection's strand.
struct TAnswer {
    unsigned status = 200;
    QByteArray contentType = xmlType;
    QByteArray body;
    bool gzip = false;
    bool close = false;            // the connection ends after this answer
    std::function<void()> written; // after the whole answer was written
};

} // namespace

class THttpFrontend::TServer {
public:
    class TConnectionBase;
    template <class Stream>
    class TConnection;

    TServer(TApiHandler api, TPageHandler pages, TRefusal refusal, TFrontendLimits limits)
        : fApi(std::move(api)), fPages(std::move(pages)), fRefusal(std::move(refusal)),
          fLimits(std::move(limits)), fWorkers(size_t(std::max(1, fLimits.workers))) {}

    QString enableTls(const QString &certificateFile, const QString &keyFile);
    int bind(const QString &host, int port);
    bool run();
    void stop();
    TMetrics &metrics() { return fMetrics; }

private:
    void accept();
    void admit(tcp::socket socket);
    void release(TConnectionBase *connection, const std::string &address);
    void closeAll(bool force);
    TAnswer answer(TRequest &request, const QString &peer);
    TAnswer apiAnswer(const TRequest &request, std::string_view query, const QString &peer);
    TAnswer refusal(int code, const QString &message, const QString &peer, const char *why);

    const TApiHandler fApi;
    const TPageHandler fPages;
    const TRefusal fRefusal;
    const TFrontendLimits fLimits;
    TMetrics fMetrics;
    std::optional<net::ssl::context> fTls; // HTTPS only, when set

    // The open connections and their count per peer address; declared before the I/O context,
    // whose destruction may still end connections.
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fStopRequested = false;
    std::unordered_map<std::string, int> fPerAddress;
    std::unordered_map<TConnectionBase *, std::weak_ptr<TConnectionBase>> fConnections;

    net::io_context fIo;
    net::thread_pool fWorkers;
    // The acknowledgements of answers written whole: never queued behind commands, which may be
    // waiting for them (a user's next request waits for his previous answer's).
    net::thread_pool fAcknowledgements{4};
    tcp::acceptor fAcceptor{net::make_strand(fIo)};
    net::steady_timer fAcceptPause{fAcceptor.get_executor()}; // after a failed accept (no file left)
};

// What the server keeps of every open connection, whatever its stream: its count per address, and
// a way to end it on stop.
class THttpFrontend::TServer::TConnectionBase {
public:
    TConnectionBase(TServer &server, std::string address)
        : fServer(server), fAddress(std::move(address)), fPeer(QString::fromStdString(fAddress)) {}
    virtual ~TConnectionBase() { fServer.release(this, fAddress); }

    virtual void start() = 0;
    // On stop: a connection waiting for or reading a request ends now, one whose request is
    // under way after its answer; force ends it in any case.
    virtual void close(bool force) = 0;

protected:
    TServer &fServer;
    const std::string fAddress;
    const QString fPeer;
};

// One connection over a plain or a TLS stream: (after the handshake) waits for a request, reads it
// within the deadline, hands it to a worker and writes the answer. All its members are touched only
// on its strand.
template <class Stream>
class THttpFrontend::TServer::TConnection : public TConnectionBase,
                                            public std::enable_shared_from_this<TConnection<Stream>> {
public:
    static constexpr bool secure = !std::is_same_v<Stream, beast::tcp_stream>;

    template <class... TLayer>
    TConnection(TServer &server, tcp::socket socket, std::string address, TLayer &...layer)
        : TConnectionBase(server, std::move(address)), fStream(std::move(socket), layer...) {}

    void start() override {
        net::dispatch(fStream.get_executor(), [self = this->shared_from_this()] {
            if constexpr (secure)
                self->handshake();
            else
                self->waitForRequest();
        });
    }

    void close(bool force) override {
        net::post(fStream.get_executor(), [self = this->shared_from_this(), force] {
            self->fStopping = true;
            if (force || self->fState == TState::Waiting || self->fState == TState::Reading)
                self->shut();
        });
    }

private:
    enum class TState { Waiting, Reading, Busy, Writing, Closing };

    beast::tcp_stream &transport() { return beast::get_lowest_layer(fStream); }

    // The handshake belongs to the first request: within its deadline, ended by a stop like a read.
    void handshake() {
        fState = TState::Reading;
        transport().expires_after(fServer.fLimits.requestTimeout);
        fStream.async_handshake(net::ssl::stream_base::server,
                                [self = this->shared_from_this()](beast::error_code error) {
                                    if (!error)
                                        return self->waitForRequest();
                                    if (self->fState != TState::Closing) {
                                        self->fServer.fMetrics.handshakeFailed();
                                        TLogLine()
                                            .add("event", u"tls-handshake-failed")
                                            .add("reason", error == beast::error::timeout
                                                               ? QStringLiteral("timeout")
                                                               : QString::fromStdString(error.message()))
                                            .add("from", self->fPeer)
                                            .write();
                                    }
                                    self->shut();
                                });
    }

    void waitForRequest() {
        fState = TState::Waiting;
        if (fStopping)
            return finish();
        if (fBuffer.size() > 0)
            return readHeader();
        transport().expires_after(fServer.fLimits.idleTimeout);
        fStream.async_read_some(fBuffer.prepare(4096),
                                [self = this->shared_from_this()](beast::error_code error, size_t read) {
                                    if (error)
                                        return self->shut();
                                    self->fBuffer.commit(read);
                                    self->readHeader();
                                });
    }

    // From the first byte on, the whole request must arrive within the request deadline; a body
    // may go on past it at the minimum rate (readBody).
    void readHeader() {
        fState = TState::Reading;
        fBodyBytesInSpan = 0;
        fParser.emplace();
        fParser->body_limit(maxRequestBytes);
        fParser->header_limit(maxHeaderBytes);
        transport().expires_after(fServer.fLimits.requestTimeout);
        http::async_read_header(
            fStream, fBuffer, *fParser, [self = this->shared_from_this()](beast::error_code error, size_t) {
                if (error)
                    return self->readFailed(error);
                if (!equalsIgnoringCase(view(self->fParser->get()[http::field::expect]), "100-continue"))
                    return self->readBody();
                static const std::string_view proceed = "HTTP/1.1 100 Continue\r\n\r\n";
                net::async_write(self->fStream, net::buffer(proceed.data(), proceed.size()),
                                 [self](beast::error_code error, size_t) {
                                     if (error)
                                         return self->shut();
                                     self->readBody();
                                 });
            });
    }

    // Each span of the request deadline must bring the minimum rate's worth of body, or its end:
    // a slow but honest upload finishes, a trickling or stalled peer is cut at the latest one span
    // after it fell below the rate. The first span is the request's own deadline, begun with its
    // first byte (a slow header leaves the body less time, never more); each further one begins
    // when the one before brought its share. The body stays capped by maxRequestBytes.
    void readBody() {
        if (fParser->is_done())
            return dispatch();
        http::async_read_some(
            fStream, fBuffer, *fParser, [self = this->shared_from_this()](beast::error_code error, size_t read) {
                if (error)
                    return self->readFailed(error);
                const auto span = self->fServer.fLimits.requestTimeout;
                self->fBodyBytesInSpan += qint64(read);
                if (self->fBodyBytesInSpan >= self->fServer.fLimits.minBodyBytesPerSecond * span.count()) {
                    self->fBodyBytesInSpan = 0;
                    self->transport().expires_after(span);
                }
                self->readBody();
            });
    }

    void readFailed(const beast::error_code &error) {
        if (error == http::error::body_limit)
            return refuse(-309, tooLargeText, "too large");
        if (isParseError(error))
            return refuse(-306, unreadableText, "unreadable");
        if (error == beast::error::timeout) {
            // A body that fell below the minimum rate says how far it came.
            const bool inBody = fParser->is_header_done();
            TLogLine line;
            line.add("event", inBody ? u"slow-body" : u"timeout")
                .add("limit_s", qint64(fServer.fLimits.requestTimeout.count()));
            if (inBody)
                line.add("min_bytes_per_s", fServer.fLimits.minBodyBytesPerSecond)
                    .add("received", qint64(fParser->get().body().size()));
            line.add("from", fPeer).write();
        }
        shut();
    }

    // The request could not be read: answer, then read and drop what the peer still sends, so that
    // closing does not reset the connection before the peer has read the answer.
    void refuse(int code, const QString &message, const char *why) {
        fDrainAfterAnswer = true;
        write(fServer.refusal(code, message, fPeer, why));
    }

    void dispatch() {
        fState = TState::Busy;
        transport().expires_never();
        net::post(fServer.fWorkers, [self = this->shared_from_this(), request = fParser->release()]() mutable {
            TAnswer answer = self->fServer.answer(request, self->fPeer);
            net::post(self->fStream.get_executor(),
                      [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
        });
    }

    void write(TAnswer answer) {
        if (fState == TState::Closing)
            return; // closed meanwhile: the answer is dropped and counts as not written
        fState = TState::Writing;
        fAnswer = std::move(answer);
        fResponse = {};
        fResponse.version(11);
        fResponse.result(fAnswer.status);
        fResponse.set(http::field::content_type, beast::string_view(fAnswer.contentType.constData(),
                                                                    size_t(fAnswer.contentType.size())));
        if (fAnswer.gzip)
            fResponse.set(http::field::content_encoding, "gzip");
        fResponse.set(http::field::vary, "Accept-Encoding");
        fResponse.keep_alive(!fAnswer.close && !fStopping && !fDrainAfterAnswer);
        fResponse.body() = {fAnswer.body.constData(), size_t(fAnswer.body.size())};
        fResponse.prepare_payload();
        transport().expires_after(fServer.fLimits.requestTimeout +
                                  std::chrono::seconds(fAnswer.body.size() / minWriteBytesPerSecond));
        http::async_write(fStream, fResponse,
                          [self = this->shared_from_this()](beast::error_code error, size_t) {
                              if (error)
                                  return self->shut();
                              if (!self->fAnswer.written)
                                  return self->afterWrite();
                              // The acknowledgement runs (it writes the store) before this connection
                              // reads its next request, so that request finds what the answer
                              // delivered counted as delivered.
                              net::post(self->fServer.fAcknowledgements,
                                        [self, written = std::move(self->fAnswer.written)] {
                                  written();
                                  net::post(self->fStream.get_executor(), [self] { self->afterWrite(); });
                              });
                          });
    }

    void afterWrite() {
        if (fDrainAfterAnswer)
            return drain();
        if (!fResponse.keep_alive())
            return finish();
        fAnswer = {};
        fResponse = {};
        waitForRequest();
    }

    // Over plain TCP the sending side is shut first, which tells the peer the answer is complete.
    // TLS has no half-close that leaves reading possible: the answer's Connection: close tells it.
    void drain() {
        if (!fScratch) {
            fState = TState::Closing;
            if constexpr (!secure) {
                beast::error_code ignored;
                transport().socket().shutdown(tcp::socket::shutdown_send, ignored);
            }
            transport().expires_after(fServer.fLimits.requestTimeout);
            fScratch = std::make_unique<char[]>(scratchSize);
        }
        fStream.async_read_some(net::buffer(fScratch.get(), scratchSize),
                                [self = this->shared_from_this()](beast::error_code error, size_t) {
                                    if (error)
                                        return self->shut();
                                    self->drain();
                                });
    }

    // The orderly end when nothing is under way: TLS says close_notify first (bounded, as the peer
    // may never answer it).
    void finish() {
        if constexpr (secure) {
            fState = TState::Closing;
            transport().expires_after(closeNotifyTimeout);
            fStream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->shut(); });
        } else {
            shut();
        }
    }

    void shut() {
        fState = TState::Closing;
        beast::error_code ignored;
        transport().socket().shutdown(tcp::socket::shutdown_both, ignored);
        transport().close();
    }

    static constexpr size_t scratchSize = 16 * 1024;
    static constexpr std::chrono::seconds closeNotifyTimeout{2};

    Stream fStream;
    TState fState = TState::Waiting;
    bool fStopping = false;         // the server stops: no further request on this connection
    bool fDrainAfterAnswer = false; // the request was refused unread
    beast::flat_buffer fBuffer;
    std::optional<http::request_parser<http::string_body>> fParser;
    qint64 fBodyBytesInSpan = 0; // body bytes read since the present span of the deadline began
    TAnswer fAnswer; // the answer being written, and the body its response points into
    http::response<http::span_body<const char>> fResponse;
    std::unique_ptr<char[]> fScratch; // what a refused peer still sends goes here
};

QString THttpFrontend::TServer::enableTls(const QString &certificateFile, const QString &keyFile) {
    try {
        net::ssl::context context(net::ssl::context::tls_server);
        context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                            net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                            net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
        context.use_certificate_chain_file(certificateFile.toStdString());
        context.use_private_key_file(keyFile.toStdString(), net::ssl::context::pem);
        fTls.emplace(std::move(context));
        return {};
    } catch (const boost::system::system_error &error) {
        return QStringLiteral("cannot use the certificate %1 with the key %2: %3")
            .arg(certificateFile, keyFile, QString::fromStdString(error.code().message()));
    }
}

int THttpFrontend::TServer::bind(const QString &host, int port) {
    beast::error_code error;
    tcp::resolver resolver(fIo);
    const auto endpoints = resolver.resolve(host.toStdString(), std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty())
        return -1;
    const tcp::endpoint endpoint = *endpoints.begin();
    fAcceptor.open(endpoint.protocol(), error);
    if (!error)
        fAcceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        fAcceptor.bind(endpoint, error);
    if (!error)
        fAcceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) {
        qCCritical(lcService).noquote() << QString::fromStdString(error.message());
        return -1;
    }
    return fAcceptor.local_endpoint().port();
}

void THttpFrontend::TServer::accept() {
    fAcceptor.async_accept(net::make_strand(fIo), [this](beast::error_code error, tcp::socket socket) {
        if (!fAcceptor.is_open())
            return;
        if (!error) {
            admit(std::move(socket));
            return accept();
        }
        // Out of file descriptors, most likely: try again a little later instead of spinning.
        qCWarning(lcService).noquote() << "accept failed:" << QString::fromStdString(error.message());
        fAcceptPause.expires_after(std::chrono::milliseconds(100));
        fAcceptPause.async_wait([this](beast::error_code) { accept(); });
    });
}

void THttpFrontend::TServer::admit(tcp::socket socket) {
    beast::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error)
        return;
    std::string address = remote.address().to_string();
    socket.set_option(tcp::no_delay(true), error);
    std::shared_ptr<TConnectionBase> connection;
    {
        std::lock_guard lock(fLock);
        int &count = fPerAddress[address];
        if (!fStopRequested && count < fLimits.maxConnectionsPerAddress &&
            int(fConnections.size()) < fLimits.maxConnections) {
            ++count;
            if (fTls)
                connection = std::make_shared<TConnection<beast::ssl_stream<beast::tcp_stream>>>(
                    *this, std::move(socket), address, *fTls);
            else
                connection = std::make_shared<TConnection<beast::tcp_stream>>(*this, std::move(socket), address);
            fConnections.emplace(connection.get(), connection);
            fMetrics.connectionOpened();
        } else if (count == 0) {
            fPerAddress.erase(address);
        }
    }
    if (!connection) {
        fMetrics.connectionRefused();
        TLogLine().add("event", u"too-many-connections").add("from", QString::fromStdString(address)).write();
        socket.close(error);
        return;
    }
    connection->start();
}

void THttpFrontend::TServer::release(TConnectionBase *connection, const std::string &address) {
    fMetrics.connectionClosed();
    std::lock_guard lock(fLock);
    fConnections.erase(connection);
    if (const auto it = fPerAddress.find(address); it != fPerAddress.end() && --it->second <= 0)
        fPerAddress.erase(it);
    if (fConnections.empty())
        fChanged.notify_all();
}

void THttpFrontend::TServer::closeAll(bool force) {
    std::vector<std::shared_ptr<TConnectionBase>> open;
    {
        std::lock_guard lock(fLock);
        for (const auto &[pointer, connection] : fConnections) {
            if (auto alive = connection.lock())
                open.push_back(std::move(alive));
        }
    }
    for (const auto &connection : open)
        connection->close(force);
}

bool THttpFrontend::TServer::run() {
    auto work = net::make_work_guard(fIo);
    net::post(fAcceptor.get_executor(), [this] { accept(); });
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(1, fLimits.ioThreads); ++i)
        threads.emplace_back([this] { fIo.run(); });

    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fStopRequested; });
    lock.unlock();
    net::post(fAcceptor.get_executor(), [this] {
        beast::error_code ignored;
        fAcceptor.close(ignored);
        fAcceptPause.cancel();
    });
    closeAll(false);
    lock.lock();
    if (!fChanged.wait_for(lock, fLimits.stopGrace, [this] { return fConnections.empty(); })) {
        qCInfo(lcService) << fConnections.size() << "connections still busy after"
                          << fLimits.stopGrace.count() << "s, closed";
        lock.unlock();
        closeAll(true);
        lock.lock();
        fChanged.wait_for(lock, std::chrono::seconds(2), [this] { return fConnections.empty(); });
    }
    lock.unlock();

    work.reset();
    fIo.stop();
    for (auto &thread : threads)
        thread.join();
    fWorkers.join(); // commands still running finish; their answers are not sent
    fAcknowledgements.join();
    return true;
}

void THttpFrontend::TServer::stop() {
    std::lock_guard lock(fLock);
    fStopRequested = true;
    fChanged.notify_all();
}

TAnswer THttpFrontend::TServer::refusal(int code, const QString &message, const QString &peer,
                                        const char *why) {
    fMetrics.countCommand(QString(), code, -1);
    TLogLine()
        .add("cmd", u"-")
        .add("user", u"-")
        .add("result", code)
        .add("reason", QString::fromLatin1(why))
        .add("from", peer)
        .write();
    TAnswer answer;
    answer.body = fRefusal(code, message);
    return answer;
}

TAnswer THttpFrontend::TServer::apiAnswer(const TRequest &request, std::string_view query,
                                          const QString &peer) {
    // The query is never read for a command; credentials in it are refused, as the address of a
    // request ends up in logs and histories.
    if (const auto fromQuery = TParams::fromUrlEncoded(query)) {
        for (const char *name : credentialNames) {
            if (fromQuery->has(QLatin1String(name)))
                return refusal(-306, credentialsInAddressText, peer, "credentials in the address");
        }
    }
    auto params = TParams::fromBody(view(request[http::field::content_type]), request.body());
    if (!params)
        return refusal(-306, unreadableText, peer, "unreadable form");
    params->setPeer(peer);
    const auto started = Clock::now();
    TOutcome outcome = fApi(*params);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    fMetrics.countCommand(outcome.command, outcome.code, ms / 1000);
    TLogLine()
        .add("cmd", outcome.command.isEmpty() ? QStringLiteral("-") : outcome.command)
        .add("user", outcome.user)
        .add("result", outcome.code)
        .addMilliseconds(ms)
        .add("bytes", outcome.body.size())
        .add("from", peer)
        .write();
    TAnswer answer;
    answer.body = std::move(outcome.body);
    answer.written = std::move(outcome.written);
    return answer;
}

TAnswer THttpFrontend::TServer::answer(TRequest &request, const QString &peer) {
    const std::string_view target = view(request.target());
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    TAnswer answer;
    try {
        // Only a browser sends Origin: a web page must not drive this server through it.
        const auto origin = request.find(http::field::origin);
        const bool pageForm = request.method() == http::verb::post && path != apiPath;
        if (origin != request.end() &&
            !fLimits.allowedOrigins.contains(
                QString::fromUtf8(origin->value().data(), qsizetype(origin->value().size()))) &&
            !(pageForm && sameOrigin(view(origin->value()), view(request[http::field::host])))) {
            fMetrics.countPage(403);
            TLogLine()
                .add("method", QString::fromUtf8(request.method_string().data(),
                                                 qsizetype(request.method_string().size())))
                .add("path", QString::fromUtf8(path.data(), qsizetype(path.size())))
                .add("status", 403)
                .add("origin", QString::fromUtf8(origin->value().data(), qsizetype(origin->value().size())))
                .add("from", peer)
                .write();
            answer.status = 403;
            answer.contentType = textType;
            answer.body = "Forbidden\n";
        } else if (request.method() == http::verb::post && path == apiPath) {
            answer = apiAnswer(request, query, peer);
        } else if (request.method() == http::verb::get || pageForm) {
            // A page, or a form of a page posted back to it.
            const auto started = Clock::now();
            TParams parameters = TParams::fromUrlEncoded(query).value_or(TParams());
            parameters.setPeer(peer);
            std::optional<TParams> form;
            if (pageForm) {
                form = TParams::fromBody(view(request[http::field::content_type]), request.body())
                           .value_or(TParams());
                form->setPeer(peer);
            }
            const QString decodedPath = QString::fromUtf8(
                QByteArray::fromPercentEncoding(QByteArray(path.data(), qsizetype(path.size()))));
            const TPage page = fPages(decodedPath, parameters, form ? &*form : nullptr);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            fMetrics.countPage(page.status);
            TLogLine()
                .add("method", pageForm ? u"POST" : u"GET")
                .add("path", page.logPath.isEmpty() ? decodedPath : page.logPath)
                .add("status", page.status)
                .addMilliseconds(ms)
                .add("from", peer)
                .write();
            answer.status = unsigned(page.status);
            answer.contentType = page.contentType;
            answer.body = page.body;
        } else {
            fMetrics.countPage(404);
            answer.status = 404;
            answer.contentType = textType;
            answer.body = "Not Found\n";
        }
    } catch (const std::exception &error) {
        qCWarning(lcService) << "request failed:" << error.what();
        answer = refusal(-400, internalErrorText, peer, "internal error");
    }
    answer.close = answer.close || !request.keep_alive();
    // Stored attachments go as they are: mostly compressed formats already, and their length is known.
    if (answer.body.size() > minGzipBytes && !path.starts_with("/download/") &&
        acceptsGzip(view(request[http::field::accept_encoding]))) {
        QByteArray packed = gzip(answer.body);
        if (!packed.isEmpty()) {
            answer.body = std::move(packed);
            answer.gzip = true;
        }
    }
    return answer;
}

THttpFrontend::THttpFrontend(TApiHandler api, TPageHandler pages, TRefusal refusal, TFrontendLimits limits)
    : fServer(std::make_unique<TServer>(std::move(api), std::move(pages), std::move(refusal),
                                        std::move(limits))) {}

THttpFrontend::~THttpFrontend() = default;

QString THttpFrontend::enableTls(const QString &certificateFile, const QString &keyFile) {
    return fServer->enableTls(certificateFile, keyFile);
}

TMetrics &THttpFrontend::metrics() {
    return fServer->metrics();
}

int THttpFrontend::bind(const QString &host, int port) {
    return fServer->bind(host, port);
}

bool THttpFrontend::run() {
    return fServer->run();
}

void THttpFrontend::stop() {
    fServer->stop();
}

QByteArray THttpFrontend::gzip(QByteArrayView data) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray packed(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.data());
    stream.avail_out = uInt(packed.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    packed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return done ? packed : QByteArray();
}

} // namespace zorvek::service
