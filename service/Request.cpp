// Reading the command parameters out of a request body: multipart/form-data as RFC 7578 and
// RFC 2046 define it (what the client's multipart writer sends) and urlencoded forms.
#include "service/Request.h"

#include "service/Values.h"

#include <string>
#include <vector>

namespace zorvek::service {

namespace {

constexpr size_t maxBoundary = 70;          // the longest boundary RFC 2046 allows
constexpr size_t maxPartHeader = 16 * 1024; // a part's header block

// Touches only A to Z, whatever the locale, so the bytes of UTF-8 characters pass unchanged.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char &c : result)
        c = asciiLower(c);
    return result;
}

// A header value "type; name=token; name="quoted"": the type and its parameters, names in lower
// case. A quoted value ends at the next quote: form writers percent-encode quotes in names and
// keep backslashes (a Windows path) as they are.
struct THeaderValue {
    std::string type;
    // Values keep their case, unlike names and the type: a boundary is matched byte for byte.
    std::vector<std::pair<std::string, std::string>> parameters;

    // The name must be given in lower case, and the first of several equal names wins. The pointer
    // leads into this object, so it must not outlive it.
    const std::string *parameter(std::string_view name) const {
        for (const auto &[key, value] : parameters) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
};

std::optional<THeaderValue> parseHeaderValue(std::string_view text) {
    THeaderValue result;
    // With no ';' this is npos: the whole text is then the type and the loop does not run.
    size_t at = text.find(';');
    result.type = lower(trimmed(text.substr(0, at)));
    while (at < text.size()) {
        ++at; // past the ';'
        const std::string_view rest = trimmed(text.substr(at));
        // A ';' with nothing after it is accepted as the end of the header.
        if (rest.empty())
            break;
        at = text.size() - rest.size();
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string name = lower(trimmed(text.substr(at, equals - at)));
        if (name.empty())
            return std::nullopt;
        at = equals + 1;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at < text.size() && text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            // Everything between the quotes is kept, blanks and semicolons included:
            // filename="a;b.txt" gives a;b.txt.
            result.parameters.emplace_back(name, std::string(text.substr(at + 1, close - at - 1)));
            at = close + 1;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // Only another parameter or the end may follow a closing quote; other text makes the
            // whole header invalid.
            if (at < text.size() && text[at] != ';')
                return std::nullopt;
        } else {
            const size_t end = std::min(text.find(';', at), text.size());
            result.parameters.emplace_back(name, std::string(trimmed(text.substr(at, end - at))));
            at = end;
        }
    }
    return result;
}

// The name and file name are copies, but content is a view into the request body, which must
// outlive the part.
struct TPart {
    std::string name;
    std::optional<std::string> fileName; // present when the part carries filename=
    std::string_view content;
};

// The parts of a multipart body; nullopt unless every part is a form-data part with a name and
// the closing delimiter is there.
std::optional<std::vector<TPart>> multipartParts(std::string_view boundary, std::string_view body) {
    if (boundary.empty() || boundary.size() > maxBoundary)
        return std::nullopt;
    // The line break belongs to the delimiter, so it is not counted as content of the part before
    // it. For boundary X the delimiter is 5 bytes long, and a body that opens with "--X" starts
    // with at = 3.
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The first delimiter may open the body, without the line break before it.
    size_t at = 0;
    if (body.starts_with(std::string_view(delimiter).substr(2))) {
        at = delimiter.size() - 2;
    } else {
        // Text before the first delimiter is a preamble and is skipped.
        at = body.find(delimiter);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += delimiter.size();
    }
    std::vector<TPart> parts;
    // At the top of each pass, at stands just past a delimiter. The two bytes there tell the
    // closing delimiter from one that opens another part.
    for (;;) {
        if (body.substr(at, 2) == "--")
            return parts; // the closing delimiter; an epilogue is ignored
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at; // transport padding
        if (body.substr(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        // The search window is cut to the limit, so a header block that does not end within it,
        // blank line included, refuses the body. The position found is relative to at.
        const size_t headerEnd = body.substr(at, maxPartHeader).find("\r\n\r\n");
        if (headerEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view headers = body.substr(at, headerEnd);
        const size_t contentStart = at + headerEnd + 4;
        // An empty part is found too: its delimiter then begins right at contentStart and the
        // content has length 0.
        const size_t end = body.find(delimiter, contentStart);
        if (end == std::string_view::npos)
            return std::nullopt;

        std::optional<TPart> part;
        // The last header line has no line break of its own; lineEnd is then the block's size, and
        // adding 2 takes line past the end and stops the loop.
        for (size_t line = 0; line <= headers.size();) {
            const size_t lineEnd = std::min(headers.find("\r\n", line), headers.size());
            const std::string_view header = headers.substr(line, lineEnd - line);
            line = lineEnd + 2;
            const size_t colon = header.find(':');
            // The colon tests must come first: an empty line has no colon, so front() is not
            // called on empty text.
            if (colon == 0 || colon == std::string_view::npos || header.front() == ' ' ||
                header.front() == '\t')
                return std::nullopt; // not a header, or a folded line
            if (lower(trimmed(header.substr(0, colon))) != "content-disposition")
                continue; // Content-Type and Content-Transfer-Encoding change nothing for form data
            const auto disposition = parseHeaderValue(header.substr(colon + 1));
            const std::string *name = disposition ? disposition->parameter("name") : nullptr;
            // A second Content-Disposition in one part is refused, not merged. The name test
            // precedes the type test because a name implies that disposition holds a value.
            if (part || !name || disposition->type != "form-data")
                return std::nullopt;
            part = TPart{*name, std::nullopt, body.substr(contentStart, end - contentStart)};
            if (const std::string *fileName = disposition->parameter("filename"))
                part->fileName = *fileName;
        }
        if (!part)
            return std::nullopt;
        parts.push_back(std::move(*part));
        at = end + delimiter.size();
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "+" as a blank and %XX; nullopt for a broken escape.
std::optional<QByteArray> formDecoded(std::string_view text) {
    // Bytes are collected here and read as UTF-8 only by the caller, since one character may be
    // spread over several escapes, as in %C5%82.
    QByteArray decoded;
    decoded.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text, and the second is read only if the first is
            // valid. "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" at the end is refused.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            decoded += char(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

} // namespace

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// nullopt means a malformed header or body; a well-formed content type of another kind gives empty
// parameters instead, so callers can tell the two apart.
std::optional<TParams> TParams::fromBody(std::string_view contentType, std::string_view body) {
    const auto type = parseHeaderValue(contentType);
    if (!type)
        return std::nullopt;
    if (type->type == "application/x-www-form-urlencoded")
        return fromUrlEncoded(body);
    if (type->type != "multipart/form-data")
        return TParams();
    const std::string *boundary = type->parameter("boundary");
    const auto parts = boundary ? multipartParts(*boundary, body) : std::nullopt;
    if (!parts)
        return std::nullopt;
    TParams params;
    for (const TPart &part : *parts) {
        const QString name = QString::fromUtf8(part.name.data(), qsizetype(part.name.size()));
        // An empty file name makes the part an ordinary field, not a file.
        if (!part.fileName || part.fileName->empty()) {
            params.add(name, QString::fromUtf8(part.content.data(), qsizetype(part.content.size())));
            continue;
        }
        const size_t slash = part.fileName->find_last_of("/\\");
        const std::string_view fileName =
            std::string_view(*part.fileName).substr(slash == std::string::npos ? 0 : slash + 1);
        // The content is copied, so the parameters do not depend on the body afterwards. This path
        // bypasses add, hence the trim of the name here; the file's bytes are left as sent.
        params.fFiles.append({clientTrim(name),
                              QString::fromUtf8(fileName.data(), qsizetype(fileName.size())),
                              QByteArray(part.content.data(), qsizetype(part.content.size()))});
    }
    return params;
}

std::optional<TParams> TParams::fromUrlEncoded(std::string_view text) {
    TParams params;
    while (!text.empty()) {
        const size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        // The last pair has no '&' after it, and the limit keeps the removal within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        // Splitting comes before decoding, so an escaped %26 or %3D stays part of the data.
        // "a=1&&b" gives a with 1 and b with an empty value; the empty pair is skipped.
        const auto name = formDecoded(pair.substr(0, equals));
        const auto value =
            formDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        params.add(QString::fromUtf8(*name), QString::fromUtf8(*value));
    }
    return params;
}

// The trim runs before the replacement, so a line break written as #13#10 at either end of the
// value survives. Repeated names are appended, not replaced, which is what values relies on.
void TParams::add(const QString &name, const QString &value) {
    QString decoded = clientTrim(value);
    decoded.replace(QLatin1String("#13#10"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    fItems.append({clientTrim(name), decoded});
}

bool TParams::has(const QString &name) const {
    for (const auto &item : fItems) {
        if (item.first == name)
            return true;
    }
    return false;
}

// The first item of the name wins. One sent with an empty value returns that empty text, not the
// fallback.
QString TParams::value(const QString &name, const QString &fallback) const {
    for (const auto &item : fItems) {
        if (item.first == name)
            return item.second;
    }
    return fallback;
}

QStringList TParams::values(const QString &name) const {
    QStringList found;
    for (const auto &item : fItems) {
        if (item.first == name)
            found.append(item.second);
    }
    return found;
}

// Missing, empty and 0 all mean no row, which saveRecord takes as a request to create one. Text
// that is not a number gives -1 instead, so a garbled id is answered as not found and does not
// create a record.
std::optional<qint64> TParams::rowId(const QString &name) const {
    const QString text = value(name);
    if (text.isEmpty())
        return std::nullopt;
    const auto id = parseInteger(text);
    if (!id)
        return qint64(-1);
    if (*id == 0)
        return std::nullopt;
    return *id;
}

} // namespace zorvek::service
