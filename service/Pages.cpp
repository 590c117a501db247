// The server's web pages, answered to GET requests.
#include "service/Dispatcher.h"

namespace zorvek::service {

TPage TDispatcher::page(const QString &, const TParams &) {
    return {};
}

} // namespace zorvek::service
