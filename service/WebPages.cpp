// HTML of the server's pages. Polish, UTF-8, readable in any browser and in the client's page
// window; every value that comes from outside is escaped by the caller.
#include "service/WebPages.h"

namespace zorvek::service::web {

namespace {

// Builds complete HTML pages as UTF-8 bytes from fixed Polish texts and a few inserted values.
// Each builder prepares a body and hands it to page(), which adds the head, this style sheet and
// the heading. Escaping is split: page() escapes the title but inserts the body as it is, so a
// builder must escape each outside value before placing it in its markup. Nothing is kept between
// calls.
const QString style = QStringLiteral(
    "body{font-family:sans-serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.5;color:#222}"
    "h1{color:#7a1f2b;font-size:1.6em}h2{font-size:1.2em;margin-top:1.5em}"
    "label{display:block;margin-top:.8em}input[type=email],input[type=password]{width:20em;padding:.3em}"
    "button{margin-top:1em;padding:.4em 1.2em}.problem{color:#b00020;font-weight:bold}"
    "code{background:#f3f3f3;padding:0 .3em}");

} // namespace

// The title is used twice, for the window and the heading, and "<" in it shows as a character.
QByteArray page(const QString &title, const QString &bodyHtml) {
    // The three values are filled in by a single arg call, which does not look again at inserted
    // text. With chained calls, a title holding "%3" would swallow the body. The final toUtf8 has
    // to agree with the charset named in the head.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>"
                          "<style>%2</style></head>\n<body><h1>%1</h1>\n%3\n</body></html>\n")
        .arg(title.toHtmlEscaped(), style, bodyHtml)
        .toUtf8();
}

// For text that may hold anything: "a < b" is sent as "a &lt; b". Line breaks in the text show as
// blanks, since it is one HTML paragraph.
QByteArray message(const QString &title, const QString &text) {
    return page(title, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
}

// The path lands inside a double-quoted href. Escaping turns a quote into &quot;, so it cannot end
// the attribute, and "&" into &amp;, the form the fixed link above it is written in. The path must
// arrive unescaped, or it would be escaped twice.
QByteArray homePage(const QString &reminderPath) {
    return page(
        QStringLiteral("Zorvek – strona domowa"),
        QStringLiteral(
            "<p>Zorvek to organizer dla małych zespołów: kontakty, projekty z uczestnikami, zadaniami i "
            "załącznikami, zadania z podzadaniami, przypomnienia w kalendarzu, notatki oraz rozmowy z "
            "innymi użytkownikami. Dane są przechowywane na tym serwerze i w programie na Twoim "
            "komputerze, więc możesz je przeglądać także bez połączenia z siecią.</p>"
            "<h2>Instalacja programu</h2><ol>"
            "<li>Pobierz pakiet programu Zorvek dla systemu Debian (plik <code>zorvek_…_amd64.deb</code>) "
            "od administratora tego serwera.</li>"
            "<li>Zainstaluj go poleceniem <code>sudo apt install ./zorvek_…_amd64.deb</code>.</li>"
            "<li>Uruchom program Zorvek z menu aplikacji albo poleceniem <code>zorvek</code>.</li>"
            "<li>Kliknij „Utwórz nowe konto”, wypełnij formularz i zaakceptuj regulamin. Następnie "
            "zaloguj się swoim adresem e-mail i hasłem.</li></ol>"
            "<h2>Konto</h2><ul>"
            "<li><a href=\"/index.php?mod=show&amp;page=Regulamin&amp;tpl_home=index_empty\">Regulamin "
            "serwisu</a></li>"
            "<li><a href=\"%1\">Przypomnij hasło</a></li></ul>")
            .arg(reminderPath.toHtmlEscaped()));
}

// A fixed text with no inserted values. It reaches the browser as markup, so a "&" or "<" added to
// the wording has to be written as an entity.
QByteArray termsPage() {
    return page(
        QStringLiteral("Regulamin serwisu Zorvek"),
        QStringLiteral(
            "<h2>1. Postanowienia ogólne</h2>"
            "<p>Serwis Zorvek udostępnia użytkownikom program do zarządzania kontaktami, projektami, "
            "zadaniami, przypomnieniami, notatkami i rozmowami oraz miejsce na serwerze na te dane. "
            "Serwis prowadzi administrator tego serwera.</p>"
            "<h2>2. Konto</h2>"
            "<p>Konto zakłada się w programie Zorvek, podając imię, nazwisko, adres e-mail i hasło. "
            "Użytkownik odpowiada za poufność swojego hasła. Jeden adres e-mail może należeć tylko do "
            "jednego konta.</p>"
            "<h2>3. Korporacje</h2>"
            "<p>Właściciel konta może zaprosić do swojej korporacji inne konta. Konto, które przyjmie "
            "zaproszenie, pracuje na danych właściciela (kontakty, projekty, notatki), dopóki "
            "właściciel go nie usunie z korporacji.</p>"
            "<h2>4. Dane i załączniki</h2>"
            "<p>Dane użytkownika są przechowywane na serwerze serwisu i w programie na jego "
            "komputerze. Załączniki przechowywane na serwerze podlegają limitowi danych konta; "
            "załączniki na własnym serwerze FTP użytkownika nie są przez serwis przechowywane.</p>"
            "<h2>5. Zasady korzystania</h2>"
            "<p>Zabronione jest umieszczanie w serwisie treści niezgodnych z prawem oraz próby "
            "uzyskania dostępu do cudzych danych. Administrator może zablokować konto, które narusza "
            "regulamin.</p>"
            "<h2>6. Postanowienia końcowe</h2>"
            "<p>O zmianach regulaminu administrator informuje użytkowników z wyprzedzeniem. "
            "Korzystanie z serwisu po zmianie oznacza akceptację nowej treści.</p>"
            "<p><a href=\"/zamknij\">Zamknij regulamin</a></p>"));
}

// Built with page() and not message(), which would escape the marker's "<" and show the comment as
// visible text.
QByteArray closePage() {
    // The client's page window closes on the marker below; a browser shows a plain note.
    return page(QStringLiteral("Zorvek"),
                QStringLiteral("<!-- #closewindow# --><p>Możesz zamknąć to okno.</p>"));
}

// A notice takes the place of the introduction and the form stays below it, so the user can try
// again at once. The notice is plain text; markup in it would be shown literally. The limits on
// the input field act in the browser only.
QByteArray reminderForm(const QString &notice) {
    const QString top = notice.isEmpty()
                            ? QStringLiteral("<p>Podaj adres e-mail swojego konta. Wyślemy na niego odnośnik, "
                                             "którym ustawisz nowe hasło.</p>")
                            : QStringLiteral("<p>%1</p>").arg(notice.toHtmlEscaped());
    return page(QStringLiteral("Przypomnij hasło"),
                top + QStringLiteral("<form method=\"post\" action=\"/Przypomnienie.html\">"
                                     "<label for=\"email\">Adres e-mail:</label>"
                                     "<input type=\"email\" id=\"email\" name=\"email\" required maxlength=\"250\">"
                                     "<br><button type=\"submit\">Wyślij odnośnik</button></form>"));
}

// With a problem given, its text replaces the instruction and takes the .problem style. Both
// password fields always start empty, so after a refusal they are typed again. The form does not
// compare them: ppass and ppass2 are both posted for the receiver to judge.
QByteArray resetForm(const QString &action, const QString &problem) {
    const QString top = problem.isEmpty()
                            ? QStringLiteral("<p>Wpisz dwukrotnie nowe hasło do swojego konta.</p>")
                            : QStringLiteral("<p class=\"problem\">%1</p>").arg(problem.toHtmlEscaped());
    // The arg call belongs to the form literal alone, as it binds before the plus. A "%1" inside
    // the problem text is therefore left untouched and the action goes where it belongs.
    return page(QStringLiteral("Ustaw nowe hasło"),
                top + QStringLiteral("<form method=\"post\" action=\"%1\">"
                                     "<label for=\"ppass\">Nowe hasło:</label>"
                                     "<input type=\"password\" id=\"ppass\" name=\"ppass\" required>"
                                     "<label for=\"ppass2\">Powtórz hasło:</label>"
                                     "<input type=\"password\" id=\"ppass2\" name=\"ppass2\" required>"
                                     "<br><button type=\"submit\">Zapisz hasło</button></form>")
                          .arg(action.toHtmlEscaped()));
}

} // namespace zorvek::service::web
