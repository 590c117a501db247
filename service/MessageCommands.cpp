// Messages between users: sendmessage stores one message of a conversation thread, delmessagesfrom
// hides a thread on one side, sendinvitation mails a participant an invitation to the project.
// A stored message reaches both parties through the change log, with every answer; its recipient's
// client takes it in as new exactly once (see TAccess::present and TChangeLog::acknowledge).
#include "service/Accounts.h"
#include "service/Commands.h"
#include "service/Mailer.h"

#include <cstring>

namespace zorvek::service {

namespace {

const TTableDef &messages() {
    return table("zv_wiadomosci");
}

// The e-mail the recipient text names: "Name <e-mail>" (the brackets possibly as entities, as the
// client stores display texts) or a bare e-mail; empty when it names none.
QString recipientEmail(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"));
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), open);
        text = text.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    text = text.trimmed();
    return isValidEmail(text) ? text : QString();
}

qint64 integerParam(TCommandContext &ctx, const char *name) {
    return std::max<qint64>(parseInteger(ctx.params.value(QLatin1String(name))).value_or(0), 0);
}

// The refusal of a message that cannot go, with the Polish reason the client shows.
[[noreturn]] void refuse(const QString &reason) {
    throw TCommandError(result::formInvalid, reason);
}

// A thread the user takes part in: its first message. -301 when gone, -300 when not his.
TRow threadOpener(TCommandContext &ctx, qint64 threadId) {
    const TRow first = requireRow(ctx, messages(), threadId);
    if (first.intValue(messages(), "idn") != ctx.me().id && first.intValue(messages(), "ido") != ctx.me().id)
        throw TCommandError(result::noRight);
    return first;
}

// Sets a thread's deln (sender side) or delo (recipient side) on the rows where that side is the
// given user (any user when 0); the changed rows go to both parties.
void flagThread(TCommandContext &ctx, qint64 threadId, const char *flag, qint64 value, qint64 userId) {
    const TTableDef &t = messages();
    const std::string side = std::strcmp(flag, "deln") == 0 ? "idn" : "ido";
    const auto rows = TRecords(ctx.db).select(
        t, "first_msg = :thread AND (:uid = 0 OR " + side + " = :uid) AND COALESCE(" + flag + ", 0) <> :value",
        [&](TStatement &s) {
            s.bind(":thread", threadId);
            s.bind(":uid", userId);
            s.bind(":value", value);
        });
    for (const TRow &row : rows) {
        TRecords(ctx.db).update(t, row.id, {{t.columnIndex(QLatin1String(flag)), value}});
        ctx.recordChange(t, row.id, {});
    }
}

} // namespace

QString userLabel(const TUser &user) {
    const QString name = user.displayName.isEmpty() ? user.email : user.displayName;
    return cutToSize(QStringLiteral("%1 <%2>").arg(name, user.email), 250);
}

qint64 storeMessage(TCommandContext &ctx, const TUser &recipient, const TMessageDraft &draft) {
    const TTableDef &t = messages();
    TRow message = TRecords::blankRow(t);
    message.set(t, "typ", qint64(draft.kind));
    message.set(t, "idn", ctx.me().id);
    message.set(t, "idn_name", userLabel(ctx.me()));
    message.set(t, "ido", recipient.id);
    message.set(t, "ido_name", userLabel(recipient));
    message.set(t, "first_msg", draft.thread);
    message.set(t, "id_projekt", draft.project);
    message.set(t, "id_projekt_rel", draft.relatedProject);
    message.set(t, "id_projekt_rel_zd", draft.relatedTask);
    message.set(t, "ptemat", cutToSize(draft.subject, 250));
    message.set(t, "body", draft.body);
    message.set(t, "add_time", ctx.now);
    message.set(t, "odb_time", qint64(0)); // not yet delivered to the recipient
    message.set(t, "sparam1", cutToSize(draft.param, 250));
    message.ownerGroup = ctx.me().group;
    message.authorId = ctx.me().id;
    const qint64 id = TRecords(ctx.db).insert(t, message);
    if (draft.thread == 0) // a new thread: its first message carries its own id
        TRecords(ctx.db).update(t, id, {{t.columnIndex(QStringLiteral("first_msg")), id}});
    ctx.recordChange(t, id, {});
    return id;
}

int commandSendMessage(TCommandContext &ctx) {
    const TTableDef &t = messages();
    const QString body = ctx.params.value(QStringLiteral("pbody"));
    const QString subject = ctx.params.value(QStringLiteral("ptemat"));
    if (body.trimmed().isEmpty())
        refuse(QStringLiteral("Wiadomość jest pusta."));
    if (body.size() > maxTextLength)
        refuse(QStringLiteral("Wiadomość jest za długa: może mieć najwyżej %1 znaków.").arg(maxTextLength));
    // Bytes that are not UTF-8 arrive as U+FFFD: the text would not be what the sender wrote.
    if (body.contains(QChar::ReplacementCharacter) || subject.contains(QChar::ReplacementCharacter))
        refuse(
            QStringLiteral("Wiadomość zawiera znaki, których nie da się odczytać (tekst nie jest w UTF-8)."));

    TMessageDraft draft;
    draft.subject = subject;
    draft.body = body;
    std::optional<TUser> recipient;
    if (const qint64 thread = integerParam(ctx, "first_msg")) {
        // A reply: to the other party of the thread, about the thread's project.
        const TRow first = threadOpener(ctx, thread);
        const qint64 sender = first.intValue(t, "idn");
        recipient = ctx.access.loadUser(sender == ctx.me().id ? first.intValue(t, "ido") : sender);
        if (!recipient)
            throw TCommandError(result::notFound);
        draft.thread = thread;
        draft.project = first.intValue(t, "id_projekt");
        draft.relatedProject = first.intValue(t, "id_projekt_rel");
        draft.relatedTask = first.intValue(t, "id_projekt_rel_zd");
        if (draft.subject.isEmpty())
            draft.subject = first.textValue(t, "ptemat");
    } else {
        const QString email = recipientEmail(ctx.params.value(QStringLiteral("pto")));
        if (email.isEmpty())
            refuse(QStringLiteral("Nie rozpoznano odbiorcy. Podaj jego adres e-mail, np. Jan Kowalski "
                                  "<jan@firma.pl>."));
        const auto id = userIdByEmail(ctx.db, email);
        if (!id)
            refuse(QStringLiteral("Adres e-mail %1 nie należy do żadnego użytkownika.").arg(email));
        if (*id == ctx.me().id)
            refuse(QStringLiteral("Nie można wysłać wiadomości do samego siebie."));
        recipient = ctx.access.loadUser(*id);
        const bool sameGroup = recipient->group == ctx.me().group;
        if (!sameGroup && !ctx.access.shareProject(ctx.me(), *recipient))
            refuse(
                QStringLiteral("Użytkownik %1 nie należy do Twojej grupy ani do żadnego wspólnego projektu.")
                    .arg(email));
        draft.project = integerParam(ctx, "id_projekt");
        draft.relatedProject = integerParam(ctx, "idp_rel");
        draft.relatedTask = integerParam(ctx, "idz_rel");
    }
    const qint64 id = storeMessage(ctx, *recipient, draft);
    // A new message brings a hidden thread back to both archives.
    if (draft.thread) {
        flagThread(ctx, draft.thread, "deln", 0, 0);
        flagThread(ctx, draft.thread, "delo", 0, 0);
    }
    ctx.response.setResultValue(
        QStringLiteral("%1:%2").arg(draft.thread ? draft.thread : id).arg(recipient->id));
    return result::success;
}

int commandDelMessagesFrom(TCommandContext &ctx) {
    const qint64 thread = requireRowId(ctx);
    threadOpener(ctx, thread);
    flagThread(ctx, thread, "deln", 1, ctx.me().id);
    flagThread(ctx, thread, "delo", 1, ctx.me().id);
    return result::success;
}

int commandSendInvitation(TCommandContext &ctx) {
    // A participant is invited by e-mail to the project, before or after he was saved (rowid 0).
    const qint64 projectId = integerParam(ctx, "projectid");
    if (projectId <= 0)
        return result::notFound;
    const TTableDef &projects = table("zv_projekty");
    const TRow project = requireRow(ctx, projects, projectId);
    if (project.ownerGroup != ctx.me().group)
        return result::noRight;
    const QString email = ctx.params.value(QStringLiteral("pemail")).trimmed();
    if (!isValidEmail(email))
        refuse(QStringLiteral("Podaj poprawny adres e-mail uczestnika."));
    TMailer *mailer = ctx.config.mailer.get();
    if (!mailer) {
        ctx.response.setResultsText(QStringLiteral(
            "Ten serwer nie ma skonfigurowanej poczty e-mail, więc zaproszenie nie zostało wysłane. "
            "Przekaż uczestnikowi adres serwera w inny sposób."));
        return result::serverMessage;
    }
    const QString projectName = project.textValue(projects, "pnazwa");
    const QString name = ctx.params.value(QStringLiteral("pnazwa")).trimmed();
    const QString link = mailer->publicUrl() + QLatin1Char('/');
    const QString text =
        QStringLiteral("Dzień dobry%1,\n\n%2 zaprasza Cię do projektu „%3” w systemie Zorvek.\n\n"
                       "Aby w nim pracować, zainstaluj program Zorvek i załóż konto z tym adresem e-mail "
                       "(%4). Wszystko znajdziesz tutaj:\n%5\n\nTa wiadomość została wysłana "
                       "automatycznie; nie odpowiadaj na nią.\n")
            .arg(name.isEmpty() ? QString() : QLatin1Char(' ') + name, userLabel(ctx.me()), projectName,
                 email, link);
    // Queued: the relay is talked to after the answer, by the mailer's thread (a failure is logged).
    mailer->post(email, QStringLiteral("Zaproszenie do projektu „%1”").arg(projectName), text);
    ctx.response.setResultsText(
        QStringLiteral("Zaproszenie do projektu „%1” zostało przekazane do wysłania na adres %2.")
            .arg(projectName, email));
    return result::success;
}

} // namespace zorvek::service
