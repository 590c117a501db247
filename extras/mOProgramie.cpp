// The about window and the list of linked libraries.
#include "extras/mOProgramie.h"

#include "ui/editors/QamFormKeys.h"
#include "ui_mOProgramie.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#ifdef ZORVEK_HAS_SANE
#include <sane/sane.h>
#endif

namespace {

#ifdef ZORVEK_HAS_SANE
// Builds the about window from the options handed to its constructor and keeps its credits moving.
// The list of linked libraries, with versions asked from the libraries themselves, is turned into
// HTML once, while the window is being built. Two timers share the movement: the first runs out
// once and starts the second, which moves the scroll bar a step per tick. The event filter stops
// and restarts the second timer as the mouse enters and leaves the credits, and reads the first
// timer's state to know whether scrolling has begun.
QString SaneVersion() {
    // SANE tells its version only through sane_init; asked once per run.
    static const QString version = [] {
        SANE_Int code = 0;
        // A failed start gives an empty version, and the static keeps that answer too, so a later
        // call does not try again.
        if (sane_init(&code, nullptr) != SANE_STATUS_GOOD)
            return QString();
        sane_exit();
        // The code packs major and minor into the two high bytes and the build into the low 16
        // bits: 0x01000003 becomes "1.0.3".
        return QStringLiteral("%1.%2.%3")
            .arg(SANE_VERSION_MAJOR(code))
            .arg(SANE_VERSION_MINOR(code))
            .arg(SANE_VERSION_BUILD(code));
    }();
    return version;
}
#endif

} // namespace

QList<TLinkedLibrary> LinkedLibraries() {
    // OPENSSL_VERSION_STRING asks for the bare number; plain OPENSSL_VERSION would give a text
    // that repeats the library's name in the credits.
    QList<TLinkedLibrary> libraries = {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("LGPL 3"),
         QStringLiteral("https://www.qt.io/")},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()), QStringLiteral("domena publiczna"),
         QStringLiteral("https://sqlite.org/")},
        {QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
         QStringLiteral("Apache 2.0"), QStringLiteral("https://www.openssl.org/")},
        {QStringLiteral("libcurl"), QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version),
         QStringLiteral("curl (MIT/X)"), QStringLiteral("https://curl.se/")},
    };
#ifdef ZORVEK_HAS_SANE
    // The version may be empty here when SANE did not start; the entry is still listed, with its
    // name alone.
    libraries.append({QStringLiteral("SANE"), SaneVersion(), QStringLiteral("GPL 2 z wyjątkiem dla programów"),
                      QStringLiteral("http://www.sane-project.org/")});
#endif
    return libraries;
}

TfOProgramie::TfOProgramie(TOProgramieOptions options, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfOProgramie>()), fOptions(std::move(options)),
      fTimer(new QTimer(this)), fScroll(new QTimer(this)) {
    // Creates the widgets, so it has to come before any use of ui below.
    ui->setupUi(this);
    ui->imgLogo->setPixmap(fOptions.Logo.pixmap(32, 32));
    ui->ImageLogo->setPixmap(fOptions.Logo.pixmap(96, 96));
    ui->PC->setCurrentIndex(0);
    QFile licence(QDir(fOptions.ProgramFolder).filePath(QStringLiteral("Licencja.txt")));
    // An empty folder is ruled out first, since QDir would then look in the current directory.
    // When the file cannot be opened, the licence box keeps what the form gave it.
    if (!fOptions.ProgramFolder.isEmpty() && licence.open(QIODevice::ReadOnly | QIODevice::Text))
        ui->mLicencja->setPlainText(QString::fromUtf8(licence.readAll()));
    QString version = QStringLiteral("Wersja: ") + QStringLiteral(ZORVEK_VERSION);
    if (!fOptions.DatabaseVersion.isEmpty())
        version += QStringLiteral(" / SQlite: ") + fOptions.DatabaseVersion;
    ui->lWersja->setText(version);

    // The credits lie on the page: the skin's colours, or else the form's.
    QPalette palette = ui->HTMLCredit->palette();
    palette.setColor(QPalette::Base, fOptions.CreditsBackground.isValid() ? fOptions.CreditsBackground
                                                                          : palette.color(QPalette::Window));
    if (fOptions.CreditsText.isValid())
        palette.setColor(QPalette::Text, fOptions.CreditsText);
    if (fOptions.CreditsLink.isValid())
        palette.setColor(QPalette::Link, fOptions.CreditsLink);
    ui->HTMLCredit->setPalette(palette);
    ui->HTMLCredit->setHtml(CreditsHtml());
    // The viewport, not the browser itself, receives the mouse events, so the filter goes there
    // and eventFilter compares against it.
    ui->HTMLCredit->viewport()->installEventFilter(this);
    ui->imgLogo->installEventFilter(this);
    connect(ui->HTMLCredit, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (fOptions.OpenUrl)
            fOptions.OpenUrl(url);
    });
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // One step every 20 ms makes at most 50 steps a second.
    fScroll->setInterval(20);
    connect(fScroll, &QTimer::timeout, this, &TfOProgramie::ScrollCredits);
    fTimer->setObjectName(QStringLiteral("Timer"));
    fTimer->setInterval(5000);
    connect(fTimer, &QTimer::timeout, this, &TfOProgramie::TimerTimer);
    fTimer->start();
}

TfOProgramie::~TfOProgramie() = default;

// False during the first five seconds and while the mouse holds the credits.
bool TfOProgramie::CreditsScrolling() const {
    return fScroll->isActive();
}

void TfOProgramie::TimerTimer() {
    // A QTimer repeats by default; stopping it makes this a single start. eventFilter also takes
    // the stopped timer as the sign that the credits may move.
    fTimer->stop();
    fScroll->start();
}

void TfOProgramie::ScrollCredits() {
    // Looping: from the end back to the top.
    QScrollBar *bar = ui->HTMLCredit->verticalScrollBar();
    // With a maximum of 300 the value goes 299, 300, then 0. When the text fits without scrolling
    // the maximum is 0 and the value stays 0.
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
}

bool TfOProgramie::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->HTMLCredit->viewport()) {
        // The mouse over the credits holds them; leaving lets them go on (once they have started).
        if (event->type() == QEvent::Enter)
            fScroll->stop();
        else if (event->type() == QEvent::Leave && !fTimer->isActive())
            fScroll->start();
    } else if (watched == ui->imgLogo && event->type() == QEvent::MouseButtonRelease && fOptions.OpenUrl) {
        fOptions.OpenUrl(fOptions.ProducerPage);
        // The click is used up here; the events of the credits go on to the base class, so links
        // and selection still work.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfOProgramie::keyPressEvent(QKeyEvent *event) {
    // The shared form keys come first; QDialog sees only the keys they did not take, Escape among
    // them if it is left over.
    if (!DefaultFormKeyDown(this, event))
        QDialog::keyPressEvent(event);
}

QString TfOProgramie::CreditsHtml() const {
    QString libraries;
    // The values go into one arg() call, so a "%1" inside a value is not taken for a placeholder.
    // Escaping keeps "&" or "<" from being read as markup, and %4 serves as both link target and
    // link text.
    for (const TLinkedLibrary &library : LinkedLibraries())
        libraries += QStringLiteral("<p><b>%1 %2</b><br>licencja: %3<br><a href=\"%4\">%4</a></p>")
                         .arg(library.Name.toHtmlEscaped(), library.Version.toHtmlEscaped(),
                              library.Licence.toHtmlEscaped(), library.Url.toHtmlEscaped());
    const QString producer = fOptions.ProducerPage.toString().toHtmlEscaped();
    // Blank space below lets the last lines leave at the top before the text starts again.
    return QStringLiteral("<div style=\"line-height: 130%\" align=\"center\">"
                          "<p><b>Kervalo</b><br>Zarządzanie projektami, kontaktami i zadaniami<br>"
                          "<a href=\"%1\">%1</a></p><br>"
                          "<p><b>Wykorzystane oprogramowanie:</b></p>%2<br>"
                          "<p><b>Specjalne podziękowania dla:</b></p>"
                          "<p>wszystkich testerów wersji próbnych<br>użytkowników, którzy zgłaszali uwagi i pomysły</p>"
                          "<br><br><br><br><br><br><br><br><br><br></div>")
        .arg(producer, libraries);
}
