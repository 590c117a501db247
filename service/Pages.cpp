// The server's web pages, answered to GET requests: the activation link of a new account's e-mail.
#include "service/Dispatcher.h"

#include "service/Accounts.h"
#include "service/Logging.h"

namespace zorvek::service {

namespace {

QByteArray htmlPage(const QString &title, const QString &text) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head><body><h1>%1</h1><p>%2</p></body></html>\n")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

TPage TDispatcher::page(const QString &path, const TParams &query) {
    if (path != QLatin1String("/verify-email"))
        return {404, "text/html; charset=utf-8",
                htmlPage(QStringLiteral("Nie znaleziono"), QStringLiteral("Nie ma takiej strony."))};
    try {
        TConnectionLease db = fStore.acquire();
        TTransaction transaction(fStore, *db, TTransaction::TKind::Write);
        const qint64 now = localEpochNow();
        const auto user = userByVerificationToken(*db, query.value(QStringLiteral("token")), now);
        if (!user)
            return {404, "text/html; charset=utf-8",
                    htmlPage(QStringLiteral("Odnośnik nieważny"),
                             QStringLiteral("Ten odnośnik jest nieważny: adres został już potwierdzony "
                                            "albo odnośnik wygasł."))};
        confirmEmail(*db, *user, false, now);
        transaction.commit();
        qCInfo(lcService) << "e-mail of user" << *user << "verified by its link";
        return {200, "text/html; charset=utf-8",
                htmlPage(QStringLiteral("Adres potwierdzony"),
                         QStringLiteral("Dziękujemy, adres e-mail został potwierdzony. Projekty, w których "
                                        "jesteś uczestnikiem, pojawią się w programie Zorvek."))};
    } catch (const std::exception &error) {
        qCWarning(lcService).noquote() << "page" << path << "failed:" << error.what();
        return {500, "text/html; charset=utf-8",
                htmlPage(QStringLiteral("Błąd serwera"), QStringLiteral("Spróbuj ponownie za chwilę."))};
    }
}

} // namespace zorvek::service
