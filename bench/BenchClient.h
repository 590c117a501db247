// The client's command requests over plain blocking sockets, for the benchmarks that load zorvek-server
// from many threads (a Qt network manager per thread would measure Qt, not the server). Each request
// carries the bytes the client sends: its header lines (Accept-Encoding among them, so the server
// compresses what it would compress for the client) and its multipart form. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using TFields = std::vector<std::pair<std::string, std::string>>;

// The header lines of the client's command requests as its network stack (Qt 6.4 on Debian 12)
// writes them (checked against the program itself): it asks for compressed answers and names its
// languages (a Polish desktop's; "en,*" under the C locale). Host, the boundary and the
// length are filled in per request.
constexpr const char *ClientHeaders = "Accept: text/html, */*\r\n"
                                      "User-Agent: Zorvek\r\n"
                                      "Content-Type: multipart/form-data; boundary=\"%s\"\r\n"
                                      "MIME-Version: 1.0\r\n"
                                      "Content-Length: %zu\r\n"
                                      "Connection: Keep-Alive\r\n"
                                      "Accept-Encoding: zstd, br, gzip, deflate\r\n"
                                      "Accept-Language: pl-PL,en,*\r\n";

// A command's request as the client builds it: the fixed parts (version, credentials when there is a
// user, MAX_FILE_SIZE, cmd) bare, the command's parameters as UTF-8 text parts that declare their
// charset and transfer encoding.
inline std::string clientRequest(int port, const std::string &command, const std::string &user,
                                 const TFields &params = {}, const std::string &password = "haslo") {
    static const std::string boundary = "boundary_.oOo._bYx1HJqFtZ4Q3mUw7kRcLp0sN8eVdGo2";
    std::string body;
    auto part = [&](const std::string &name, const std::string &value, bool declared) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n";
        if (declared)
            body += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
        body += "\r\n" + value + "\r\n";
    };
    part("version", "1.2.0.11", false);
    if (!user.empty()) {
        part("user_email", user, false);
        part("user_pass", password, false);
    }
    part("MAX_FILE_SIZE", "8388608", false);
    part("cmd", command, false);
    for (const auto &[name, value] : params)
        part(name, value, true);
    body += "--" + boundary + "--\r\n";
    char head[1024];
    std::snprintf(head, sizeof head, ClientHeaders, boundary.c_str(), body.size());
    return "POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + head +
           "\r\n" + body;
}

// The same request refusing compression (the answer's plain size and cost beside the packed one).
inline std::string uncompressed(std::string request) {
    const std::string name = "Accept-Encoding: ";
    const size_t at = request.find(name);
    if (at != std::string::npos)
        request.replace(at + name.size(), request.find("\r\n", at) - at - name.size(), "identity");
    return request;
}

inline std::string inflated(const std::string &packed) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    std::string out;
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

// The result code of an answer's document (-900 when none came).
inline int resultOf(const std::string &document) {
    const auto at = document.find("<result>");
    return document.empty() ? -900 : at == std::string::npos ? 0 : std::atoi(document.c_str() + at + 8);
}

// One client's link to the server. Like the client, which makes a fresh network manager per command,
// it opens a connection per request unless told to keep one. `source` is the loopback address it
// connects from (a user on a machine of his own, as the server's per-address cap assumes).
class TPeer {
public:
    TPeer(int port, bool keepAlive, int timeoutSeconds = 30, in_addr_t source = htonl(INADDR_LOOPBACK))
        : fPort(port), fKeepAlive(keepAlive), fTimeout(timeoutSeconds), fSource(source) {}
    TPeer(const TPeer &) = delete;
    TPeer &operator=(const TPeer &) = delete;
    ~TPeer() { close(); }

    // The answer's body as it came (packed when the server compressed it); false on failure.
    bool exchange(const std::string &request, std::string &body, bool &packed) {
        body.clear();
        if (fSocket < 0 && !open())
            return false;
        fAwaiting = true;
        const bool ok = send(request) && receive(body, packed);
        if (!ok || !fKeepAlive)
            close();
        return ok;
    }

    // The answer's document, unpacked; empty when none came.
    std::string text(const std::string &request) {
        std::string body;
        bool packed = false;
        if (!exchange(request, body, packed))
            return {};
        return packed ? inflated(body) : body;
    }

    // The result code of a command (-900 when no answer came).
    int post(const std::string &request) { return resultOf(text(request)); }

    Clock::time_point AnswerBegan; // when the first bytes of the latest answer arrived

private:
    bool open() {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = fSource;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(fPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval timeout{fTimeout, 0};
        const int on = 1;
        ::setsockopt(fSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The source port is picked by connect(), which may take one whose earlier connection waits
        // out TIME_WAIT; bind() may not, and a connection per request ran out of ports within seconds.
        ::setsockopt(fSocket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (::bind(fSocket, reinterpret_cast<sockaddr *>(&source), sizeof source) == 0 &&
            ::connect(fSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        close();
        return false;
    }
    void close() {
        if (fSocket >= 0)
            ::close(fSocket);
        fSocket = -1;
        fBuffer.clear();
    }
    bool send(const std::string &data) {
        for (size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(fSocket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fSocket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        if (fAwaiting)
            AnswerBegan = Clock::now();
        fAwaiting = false;
        fBuffer.append(chunk, size_t(n));
        return true;
    }
    bool receive(std::string &body, bool &packed) {
        size_t end;
        while ((end = fBuffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return false;
        }
        std::string head = fBuffer.substr(0, end);
        fBuffer.erase(0, end + 4);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (head.compare(0, 13, "http/1.1 200 ") != 0)
            return false;
        const size_t length = head.find("\r\ncontent-length:");
        if (length == std::string::npos)
            return false;
        const size_t size = std::strtoul(head.c_str() + length + 17, nullptr, 10);
        packed = head.find("\r\ncontent-encoding: gzip") != std::string::npos;
        if (head.find("\r\nconnection: close") != std::string::npos)
            fKeepAlive = false;
        while (fBuffer.size() < size) {
            if (!fill())
                return false;
        }
        body = fBuffer.substr(0, size);
        fBuffer.erase(0, size);
        return true;
    }

    const int fPort;
    bool fKeepAlive;
    const int fTimeout;
    const in_addr_t fSource;
    int fSocket = -1;
    bool fAwaiting = false; // no byte of the current answer has come yet
    std::string fBuffer;    // read beyond the current answer
};

} // namespace bench
