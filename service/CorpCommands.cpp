// Corporations: an owner adds further accounts under his own (zv_subkonta). The invited account
// receives a message of kind 3 and, once it accepts, works in the owner's group: it sees the
// group's data instead of its own until the owner removes it (delcorp). An address that has no
// account yet is told by e-mail; the invitation reaches the account created for it later.
#include "service/Accounts.h"
#include "service/Commands.h"
#include "service/Logging.h"
#include "service/Mailer.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace zorvek::service {

namespace {

QString shownName(const TUser &user) {
    return user.displayName.isEmpty() ? user.email : user.displayName;
}

void refuse(const QString &text) {
    throw TCommandError(result::formInvalid, text);
}

// The invitation message from the owner to the invitee, a thread of its own. The owner is its
// sender also when the invitee's new account is what sends it (createaccount has no user).
void sendInvitation(TCommandContext &ctx, TUser &owner, const TUser &invitee) {
    TUser *const requester = ctx.user;
    ctx.user = &owner;
    const auto restore = qScopeGuard([&] { ctx.user = requester; });
    TMessageDraft draft;
    draft.kind = 3;
    draft.subject = QStringLiteral("Zaproszenie do korporacji");
    draft.body = QStringLiteral("Zapraszam do mojej korporacji w Zorvek.");
    draft.param = shownName(owner);
    storeMessage(ctx, invitee, draft);
}

// Users with accepted sub-accounts of their own lead a group: they cannot join another one.
bool leadsGroup(TConnection &db, qint64 userId) {
    return TAccess(db).membersOf(userId).size() > 1;
}

// Every row of the client tables the user sees, by table (read with a fresh view of the groups).
std::map<const TTableDef *, std::set<qint64>> visibleRows(TConnection &db, qint64 userId) {
    std::map<const TTableDef *, std::set<qint64>> rows;
    TAccess access(db);
    const auto user = access.loadUser(userId);
    if (!user)
        return rows;
    for (const TTableDef &t : allTables()) {
        if (!t.imported || !*t.storeName)
            continue;
        auto &ids = rows[&t];
        TRecords(db).forEach(
            t, TAccess::visibleCondition(t), [&](TStatement &s) { TAccess::bindUser(s, *user); },
            [&](TRow &row) {
                ids.insert(row.id);
                return true;
            });
    }
    return rows;
}

// A user joins or leaves a group: what he stops or starts seeing goes to him as changes, and his
// own account row to the members of the group he left or joined.
void changeGroup(TCommandContext &ctx, qint64 userId, const std::function<void()> &change) {
    const auto before = visibleRows(ctx.db, userId);
    const auto audienceBefore = TAccess(ctx.db).audience(table("zv_users"), TRow{userId, 0, 0, {}});
    change();
    const auto after = visibleRows(ctx.db, userId);
    for (const auto &[t, seenBefore] : before) {
        const std::set<qint64> &seenAfter = after.at(t);
        std::vector<qint64> moved;
        std::set_symmetric_difference(seenBefore.begin(), seenBefore.end(), seenAfter.begin(), seenAfter.end(),
                                      std::back_inserter(moved));
        for (const qint64 id : moved)
            ctx.changeLog.record(*t, id, false, ctx.user ? ctx.user->id : userId, ctx.now, {userId});
    }
    std::set<qint64> members = audienceBefore;
    const auto now = TAccess(ctx.db).audience(table("zv_users"), TRow{userId, 0, 0, {}});
    members.insert(now.begin(), now.end());
    ctx.changeLog.record(table("zv_users"), userId, false, ctx.user ? ctx.user->id : userId, ctx.now, members);
}

// After a group change of his own, the answer carries his whole view again (the command's view of
// the groups was taken before the change, so its delivery would be stale).
void answerWholeView(TCommandContext &ctx) {
    const QString password = ctx.me().password;
    *ctx.user = *TAccess(ctx.db).loadUser(ctx.me().id);
    ctx.user->password = password;
    // Messages are the user's own, whatever his group: they stay as his copy has them.
    for (const TTableDef &t : allTables()) {
        const std::string name = t.name;
        if ((t.owned && name != "zv_wiadomosci") || name == "zv_users")
            importWhole(ctx, t);
    }
}

void mailInvitation(TCommandContext &ctx, const QString &email) {
    TMailer *mailer = ctx.config.mailer.get();
    if (!mailer)
        return;
    mailer->post(email, QStringLiteral("Zorvek: zaproszenie do korporacji"),
                 QStringLiteral("Dzień dobry,\n\n"
                                "%1 zaprasza Cię do swojej korporacji w programie Zorvek: będziecie "
                                "wspólnie pracować na tych samych kontaktach, projektach i notatkach.\n\n"
                                "Załóż konto Zorvek na adres %2 (w programie: \"Utwórz nowe konto\"). "
                                "Po zalogowaniu zaproszenie czeka w zakładce \"Powiadomienia\".\n\n"
                                "O programie: %3/\n\n"
                                "Jeśli nie znasz nadawcy, zignoruj tę wiadomość.\n")
                     .arg(userLabel(ctx.me()), email, mailer->publicUrl()));
}

} // namespace

int commandAddCorp(TCommandContext &ctx) {
    const TTableDef &t = table("zv_subkonta");
    const TTableDef &users = table("zv_users");
    const QString name = cutToSize(ctx.params.value(QStringLiteral("pnazwa")), 250);
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    if (name.isEmpty())
        refuse(QStringLiteral("Nazwa konta nie może być pusta."));
    if (id) {
        // An existing sub-account keeps its address; only its name changes.
        const TRow row = requireRow(ctx, t, *id);
        if (row.intValue(t, "idu") != ctx.me().id)
            return result::noRight;
        return updateRecorded(ctx, t, row, *id, {{t.columnIndex(QStringLiteral("pnazwa")), name}});
    }
    if (ctx.me().group != ctx.me().id)
        refuse(QStringLiteral("Należysz już do korporacji innego użytkownika - nie możesz tworzyć własnych "
                              "korporacji."));
    const QString email = ctx.params.value(QStringLiteral("pemail"));
    if (!isValidEmail(email))
        refuse(QStringLiteral("Podany adres e-mail jest nieprawidłowy."));
    if (email.compare(ctx.me().email, Qt::CaseInsensitive) == 0)
        refuse(QStringLiteral("Nie możesz dodać do swojej korporacji własnego konta."));
    const auto own = TRecords(ctx.db).select(t, "idu = :owner", [&](TStatement &s) { s.bind(":owner", ctx.me().id); });
    for (const TRow &row : own) {
        if (row.textValue(t, "pemail").compare(email, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("Konto %1 jest już na liście Twojej korporacji.").arg(email));
    }
    const qint64 limit = requireRow(ctx, users, ctx.me().id).intValue(users, "p_subkont");
    if (qint64(own.size()) >= limit)
        refuse(QStringLiteral("Osiągnięto limit kont powiązanych (%1) Twojego konta. Usuń któreś z kont "
                              "korporacji, aby dodać nowe.")
                   .arg(limit));
    const auto inviteeId = userIdByEmail(ctx.db, email);
    if (inviteeId) {
        const auto invitee = ctx.access.loadUser(*inviteeId);
        if (invitee->group != invitee->id || leadsGroup(ctx.db, invitee->id))
            refuse(QStringLiteral("Użytkownik %1 należy już do innej korporacji.").arg(email));
    }

    TRow fresh = TRecords::blankRow(t);
    fresh.set(t, "idu", ctx.me().id);
    fresh.set(t, "pnazwa", name);
    fresh.set(t, "pemail", cutToSize(email, 250));
    fresh.set(t, "add_time", ctx.now);
    fresh.set(t, "accept_time", qint64(0));
    fresh.ownerGroup = ctx.me().group;
    fresh.authorId = ctx.me().id;
    const qint64 newId = TRecords(ctx.db).insert(t, fresh);
    ctx.recordChange(t, newId, {});
    if (inviteeId) {
        sendInvitation(ctx, ctx.me(), *ctx.access.loadUser(*inviteeId));
        return answerSaved(ctx, newId);
    }
    mailInvitation(ctx, email);
    // No account has that address yet: a text instead of the id tells the owner what happens next.
    const QString text =
        ctx.config.mailer
            ? QStringLiteral("Adres %1 nie ma jeszcze konta Zorvek. Wysłaliśmy na niego zaproszenie; "
                             "gdy jego właściciel założy konto, otrzyma zaproszenie do Twojej korporacji.")
                  .arg(email)
            : QStringLiteral("Adres %1 nie ma jeszcze konta Zorvek. Gdy jego właściciel założy konto na ten "
                             "adres, otrzyma zaproszenie do Twojej korporacji.")
                  .arg(email);
    ctx.response.setResultValue(text);
    ctx.response.setResultsText(text);
    return result::success;
}

int commandDelCorp(TCommandContext &ctx) {
    const TTableDef &t = table("zv_subkonta");
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    // The owner removes any of his sub-accounts; a sub-account may leave by itself.
    const bool owner = row.intValue(t, "idu") == ctx.me().id;
    const bool itself = row.textValue(t, "pemail").compare(ctx.me().email, Qt::CaseInsensitive) == 0;
    if (!owner && !itself)
        return result::noRight;
    const auto member = row.intValue(t, "accept_time") > 0 ? userIdByEmail(ctx.db, row.textValue(t, "pemail"))
                                                           : std::nullopt;
    auto remove = [&] { removeRecorded(ctx, t, row, id); };
    if (member)
        changeGroup(ctx, *member, remove);
    else
        remove();
    answerWholeView(ctx);
    return result::success;
}

int commandConfirmInvitationToCorp(TCommandContext &ctx) {
    const TTableDef &messages = table("zv_wiadomosci");
    const TTableDef &t = table("zv_subkonta");
    const auto messageId = ctx.params.rowId(QStringLiteral("pidw"));
    if (!messageId || *messageId < 0)
        return result::notFound;
    const TRow message = requireRow(ctx, messages, *messageId);
    if (message.intValue(messages, "ido") != ctx.me().id || message.intValue(messages, "typ") != 3)
        return result::noRight;
    const qint64 ownerId = message.intValue(messages, "idn");
    const auto rows = TRecords(ctx.db).select(t, "idu = :owner AND pemail = :email COLLATE NOCASE",
                                              [&](TStatement &s) {
                                                  s.bind(":owner", ownerId);
                                                  s.bind(":email", ctx.me().email);
                                              });
    if (rows.empty())
        throw TCommandError(result::notFound,
                            QStringLiteral("To zaproszenie zostało wycofane przez jego nadawcę."));
    const TRow &row = rows.front();
    if (row.intValue(t, "accept_time") > 0)
        return result::success; // accepted before: nothing changes
    const auto owner = ctx.access.loadUser(ownerId);
    if (!owner || owner->group != owner->id)
        throw TCommandError(result::noRight,
                            QStringLiteral("Zapraszający należy już do korporacji innego użytkownika."));
    if (ctx.me().group != ctx.me().id || leadsGroup(ctx.db, ctx.me().id))
        throw TCommandError(result::noRight, QStringLiteral("Należysz już do innej korporacji."));
    changeGroup(ctx, ctx.me().id, [&] {
        const auto before = ctx.access.audience(t, row);
        TRecords(ctx.db).update(t, row.id, {{t.columnIndex(QStringLiteral("accept_time")), ctx.now}});
        ctx.recordChange(t, row.id, before);
    });
    qCInfo(lcService) << "user" << ctx.me().id << "joined the corporation of user" << ownerId;
    answerWholeView(ctx);
    return result::success;
}

void inviteToWaitingCorporations(TCommandContext &ctx, qint64 userId, const QString &email) {
    const TTableDef &t = table("zv_subkonta");
    const auto rows = TRecords(ctx.db).select(t, "pemail = :email COLLATE NOCASE AND accept_time = 0",
                                              [&](TStatement &s) { s.bind(":email", email); });
    if (rows.empty())
        return;
    const auto invitee = ctx.access.loadUser(userId);
    for (const TRow &row : rows) {
        if (auto owner = ctx.access.loadUser(row.intValue(t, "idu")))
            sendInvitation(ctx, *owner, *invitee);
    }
}

} // namespace zorvek::service
