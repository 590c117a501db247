// The throttle of presence writes, and the presence answered to ping.
#include "service/Presence.h"

#include "service/Commands.h"

#include <algorithm>
#include <map>
#include <vector>

namespace zorvek::service {

// Decides from a mutex-guarded map whether a request should store its user's last_seen, and
// answers ping from the stored times. due reserves nothing, so concurrent requests may both get
// true until written runs. With 100 recorded, 119 is too early, 120 is due, and so is 99, lest a
// clock set back block writes.
bool TPresence::due(qint64 userId, qint64 now) const {
    std::lock_guard lock(fLock);
    const auto it = fWritten.find(userId);
    return it == fWritten.end() || now - it->second >= refreshSeconds || now < it->second;
}

void TPresence::written(qint64 userId, qint64 now) {
    std::lock_guard lock(fLock);
    fWritten[userId] = now;
}

// Without an entry the next request is due at once, not up to 20 seconds later.
void TPresence::forget(qint64 userId) {
    std::lock_guard lock(fLock);
    fWritten.erase(userId);
}

void answerPresence(TCommandContext &ctx) {
    struct TEntry {
        qint64 contact;
        qint64 user;
        qint64 lastSeen;
    };
    std::vector<TEntry> entries;
    {
        // The pemail <> '' test keeps contacts without an e-mail from matching users without one.
        TStatement select =
            ctx.db.prepare("SELECT k.id, u.id, u.last_seen FROM (SELECT id, pemail FROM zv_kontakty WHERE " +
                           TAccess::visibleCondition(table("zv_kontakty")) +
                           " AND pemail <> '') k JOIN users u ON u.pemail = k.pemail COLLATE NOCASE ORDER BY k.id");
        TAccess::bindUser(select, ctx.me());
        while (select.next())
            entries.push_back({select.int64(0), select.int64(1), select.int64(2)});
    }
    const auto &members = ctx.me().members;
    std::map<qint64, bool> shares; // user -> shares a group or a project with the asker
    for (const TEntry &entry : entries) {
        // Several contacts may name one user; the access check runs once for him.
        auto it = shares.find(entry.user);
        if (it == shares.end()) {
            bool shared = std::find(members.begin(), members.end(), entry.user) != members.end();
            if (!shared) {
                const auto other = ctx.access.loadUser(entry.user);
                shared = other && ctx.access.shareProject(ctx.me(), *other);
            }
            it = shares.emplace(entry.user, shared).first;
        }
        if (!it->second)
            continue;
        // An age of 119 seconds is online, 120 offline; a last_seen of 0 is offline.
        const bool online = entry.lastSeen > 0 && ctx.now - entry.lastSeen < TPresence::onlineSeconds;
        ctx.response.addStatus(entry.contact, online ? 1 : 2);
    }
}

} // namespace zorvek::service
