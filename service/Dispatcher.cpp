// Running one command.
#include "service/Dispatcher.h"

#include "service/Accounts.h"
#include "service/Logging.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace zorvek::service {

namespace {

constexpr qint64 maxWorkSeconds = 24 * 60 * 60;

// Thrown in a group of writers when only the full credential check can tell (see
// authenticateCached): it runs outside the group, then the command again.
struct TFullCredentialCheck {};

const QString internalErrorText = QStringLiteral("Wewnętrzny błąd serwera. Spróbuj ponownie za chwilę.");

// "1.2.0.11" against "1.2.1": numeric parts, missing ones are 0.
int compareVersions(const QString &a, const QString &b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? parseInteger(left[i]).value_or(0) : 0;
        const qint64 y = i < right.size() ? parseInteger(right[i]).value_or(0) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Bookkeeping beside the commands (TStore::writeAside), which nothing waits for: a failure (a
// full disk) is logged, and false tells that it was not written.
bool writeBestEffort(TStore &store, TConnection &db, const char *what, const TStore::TWork &write,
                     bool oneStatement = false) {
    try {
        store.writeAside(db, write, oneStatement);
        return true;
    } catch (const std::exception &error) {
        qCWarning(lcService).noquote() << what << "not written:" << error.what();
        return false;
    }
}

// Runs once an answer carrying changes was written whole: they count as delivered from now on.
// When this fails they are simply sent again. inFlight, the mark that the user's delivery is on
// its way, goes once it was written (or failed), not before: the thread running this need not
// wait for that.
void acknowledge(TStore &store, const TDelivery &delivery, std::shared_ptr<void> inFlight) {
    store.writeAsideDetached(
        [delivery](TConnection &group) { TChangeLog::acknowledge(group, delivery, localEpochNow()); },
        [inFlight = std::move(inFlight)](std::exception_ptr error) mutable {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    qCWarning(lcService).noquote() << "delivery not written:" << e.what();
                }
            }
            inFlight.reset();
        });
}

} // namespace

TDispatcher::TDispatcher(TStore &store, TServiceConfig config) : fStore(store), fConfig(std::move(config)) {}

bool TDispatcher::versionSupported(const QString &version) const {
    return fConfig.minVersion.isEmpty() || compareVersions(version, fConfig.minVersion) >= 0;
}

QByteArray TDispatcher::refusal(int code, const QString &message) const {
    TResponse response(localEpochNow());
    response.setResult(code);
    if (!message.isEmpty())
        response.setResultsText(message);
    return response.toUtf8();
}

TOutcome TDispatcher::handle(const TParams &params) {
    TOutcome outcome;
    outcome.command = params.value(QStringLiteral("cmd"));
    outcome.user = params.value(QStringLiteral("user_email"), params.value(QStringLiteral("email")));
    if (outcome.user.isEmpty())
        outcome.user = QStringLiteral("-");
    auto refuse = [&](int code, const QString &message = QString()) {
        outcome.code = code;
        outcome.body = refusal(code, message);
        return outcome;
    };
    if (!versionSupported(params.value(QStringLiteral("version")))) {
        if (fConfig.updateUrl.isEmpty())
            return refuse(result::versionUnsupported);
        return refuse(result::versionUpdate, fConfig.updateUrl);
    }
    const TCommand *command = findCommand(outcome.command);
    if (!command)
        return refuse(result::unknownCommand);
    try {
        return run(*command, params, outcome);
    } catch (const TCommandError &error) {
        return refuse(error.code(), error.message());
    } catch (const std::exception &error) {
        qCWarning(lcService).noquote() << "command" << outcome.command << "failed:" << error.what();
        return refuse(result::serverMessage, internalErrorText);
    }
}

TOutcome TDispatcher::run(const TCommand &command, const TParams &params, TOutcome outcome) {
    TConnectionLease db = fStore.acquire();
    const bool sqlite = fStore.kind() == TStoreKind::Sqlite;

    QString email;
    QString password;
    if (command.credentials == TCredentials::Login) {
        email = params.value(QStringLiteral("email"));
        password = params.value(QStringLiteral("password"));
    } else if (command.credentials != TCredentials::None) {
        email = params.value(QStringLiteral("user_email"));
        password = params.value(QStringLiteral("user_pass"));
        if ((email.isEmpty() || password.isEmpty()) && command.credentials == TCredentials::Required)
            throw TCommandError(result::notLoggedIn);
    }
    const bool checked = !email.isEmpty() || command.credentials == TCredentials::Login;
    // His previous answer's acknowledgement first, unless it is still being written: before the
    // first read, which fixes what this request sees of the store.
    const QString deliveryKey = TDeliveriesInFlight::key(email);
    if (!email.isEmpty())
        fDeliveries.settle(deliveryKey, std::chrono::milliseconds(100));
    // The seconds since his previous request: a request reports at most that, so neither a
    // negative count nor more than a day is believed.
    const qint64 workSeconds = std::clamp(
        parseInteger(params.value(QStringLiteral("projecttime"))).value_or(0), qint64(0), maxWorkSeconds);
    // Delivering changes only reads: the cursor moves once the answer was written (see below).
    const bool writes = command.writes || (checked && workSeconds > 0);
    // SQLite reads every page again in a transaction begun after another connection's commit, so
    // a command that only reads checks the credentials in its own transaction, and a writing one
    // reads its pending changes in the group's, on the writers' connection, whose pages stay warm.
    // On PostgreSQL every statement under the writers' lock is a round trip that all writers wait
    // for: the pending changes are read after the commit, and the credentials outside (the
    // failures they record write on this connection).
    std::optional<TTransaction> reading;
    if (sqlite && !writes && !command.prepare)
        reading.emplace(fStore, *db, TTransaction::TKind::Read);
    const bool deliverInWrite = sqlite;

    // A writing command's credentials are read in its group on SQLite too, when the cache of
    // credentials vouches for them there (authenticateCached); otherwise, and elsewhere, they are
    // checked before the writing transaction: the slow hash must not hold the write lock.
    const bool checkInGroup = sqlite && writes && checked && !command.prepare;
    qint64 userId = 0;
    bool touchPresence = false;
    qint64 now = 0;
    auto admit = [&](const TAuthentication &auth) {
        if (auth.code != result::success)
            throw TCommandError(auth.code);
        userId = auth.userId;
        touchPresence = fPresence.due(userId, now);
    };
    auto check = [&] {
        const TAuthentication auth = authenticate(fStore, *db, fCredentials, email, password, params.peer());
        now = localEpochNow();
        admit(auth);
    };
    if (checked && !checkInGroup)
        check();
    // The answer may have come from another process, whose acknowledgement only the store's mark
    // tells of: it is waited for as long as the mark holds at most.
    if (userId && !sqlite)
        TChangeLog::settleDelivery(*db, userId, std::chrono::seconds(TChangeLog::deliveryHoldSeconds));
    QString preparedHash;
    if (command.prepare)
        command.prepare(params, preparedHash);

    if (!now)
        now = localEpochNow();
    TResponse response(now);
    std::optional<TUser> user;
    int code = 0;
    TDelivery delivered;
    // The command inside its transaction. A writing one may run on another writer's connection
    // (grouped writes), so it touches the store only through the connection it is given.
    auto work = [&](TConnection &connection) {
        if (checkInGroup && !userId) {
            const auto auth = authenticateCached(connection, fCredentials, email, password, params.peer());
            if (!auth)
                throw TFullCredentialCheck();
            admit(*auth);
        }
        TAccess access(connection);
        TChangeLog changeLog(connection, access);
        if (userId) {
            user = access.loadUser(userId);
            if (!user)
                throw TCommandError(result::wrongLogin);
            user->password = password;
            if (touchPresence && writes)
                connection.prepare("UPDATE users SET last_seen = ? WHERE id = ?")
                    .bind(1, now)
                    .bind(2, userId)
                    .run();
            // The seconds since the previous request go to the project he was working on.
            if (workSeconds > 0 && user->activeProject > 0)
                connection
                    .prepare("INSERT INTO work_time (user_id, project_id, seconds) VALUES (?, ?, ?)"
                             " ON CONFLICT (user_id, project_id) DO UPDATE SET seconds = work_time.seconds + "
                             "excluded.seconds")
                    .bind(1, userId)
                    .bind(2, user->activeProject)
                    .bind(3, workSeconds)
                    .run();
        }
        if (userId)
            changeLog.loadMessagesInFlight(userId, now);
        TCommandContext ctx{connection, params,  response,    access, changeLog, user ? &*user : nullptr,
                            now,        fConfig, preparedHash};
        code = command.run(ctx);
        response.setResult(code);
        if (command.delivers && user && code == result::success && (!writes || deliverInWrite))
            changeLog.deliver(*user, response);
        if (command.run == commandLogin && code == result::success)
            changeLog.resendAtNextSync(userId);
        delivered = changeLog.delivered();
    };
    bool presenceWritten = command.run == commandLogin;
    if (writes) {
        try {
            try {
                fStore.write(*db, work);
            } catch (const TFullCredentialCheck &) {
                check(); // nothing of the command was written: it runs once he passed
                fStore.write(*db, work);
            }
            presenceWritten = presenceWritten || touchPresence;
        } catch (const TCommitError &error) {
            // A login writes only the start of his session (no active project, the time of his
            // last request): on a full disk he may still log in and read, without them.
            if (command.run != commandLogin)
                throw;
            presenceWritten = false;
            qCWarning(lcService).noquote() << "login of user" << userId
                                           << "answered without recording the session start:" << error.what();
        }
        if (command.delivers && user && code == result::success && !deliverInWrite) {
            // Its own change among them. The cursor it starts from is the one the command read:
            // should another answer have moved it since, the acknowledgement's compare-and-set
            // sees that.
            TTransaction transaction(fStore, *db, TTransaction::TKind::Read);
            TAccess access(*db);
            TChangeLog changeLog(*db, access);
            changeLog.loadMessagesInFlight(userId, now);
            changeLog.deliver(*user, response);
            transaction.commit();
            std::vector<qint64> handedOver = std::move(delivered.newMessages); // by the command's own rows
            delivered = changeLog.delivered();
            delivered.newMessages.insert(delivered.newMessages.end(), handedOver.begin(), handedOver.end());
        }
    } else {
        if (!reading)
            reading.emplace(fStore, *db, TTransaction::TKind::Read);
        work(*db);
        reading->commit();
    }
    if (touchPresence && !writes) // his presence is bookkeeping: a request never fails for it
        presenceWritten = writeBestEffort(
            fStore, *db, "presence",
            [&](TConnection &connection) {
                connection.prepare("UPDATE users SET last_seen = ? WHERE id = ?")
                    .bind(1, now)
                    .bind(2, userId)
                    .run();
            },
            true);

    if (command.run == commandLogout)
        fPresence.forget(userId); // he is offline now; his next request is written at once
    else if (presenceWritten)
        fPresence.written(userId, now);
    // The messages it hands over as new are on their way for every process until acknowledged;
    // over a store that several processes share, the others learn that his delivery is.
    const bool holdDelivery = !delivered.empty() && fStore.kind() == TStoreKind::Postgres;
    if (!delivered.newMessages.empty() || holdDelivery)
        writeBestEffort(
            fStore, *db, "delivery in flight",
            [&, heldFrom = localEpochNow()](TConnection &connection) {
                // Counted from now, not from the request's start: under load the command may have
                // waited longer than the mark lasts.
                TChangeLog::holdMessages(connection, delivered, heldFrom);
                if (holdDelivery)
                    TChangeLog::holdDelivery(connection, userId, heldFrom);
            },
            delivered.newMessages.empty());
    if (!delivered.empty())
        outcome.written = [&store = fStore, delivery = delivered, inFlight = fDeliveries.hold(deliveryKey)] {
            acknowledge(store, delivery, inFlight);
        };
    outcome.code = code;
    outcome.body = response.toUtf8();
    return outcome;
}

} // namespace zorvek::service
