// One request from parameters to answer: the version policy, the credential check, one
// transaction around the command, the delivery of the user's pending changes, and the result
// code for every failure. Thread-safe: each call borrows its own store connection.
#pragma once

#include "service/Commands.h"
#include "service/Passwords.h"
#include "service/Presence.h"
#include "service/Store.h"

#include <QByteArray>
#include <QString>

namespace zorvek::service {

struct TOutcome {
    QByteArray body; // the response document
    QString command; // for the log
    QString user;    // e-mail, or "-"
    int code = 0;
};

class TDispatcher {
public:
    TDispatcher(TStore &store, TServiceConfig config);

    TOutcome handle(const TParams &params);
    // The answer to a request that could not be read at all (malformed or too large body).
    QByteArray refusal(int code, const QString &message) const;

private:
    bool versionSupported(const QString &version) const;
    TOutcome run(const TCommand &command, const TParams &params, TOutcome outcome);

    TStore &fStore;
    TServiceConfig fConfig;
    TCredentialCache fCredentials;
    TPresence fPresence;
};

} // namespace zorvek::service
