// Texts of the result codes.
#include "app/ResultCodes.h"

namespace {

// A string list's text: every line followed by a line break.
QString ListText(const QStringList &lines) {
    // The lines "a" and "b" give "a\r\nb\r\n". An empty list gives an empty text, while a single
    // empty line gives "\r\n", which ErrorCodeReport does not treat as empty.
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

// Codes without a case of their own, rcSuccess and rcServerMessage among them, get the
// unknown-error text.
QString ResultCodeMessage(int code) {
    switch (code) {
    case rcNotRecognised:
        return QStringLiteral("Rozkaz nie został rozpoznany");
    case rcNoRight:
        return QStringLiteral("Brak uprawnień do wykonania tego polecenia");
    case rcNotFound:
        return QStringLiteral("Rekord nie został odnaleziony");
    case rcNotLoggedIn:
        return QStringLiteral("Nie jesteś zalogowany");
    case rcBadLogin:
        return QStringLiteral("Podano zły login i/lub hasło");
    case rcBadForm:
        return QStringLiteral("Formularz został wypełniony niepoprawnie");
    case rcNotActivated:
        return QStringLiteral("Konto nie zostało aktywowane");
    case rcTransferFailed:
        return QStringLiteral("Wystąpiły problemy przy przesyłaniu pliku");
    case rcVersionUnsupported:
    case rcUpdateRequired:
        return QStringLiteral("Dostępna jest nowsza wersja programu <b>Zorvek</b>. Twoja wersja nie jest już "
                              "wspierana. Dokonaj aktualizacji programu aby kontynuować.");
    case rcNoConnection:
        return QStringLiteral(
            "Wystąpił problem z połączeniem z serwerem. \r\nSprawdź czy masz dostęp do Internetu!");
    default:
        return QStringLiteral("Nieznany błąd");
    }
}

TErrorCodeReport ErrorCodeReport(int code, const QStringList *lines) {
    TErrorCodeReport report;
    const QString text = lines ? ListText(*lines) : QString();
    // Checked before any message is built, as the lines hold an address here and not a text to
    // show. Without lines the code is reported like an ordinary error.
    if (code == rcUpdateRequired && lines) {
        report.AskUpdate = true;
        report.UpdateAddress = text.trimmed();
        return report;
    }
    // The server's text wins; a null or empty list falls back to the code's own text.
    const QString message = text.isEmpty() ? ResultCodeMessage(code) : text;
    // A server message goes out as it is, without title, font or code number.
    if (code == rcServerMessage) {
        report.Body = message;
        return report;
    }
    // For -301 without lines, the body holds "Rekord nie został odnaleziony" and ends with "Kod
    // błędu:-301".
    report.Title = QStringLiteral("Wystąpił problem...");
    report.Body = QStringLiteral("<FONT SIZE=\"10\">") + message + QStringLiteral("</FONT>") +
                  QStringLiteral("\r\n\r\nKod błędu:") + QString::number(code);
    return report;
}
