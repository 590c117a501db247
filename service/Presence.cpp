// The throttle of presence writes.
#include "service/Presence.h"

namespace zorvek::service {

bool TPresence::due(qint64 userId, qint64 now) const {
    std::lock_guard lock(fLock);
    const auto it = fWritten.find(userId);
    return it == fWritten.end() || now - it->second >= refreshSeconds || now < it->second;
}

void TPresence::written(qint64 userId, qint64 now) {
    std::lock_guard lock(fLock);
    fWritten[userId] = now;
}

void TPresence::forget(qint64 userId) {
    std::lock_guard lock(fLock);
    fWritten.erase(userId);
}

} // namespace zorvek::service
