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

#include <functional>

namespace zorvek::service {

struct TOutcome {
    QByteArray body; // the response document
    QString command; // for the log
    QString user;    // e-mail, or "-"
    int code = 0;
    // Run by the front end once the whole answer was written to the peer (never when the
    // connection failed before that): what the answer delivered counts as delivered only then.
    std::function<void()> written;
};

// The answer to a GET request (an activation link, a web page of the server).
struct TPage {
    int status = 404;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QString logPath; // what the log shows of the path when it carries a secret; empty: the path
};

class TDispatcher {
public:
    TDispatcher(TStore &store, TServiceConfig config);

    TOutcome handle(const TParams &params);
    // The answer to a request that could not be read at all (malformed or too large body).
    QByteArray refusal(int code, const QString &message) const;
    // GET requests: path without the query, and the decoded query parameters.
    // form: the fields of a form posted to the page, none for GET.
    TPage page(const QString &path, const TParams &query, const TParams *form = nullptr);

private:
    bool versionSupported(const QString &version) const;
    TOutcome run(const TCommand &command, const TParams &params, TOutcome outcome);
    // Pages.cpp: the account pages that read or change the store.
    TPage emailLink(const QString &token, bool activate);
    TPage passwordReminder(const TParams &form);
    TPage passwordReset(const QString &token, const TParams *form);

    TStore &fStore;
    TServiceConfig fConfig;
    TCredentialCache fCredentials;
    TPresence fPresence;
    TDeliveriesInFlight fDeliveries;
};

} // namespace zorvek::service
