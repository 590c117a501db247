// Logging categories of the server.
#include "service/Logging.h"

namespace zorvek::service {

Q_LOGGING_CATEGORY(lcService, "zorvek.server")
Q_LOGGING_CATEGORY(lcRequest, "zorvek.server.request")

} // namespace zorvek::service
