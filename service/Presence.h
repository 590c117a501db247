// Presence: a user is online while his last request is under two minutes old. The time of the
// last request is kept in the store (users.last_seen) so that every server sharing it agrees;
// to spare a write per request it is written at most every refreshSeconds per user, which keeps
// the stored time at most that much behind. Presence is answered only about users who share a
// group or a project with the asker: naming an e-mail in a contact reveals nothing by itself.
#pragma once

#include <QtGlobal>

#include <mutex>
#include <unordered_map>

namespace zorvek::service {

struct TCommandContext;

class TPresence {
public:
    static constexpr qint64 onlineSeconds = 120;
    static constexpr qint64 refreshSeconds = 20;

    bool due(qint64 userId, qint64 now) const; // last_seen should be written with this request
    void written(qint64 userId, qint64 now);   // after the transaction that wrote it committed
    void forget(qint64 userId);                // after logout set him offline

private:
    mutable std::mutex fLock;
    std::unordered_map<qint64, qint64> fWritten; // user -> last_seen last written by this process
};

// The status entries of ping: the asker's contacts that are users sharing a group or a project
// with him, 1 online and 2 offline. Other contacts get no entry (the client shows "--").
void answerPresence(TCommandContext &ctx);

} // namespace zorvek::service
