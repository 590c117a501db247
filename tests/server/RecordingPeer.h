// A small HTTP peer on loopback for the command client's tests: it records every raw request and
// answers with a prepared status and body, or never answers at all. Requests are split into their
// header lines and multipart parts, so that tests can check the bytes the client sends.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// One part of a multipart body.
struct TRecordedPart {
    QMap<QByteArray, QByteArray> Headers; // names lower-cased
    QByteArray Body;
};

// One request as received.
struct TRecordedRequest {
    QByteArray Raw;
    QByteArray RequestLine;               // "POST /api_zorvek.php HTTP/1.1"
    QMap<QByteArray, QByteArray> Headers; // names lower-cased
    QList<TRecordedPart> Parts;

    // The value of Content-Disposition's parameter (name, filename) of a part.
    static QByteArray Disposition(const TRecordedPart &part, const QByteArray &parameter) {
        const QByteArray header = part.Headers.value("content-disposition");
        const QByteArray key = "; " + parameter + "=\"";
        const qsizetype at = header.indexOf(key);
        if (at < 0)
            return QByteArray();
        const qsizetype start = at + key.size();
        return header.mid(start, header.indexOf('"', start) - start);
    }
    QList<QByteArray> PartNames() const {
        QList<QByteArray> names;
        for (const TRecordedPart &part : Parts)
            names << Disposition(part, "name");
        return names;
    }
    const TRecordedPart *Part(const QByteArray &name) const {
        for (const TRecordedPart &part : Parts) {
            if (Disposition(part, "name") == name)
                return &part;
        }
        return nullptr;
    }

    static TRecordedRequest Parse(const QByteArray &raw) {
        TRecordedRequest request;
        request.Raw = raw;
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = raw.left(headEnd).split('\n');
        request.RequestLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            request.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
        QByteArray boundary = request.Headers.value("content-type");
        boundary = boundary.mid(boundary.indexOf("boundary=") + 9);
        if (boundary.startsWith('"'))
            boundary = boundary.mid(1, boundary.size() - 2);
        const QByteArray body = raw.mid(headEnd + 4);
        const QByteArray delimiter = "--" + boundary;
        qsizetype at = body.indexOf(delimiter);
        while (at >= 0) {
            const qsizetype start = at + delimiter.size();
            if (body.mid(start, 2) == "--")
                break;
            const qsizetype next = body.indexOf("\r\n" + delimiter, start);
            const QByteArray chunk = body.mid(start + 2, next - start - 2);
            const qsizetype split = chunk.indexOf("\r\n\r\n");
            TRecordedPart part;
            for (const QByteArray &line : chunk.left(split).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                part.Headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            part.Body = chunk.mid(split + 4);
            request.Parts << part;
            at = next < 0 ? -1 : next + 2;
        }
        return request;
    }
};

class TRecordingPeer : public QObject {
public:
    QByteArray Status = "200 OK";
    QByteArray ContentType = "text/xml; charset=UTF-8";
    QByteArray Body;
    QByteArray ContentEncoding;       // sent as Content-Encoding when set (Body is then encoded)
    bool Silent = false;              // read the request, never answer
    QList<TRecordedRequest> Requests; // every complete request, in order

    bool Listen() {
        connect(&fServer, &QTcpServer::newConnection, this, &TRecordingPeer::Accept);
        return fServer.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return fServer.serverPort(); }

private:
    void Accept() {
        while (QTcpSocket *socket = fServer.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        }
    }
    void Read(QTcpSocket *socket) {
        QByteArray &buffer = fBuffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const TRecordedRequest head = TRecordedRequest::Parse(buffer.left(headEnd + 4));
        if (buffer.size() < headEnd + 4 + head.Headers.value("content-length").toLongLong())
            return;
        Requests << TRecordedRequest::Parse(buffer);
        fBuffers.remove(socket);
        if (Silent)
            return;
        const QByteArray encoding =
            ContentEncoding.isEmpty() ? QByteArray() : "Content-Encoding: " + ContentEncoding + "\r\n";
        socket->write("HTTP/1.1 " + Status + "\r\nContent-Type: " + ContentType + "\r\n" + encoding +
                      "Content-Length: " + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" +
                      Body);
        socket->disconnectFromHost();
    }

    QTcpServer fServer{this};
    QHash<QTcpSocket *, QByteArray> fBuffers; // request bytes read so far
};
