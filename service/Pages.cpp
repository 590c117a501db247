// The server's web pages: the home page, the terms of service, the password reminder with its
// reset link, and the links of the account mails (activation, e-mail verification). GET shows a
// page; the forms post back to their own page (HttpFrontend passes the fields as form).
#include "service/Dispatcher.h"

#include "service/Accounts.h"
#include "service/Logging.h"
#include "service/Mailer.h"
#include "service/RadioStream.h"
#include "service/WebPages.h"

namespace zorvek::service {

namespace {

// The charset is spelled out because the page texts hold Polish letters outside ASCII.
constexpr const char *htmlType = "text/html; charset=utf-8";

// Leaves the page's logPath (the fourth field) empty. An answer whose path holds a token fills in
// TPage itself, with a logPath that has dots in the token's place.
TPage htmlAnswer(int status, QByteArray body) {
    return {status, htmlType, std::move(body), {}};
}

// For unknown paths only. A link with a stale token gets its own 404, which says why the link no
// longer works.
TPage notFound() {
    return htmlAnswer(404, web::message(QStringLiteral("Nie znaleziono"), QStringLiteral("Nie ma takiej strony.")));
}

const QString reminderPath = QStringLiteral("/Przypomnienie.html");
// This prefix and the next end with the slash, so page() gets the token by cutting off the prefix:
// "/reset/abc" gives "abc".
const QString activatePrefix = QStringLiteral("/activate/");
// Used for the route, the mailed link and the form's action alike; changing it breaks links that
// are already in somebody's mailbox.
const QString resetPrefix = QStringLiteral("/reset/");

} // namespace

// A null form means the page was only asked for; otherwise it holds the posted fields. Only the
// reminder and reset pages look at it, the other paths answer the same either way.
TPage TDispatcher::page(const QString &path, const TParams &query, const TParams *form) {
    if (path.startsWith(QLatin1String("/radio/")))
        return radioStreamPage(path);
    try {
        if (path == QLatin1String("/") || path == QLatin1String("/index.php")) {
            // The client's terms address is the old site's "index.php?...page=Regulamin".
            if (query.value(QStringLiteral("page")) == QLatin1String("Regulamin"))
                return htmlAnswer(200, web::termsPage());
            return htmlAnswer(200, web::homePage(reminderPath));
        }
        if (path == QLatin1String("/zamknij"))
            return htmlAnswer(200, web::closePage());
        if (path == reminderPath)
            return form ? passwordReminder(*form) : htmlAnswer(200, web::reminderForm());
        // Whatever follows the prefix counts as the token, even an empty text; passwordReset()
        // looks it up and decides.
        if (path.startsWith(resetPrefix))
            return passwordReset(path.mid(resetPrefix.size()), form);
        if (path.startsWith(activatePrefix))
            return emailLink(path.mid(activatePrefix.size()), true);
        // This link carries its token in the query, not in the path, so there is no prefix to cut
        // off.
        if (path == QLatin1String("/verify-email"))
            return emailLink(query.value(QStringLiteral("token")), false);
        return notFound();
    } catch (const std::exception &error) {
        // The reason goes to the log only; the visitor gets a general text with status 500.
        // Failures of the store thrown by the handlers above, a failed commit among them, end
        // here.
        qCWarning(lcService).noquote() << "page failed:" << error.what();
        return htmlAnswer(500, web::message(QStringLiteral("Błąd serwera"),
                                            QStringLiteral("Spróbuj ponownie za chwilę.")));
    }
}

// Serves both account mails: activate selects the texts, the logPath and what confirmEmail() is
// told. The verification link needs no logPath, as its path has no token in it.
TPage TDispatcher::emailLink(const QString &token, bool activate) {
    TConnectionLease db = fStore.acquire();
    // A Write transaction from the start, so that the lookup of the token and the confirmation
    // form one step. It is declared after the lease and therefore ends before the connection is
    // given back.
    TTransaction transaction(fStore, *db, TTransaction::TKind::Write);
    // Read once, so that the token is judged and the address confirmed at the same moment.
    const qint64 now = localEpochNow();
    const auto user = userByVerificationToken(*db, token, now);
    // The secret stays out of the log: the front end logs the page's logPath instead.
    const QString logPath = activate ? activatePrefix + QStringLiteral("...") : QString();
    if (!user)
        return {404, htmlType,
                web::message(QStringLiteral("Odnośnik nieważny"),
                             activate ? QStringLiteral("Ten odnośnik jest nieważny: konto zostało już "
                                                       "aktywowane albo odnośnik wygasł.")
                                      : QStringLiteral("Ten odnośnik jest nieważny: adres został już potwierdzony "
                                                       "albo odnośnik wygasł.")),
                logPath};
    confirmEmail(*db, *user, activate, now);
    // Committed before the log line and the thank-you page: if the commit throws, page() answers
    // 500 and nothing claims success.
    transaction.commit();
    qCInfo(lcService) << "e-mail of user" << *user << (activate ? "activated" : "verified") << "by its link";
    return {200, htmlType,
            activate ? web::message(QStringLiteral("Konto aktywne"),
                                    QStringLiteral("Dziękujemy, konto zostało aktywowane. Możesz się teraz "
                                                   "zalogować w programie Zorvek."))
                     : web::message(QStringLiteral("Adres potwierdzony"),
                                    QStringLiteral("Dziękujemy, adres e-mail został potwierdzony. Projekty, w "
                                                   "których jesteś uczestnikiem, pojawią się w programie Zorvek.")),
            logPath};
}

// Answers 503 without a mailer, shows the form again for a malformed address, and otherwise gives
// one answer for known and unknown addresses.
TPage TDispatcher::passwordReminder(const TParams &form) {
    TMailer *mailer = fConfig.mailer.get();
    if (!mailer)
        return htmlAnswer(503, web::message(QStringLiteral("Przypomnij hasło"),
                                            QStringLiteral("Ten serwer nie wysyła poczty. O nowe hasło poproś "
                                                           "administratora serwera.")));
    const QString email = form.value(QStringLiteral("email"));
    // Checked before a connection is taken, so a mistyped address costs the store nothing.
    if (!isValidEmail(email))
        return htmlAnswer(200, web::reminderForm(QStringLiteral("Podany adres e-mail jest nieprawidłowy. "
                                                                "Podaj go ponownie.")));
    {
        // The block gives the connection back before the answer is built.
        TConnectionLease db = fStore.acquire();
        TTransaction transaction(fStore, *db, TTransaction::TKind::Read);
        // An unknown address skips the mail and goes on to the same commit and the same answer.
        if (const auto user = userIdByEmail(*db, email)) {
            const QString link =
                mailer->publicUrl() + resetPrefix + newResetToken(*db, *user, localEpochNow());
            mailer->post(email, QStringLiteral("Zorvek: ustaw nowe hasło"),
                         QStringLiteral("Dzień dobry,\n\n"
                                        "ktoś (zapewne Ty) poprosił o nowe hasło do konta Zorvek %1. Aby je "
                                        "ustawić, otwórz ten odnośnik:\n\n%2\n\n"
                                        "Odnośnik jest ważny przez %3 godziny i działa tylko raz.\n\n"
                                        "Jeśli nie prosiłeś o nowe hasło, zignoruj tę wiadomość: dotychczasowe "
                                        "hasło pozostaje ważne.\n")
                             .arg(email, link)
                             .arg(resetHours));
        }
        transaction.commit();
    }
    // The same answer whether the address has an account or not: the page tells nobody which do.
    return htmlAnswer(200, web::message(QStringLiteral("Przypomnij hasło"),
                                        QStringLiteral("Jeśli adres %1 należy do konta Zorvek, wysłaliśmy na "
                                                       "niego odnośnik do ustawienia nowego hasła. Sprawdź "
                                                       "pocztę.")
                                            .arg(email)));
}

// Runs once to show the form and again for each post of it. The token is checked on every run, and
// a second time before the new password is written.
TPage TDispatcher::passwordReset(const QString &token, const TParams *form) {
    const QString logPath = resetPrefix + QStringLiteral("...");
    // Built ahead because both checks of the token return it.
    const TPage invalid{404, htmlType,
                        web::message(QStringLiteral("Odnośnik nieważny"),
                                     QStringLiteral("Ten odnośnik jest nieważny: hasło zostało już zmienione "
                                                    "albo odnośnik wygasł. Poproś o nowy na stronie "
                                                    "„Przypomnij hasło”.")),
                        logPath};
    TConnectionLease db = fStore.acquire();
    // Reads the clock at each call, so a link that expires while the password is being hashed
    // fails the second check.
    auto valid = [&] { return userByResetToken(*db, token, localEpochNow()); };
    {
        // This transaction only covers the first check; it must end before the hashing and before
        // the Write transaction opened on the same connection.
        TTransaction transaction(fStore, *db, TTransaction::TKind::Read);
        if (!valid())
            return invalid;
        transaction.commit();
    }
    // The form posts to the address it was opened from, so the token comes back in the path and
    // needs no field of its own.
    const QString action = resetPrefix + token;
    // Opening the link changes nothing: a mail program that fetches it early does not use it up.
    if (!form)
        return {200, htmlType, web::resetForm(action), logPath};
    const QString password = form->value(QStringLiteral("ppass"));
    // An empty problem means the two entries are accepted. Otherwise the form returns with the
    // reason and the same token, so the user can try again.
    if (const QString problem = passwordProblem(password, form->value(QStringLiteral("ppass2")));
        !problem.isEmpty())
        return {200, htmlType, web::resetForm(action, problem), logPath};
    // A Write transaction holds the writers' lock, and other writers would wait through all the
    // rounds of the hash.
    const QString hash = hashPassword(password); // slow: outside the transaction
    TTransaction transaction(fStore, *db, TTransaction::TKind::Write);
    const auto user = valid(); // again: another request may have used the link meanwhile
    if (!user)
        return invalid;
    setPasswordHash(*db, *user, hash);
    transaction.commit();
    qCInfo(lcService) << "password of user" << *user << "set by its reset link";
    return {200, htmlType,
            web::message(QStringLiteral("Hasło zmienione"),
                         QStringLiteral("Nowe hasło zostało zapisane. Zaloguj się nim w programie Zorvek.")),
            logPath};
}

} // namespace zorvek::service
