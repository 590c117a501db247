// Logging categories of the server, and the one way a value from a request goes into a log line.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

namespace zorvek::service {

Q_DECLARE_LOGGING_CATEGORY(lcService) // start, stop, store and internal failures
Q_DECLARE_LOGGING_CATEGORY(lcRequest) // one line per request

// A value as it may appear in a log line: a peer's CR LF must not start a forged line. Control
// characters are written as escapes (\r, \n, \t, \xNN, \uNNNN for C1 and the Unicode line
// separators), and a backslash as \\ so that an escape in the input cannot pass for one of ours.
QString logSafe(QStringView value);

} // namespace zorvek::service
