// login, logout, createaccount, getprofile, setprofile. The credentials themselves are checked
// before the transaction (Dispatcher.cpp); the slow hashing of a new password runs there too.
#include "service/Accounts.h"
#include "service/Commands.h"
#include "service/Mailer.h"

namespace zorvek::service {

int commandLogin(TCommandContext &ctx) {
    // A new session has no project being worked on.
    ctx.db.prepare("UPDATE users SET active_project = 0, last_seen = ? WHERE id = ?")
        .bind(1, ctx.now)
        .bind(2, ctx.me().id)
        .run();
    const QString name = ctx.me().displayName.isEmpty() ? ctx.me().email : ctx.me().displayName;
    ctx.response.setResultsText(name);
    ctx.response.setResultValue(QString::number(ctx.me().id));
    return result::success;
}

int commandLogout(TCommandContext &ctx) {
    ctx.db.prepare("UPDATE users SET active_project = 0, last_seen = 0 WHERE id = ?")
        .bind(1, ctx.me().id)
        .run();
    return result::success;
}

void prepareCreateAccount(const TParams &params, QString &preparedHash) {
    auto refuse = [](const char *text) { throw TCommandError(result::formInvalid, QString::fromUtf8(text)); };
    const QString email = params.value(QStringLiteral("pemail"));
    const QString password = params.value(QStringLiteral("ppass"));
    if (params.value(QStringLiteral("pname")).isEmpty() ||
        params.value(QStringLiteral("psurname")).isEmpty() || email.isEmpty() || password.isEmpty())
        refuse("Wypełnij wszystkie wymagane pola: imię, nazwisko, adres e-mail i hasło.");
    if (email != params.value(QStringLiteral("pemail2")))
        refuse("Podano dwa różne adresy e-mail.");
    if (!isValidEmail(email))
        refuse("Podany adres e-mail jest nieprawidłowy.");
    if (const QString problem = passwordProblem(password, params.value(QStringLiteral("ppass2")));
        !problem.isEmpty())
        throw TCommandError(result::formInvalid, problem);
    if (params.value(QStringLiteral("cbRegulamin")) != QLatin1String("1"))
        refuse("Aby założyć konto, należy zaakceptować regulamin serwisu.");
    preparedHash = hashPassword(password);
}

int commandCreateAccount(TCommandContext &ctx) {
    const TTableDef &users = table("zv_users");
    auto field = [&](const char *column) {
        return cutToSize(ctx.params.value(QLatin1String(column)), users.column(QLatin1String(column))->size);
    };
    const QString email = ctx.params.value(QStringLiteral("pemail"));
    const TRow profile = newAccountProfile(email, field("pname"), field("psurname"), ctx.now);
    const qint64 id = createUser(ctx.db, profile, ctx.preparedHash, !ctx.config.requireActivation, false);
    if (id < 0)
        throw TCommandError(result::formInvalid,
                            QStringLiteral("Konto o adresie e-mail %1 już istnieje.").arg(email));
    // With activation required and a relay to mail the link, the link itself activates the
    // account; otherwise the account's owner proves his address and the administrator activates.
    const bool activationByMail = ctx.config.requireActivation && ctx.config.mailer;
    QString text = !ctx.config.requireActivation
                       ? QStringLiteral("Konto zostało założone poprawnie! Możesz się teraz zalogować.")
                   : activationByMail ? QStringLiteral("Konto zostało założone. Zalogujesz się po jego aktywacji.")
                                      : QStringLiteral("Konto zostało założone. Zalogujesz się po jego aktywacji "
                                                       "przez administratora serwera.");
    // Queued now, sent after the answer by the mailer's thread; should the transaction still fail,
    // the mail's link finds no account and says so.
    if (TMailer *mailer = ctx.config.mailer.get()) {
        const QString token = newVerificationToken(ctx.db, id, ctx.now);
        if (activationByMail) {
            mailer->post(email, QStringLiteral("Zorvek: aktywuj swoje konto"),
                         QStringLiteral("Dzień dobry,\n\n"
                                        "na adres %1 założono konto Zorvek. Aby je aktywować, otwórz ten "
                                        "odnośnik:\n\n%2\n\n"
                                        "Odnośnik jest ważny przez %3 dni i działa tylko raz.\n\n"
                                        "Jeśli to nie Ty zakładałeś konto, zignoruj tę wiadomość.\n")
                             .arg(email, mailer->publicUrl() + QStringLiteral("/activate/") + token)
                             .arg(verificationDays));
            text += QStringLiteral(" Na adres %1 wysłaliśmy odnośnik aktywacyjny: sprawdź pocztę i aktywuj "
                                   "konto w ciągu %2 dni.")
                        .arg(email)
                        .arg(verificationDays);
        } else {
            mailer->post(email, QStringLiteral("Zorvek: potwierdź swój adres e-mail"),
                         QStringLiteral("Dzień dobry,\n\n"
                                        "na ten adres założono konto Zorvek. Aby potwierdzić, że adres %1 "
                                        "należy do Ciebie, otwórz ten odnośnik:\n\n%2\n\n"
                                        "Odnośnik jest ważny przez %3 dni. Dopóki adres nie zostanie "
                                        "potwierdzony, nie zobaczysz projektów innych użytkowników, w których "
                                        "jesteś uczestnikiem.\n\n"
                                        "Jeśli to nie Ty zakładałeś konto, zignoruj tę wiadomość.\n")
                             .arg(email, mailer->publicUrl() + QStringLiteral("/verify-email?token=") + token)
                             .arg(verificationDays));
            text += QStringLiteral(" Na adres %1 wysłaliśmy odnośnik, którym potwierdzisz ten adres.").arg(email);
        }
    }
    // Invitations to corporations that waited for this address reach the new account.
    inviteToWaitingCorporations(ctx, id, email);
    ctx.response.setResultsText(text);
    return result::success;
}

int commandGetProfile(TCommandContext &ctx) {
    importWhole(ctx, table("zv_users"));
    importWhole(ctx, table("zv_subkonta"));
    return result::success;
}

void prepareSetProfile(const TParams &params, QString &preparedHash) {
    const QString password = params.value(QStringLiteral("ppass1"));
    const QString repeat = params.value(QStringLiteral("ppass2"));
    if (password.isEmpty() && repeat.isEmpty())
        return; // the password stays
    if (const QString problem = passwordProblem(password, repeat); !problem.isEmpty())
        throw TCommandError(result::formInvalid, problem);
    preparedHash = hashPassword(password);
}

int commandSetProfile(TCommandContext &ctx) {
    // The account window's box names, and the zv_users columns they edit. The e-mail is fixed.
    static const std::pair<const char *, const char *> boxes[] = {
        {"pfirma", "pcompany"},
        {"pimie", "pname"},
        {"pnazwisko", "psurname"},
        {"padres", "paddress"},
        {"pkodpocztowy", "ppostcode"},
        {"pmiejscowosc", "pcity"},
        {"pkraj", "pcountry"},
        {"pnip", "pnip"},
        {"ptelefon", "pphone"},
        {"p_ftp_address", "p_ftp_address"},
        {"p_ftp_port", "p_ftp_port"},
        {"p_ftp_login", "p_ftp_login"},
        {"p_ftp_pass", "p_ftp_pass"},
        {"p_ftp_dir", "p_ftp_dir"},
        {"p_ftp_passiv", "p_ftp_passiv"},
    };
    const TTableDef &users = table("zv_users");
    const TRow current = requireRow(ctx, users, ctx.me().id);
    // The FTP settings are his own only when his plan allows a server of his own and he works in
    // his own group (a sub-account uses its owner's store).
    const bool ftpOwn = current.intValue(users, "p_ftp") == 1 && ctx.me().group == ctx.me().id;
    TParams renamed;
    for (const auto &[box, column] : boxes) {
        if (!ftpOwn && QLatin1String(column).startsWith(QLatin1String("p_ftp")))
            continue;
        if (ctx.params.has(QLatin1String(box)))
            renamed.add(QLatin1String(column), ctx.params.value(QLatin1String(box)));
    }
    TChanges changes = changesFromParams(users, renamed,
                                         {"pcompany", "pname", "psurname", "paddress", "ppostcode", "pcity",
                                          "pcountry", "pnip", "pphone", "p_ftp_address", "p_ftp_port",
                                          "p_ftp_login", "p_ftp_pass", "p_ftp_dir", "p_ftp_passiv"});
    const auto before = ctx.access.audience(users, current);
    TRecords(ctx.db).update(users, ctx.me().id, changes);
    if (!ctx.preparedHash.isEmpty()) {
        // The cached credentials hold the old hash: they stop counting (Passwords.h).
        setPasswordHash(ctx.db, ctx.me().id, ctx.preparedHash);
        // His own row now carries the digest of the new password.
        ctx.me().password = ctx.params.value(QStringLiteral("ppass1"));
    }
    ctx.recordChange(users, ctx.me().id, before);
    return result::success;
}

} // namespace zorvek::service
