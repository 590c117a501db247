// Logging categories of the server.
#pragma once

#include <QLoggingCategory>

namespace zorvek::service {

Q_DECLARE_LOGGING_CATEGORY(lcService) // start, stop, store and internal failures
Q_DECLARE_LOGGING_CATEGORY(lcRequest) // one line per request

} // namespace zorvek::service
