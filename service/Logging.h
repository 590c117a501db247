// Logging categories of the server, the one way a value from a request goes into a log line, and
// the request log's structured lines (key=value, or one JSON object per line).
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

namespace zorvek::service {

Q_DECLARE_LOGGING_CATEGORY(lcService) // start, stop, store and internal failures
Q_DECLARE_LOGGING_CATEGORY(lcRequest) // one line per request, always a TLogLine

// A value as it may appear in a log line: a peer's CR LF must not start a forged line. Control
// characters are written as escapes (\r, \n, \t, \xNN, \uNNNN for C1 and the Unicode line
// separators), and a backslash as \\ so that an escape in the input cannot pass for one of ours.
QString logSafe(QStringView value);

// Warnings and errors the server logged so far: failures of the store (a command answered -400,
// bookkeeping not written, a failed health check) and other internal failures.
quint64 loggedFailures();

enum class TLogFormat { Text, Json };

// Set once at start, before any thread logs: the time stamp and level before every line (text), or
// every line a JSON object with "time", "level", "category" and either the request's fields or "msg".
// Until then messages go out as Qt writes them, uncounted.
void setLogFormat(TLogFormat format);

// One line of the request log. Text: `key=value` separated by blanks, values escaped by logSafe and
// put in double quotes (with \" inside) when empty or holding a blank, a quote or an equals sign, so
// that a value can never pass for another field. JSON: the same fields as members.
class TLogLine {
public:
    TLogLine &add(const char *key, QStringView value);
    TLogLine &add(const char *key, qint64 value);
    TLogLine &addMilliseconds(double ms); // the field "ms", to a tenth
    void write() const;                   // to lcRequest, at info

private:
    void addRaw(const char *key, const QString &value, bool quoted);
    QString fText;
};

} // namespace zorvek::service
