// The parameters of one command as the client sends them: multipart text parts (or a urlencoded
// form), names and values trimmed as the client trims them, "#13#10" turned back into CR LF.
// Uploaded file parts are kept apart, with their file names. The form readers are strict: a body
// that is not exactly a form of its type is refused as a whole, never read in part.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace zorvek::service {

struct TUploadedFile {
    QString name;     // the part name ("file")
    QString fileName; // the last path component the client sent
    QByteArray content;
};

class TParams {
public:
    TParams() = default;
    // The form of a request body by its Content-Type: multipart/form-data or urlencoded; any
    // other type gives no parameters. nullopt when the body is not a well-formed form.
    static std::optional<TParams> fromBody(std::string_view contentType, std::string_view body);
    // name=value pairs joined by "&", "+" and %XX decoded (a urlencoded body, a URL's query).
    static std::optional<TParams> fromUrlEncoded(std::string_view text);

    void add(const QString &name, const QString &value); // takes raw values: trims and decodes
    bool has(const QString &name) const;
    QString value(const QString &name, const QString &fallback = QString()) const; // the first one
    QStringList values(const QString &name) const;
    const QList<QPair<QString, QString>> &all() const { return fItems; }
    // An id parameter: nullopt when missing, empty or "0" (a new record); -1 when not a number.
    std::optional<qint64> rowId(const QString &name = QStringLiteral("rowid")) const;
    const QList<TUploadedFile> &files() const { return fFiles; }
    // The peer's address as the front end saw it (for throttling and the log).
    const QString &peer() const { return fPeer; }
    void setPeer(const QString &address) { fPeer = address; }

private:
    QList<QPair<QString, QString>> fItems; // name and value pairs; several may share a name
    QList<TUploadedFile> fFiles;
    QString fPeer;
};

// Spaces and tabs cut from both ends, as HTTP header values and their parameters are read.
std::string_view trimmed(std::string_view text);

} // namespace zorvek::service
