// The conversation window (see the header).
#include "messaging/mWiadomosc.h"

#include "messaging/MessagingHost.h"
#include "messaging/RestrictedWebPage.h"
#include "ui/editors/QamFormKeys.h"
#include "ui_mWiadomosc.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {
// Runs one conversation: a page built once at creation, message boxes appended to it, and a text
// box whose content goes out through the host. AddMessageToWindow queues a fragment and
// FlushFragments moves the queued ones into the page, which it can do only after the first load
// has finished. The button and a plain Enter both end in btnOKClick. The thread id answered to the
// first successful send is kept and goes with the later ones.
Q_LOGGING_CATEGORY(lcConversation, "zorvek.messaging.conversation", QtWarningMsg)

// A colour as util's colour functions take it: red in the lowest byte.
qint32 ColorValue(const QColor &color) {
    // Green is shifted by 8 bits and blue by 16: red 255, green 128, blue 0 gives 255 + 32768 =
    // 33023.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}
} // namespace

TfWiadomosc::TfWiadomosc(TMessagingHost &host, TQamDatabase *db)
    : QDialog(nullptr), QamDB(db), ui(std::make_unique<Ui::TfWiadomosc>()), fHost(host) {
    ui->setupUi(this);
    // An accepted close destroys the window, so a pointer kept elsewhere must be dropped by then;
    // Closing() turns true beforehand.
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own on the task bar, with the minimise and maximise boxes of a main window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(true); });
    connect(ui->btnAnuluj, &QPushButton::clicked, this, [this] {
        setResult(0);
        close();
    });
    qApp->installEventFilter(this);
    FormCreate();
}

TfWiadomosc::~TfWiadomosc() = default;

void TfWiadomosc::FormCreate() {
    ui->PC->setCurrentIndex(0);
    fHost.RegisterCreateWindow(this);
    ui->PC->setTabVisible(ui->PC->indexOf(ui->pgArchiwum), false);
    RestrictWebView(ui->xpodglad, this);
    // Stays hidden until AutoRunTimer shows it, shortly after the window itself appears.
    ui->xpodglad->hide();
    connect(ui->xpodglad, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!ok)
            qCWarning(lcConversation) << "the conversation page did not load";
        // Set after a failed load as well, otherwise the queued fragments would wait for good.
        fPageLoaded = true;
        FlushFragments();
    });

    const QPalette palette = ui->podbiorca->palette();
    fPage = ConversationPageLines(ColorValue(palette.color(QPalette::Base)),
                                  ColorValue(palette.color(QPalette::Text)));
    const QString html = fPage.join(QStringLiteral("\r\n"));
    // Only a copy for whoever wants to look at it; never read back.
    QFile copy(_PATHDB + QStringLiteral("message.html"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(html.toUtf8()) < 0)
        qCDebug(lcConversation) << "no copy of the page:" << copy.errorString();
    // The load is asynchronous; messages added before loadFinished wait in fFragments.
    ui->xpodglad->setHtml(html, QUrl(QStringLiteral("about:blank")));
}

void TfWiadomosc::SetRecipient(const QString &text, bool editable) {
    ui->podbiorca->setText(text);
    ui->podbiorca->setEnabled(editable);
}

void TfWiadomosc::ContinueThread(const QString &idNad, const QString &name) {
    ui->lodbiorca->setText(QStringLiteral("&Nadawca wiadomości:"));
    ui->podbiorca->setText(cLTGT(name));
    ID_NAD = idNad;
    setWindowTitle(ui->podbiorca->text());
    ui->podbiorca->setEnabled(false);
    ui->ptemat->setEnabled(false);
}

void TfWiadomosc::SetSubject(const QString &text, bool editable) {
    ui->ptemat->setText(text);
    ui->ptemat->setEnabled(editable);
}

QString TfWiadomosc::Recipient() const {
    return ui->podbiorca->text();
}

QString TfWiadomosc::Subject() const {
    return ui->ptemat->text();
}

QWebEngineView *TfWiadomosc::View() const {
    return ui->xpodglad;
}

void TfWiadomosc::AddMessageToWindow(int P, const QString &Tresc, const QString &DT, const QString &Autor) {
    Q_UNUSED(Autor);
    bool isNumber = false;
    // Text that is not a number is treated like "0": the message gets the current time.
    const qint64 seconds = DT.trimmed().toLongLong(&isNumber);
    const QDateTime when =
        isNumber && seconds > 0 ? UnixToDateTime(qint32(seconds)) : QDateTime::currentDateTime();
    const QString date = fHost.DostosujDate(QamDateTimeToStr(when));
    fFragments.append(MessageFragment(P, date, MessageTextHtml(Tresc)));
    FlushFragments();
}

void TfWiadomosc::FlushFragments() {
    if (!fPageLoaded)
        return;
    QString script;
    // fShown moves on while the script is built, so a fragment is inserted once: with 5 fragments
    // and fShown at 3, numbers 3 and 4 are added and fShown ends at 5.
    for (; fShown < fFragments.size(); ++fShown) {
        // Packing the fragment into a one-element JSON array leaves quoting and escaping to the
        // JSON writer, so quotes or line breaks in a message cannot end the script's string; [0]
        // takes the text out again.
        const QByteArray literal =
            QJsonDocument(QJsonArray{fFragments.at(fShown)}).toJson(QJsonDocument::Compact);
        script += QStringLiteral("document.body.insertAdjacentHTML('beforeend', %1[0]);")
                      .arg(QString::fromUtf8(literal));
    }
    // The page's own scripts are off; this runs in the program's separate world.
    script += QStringLiteral("window.scrollTo(0, document.body.scrollHeight);");
    ui->xpodglad->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void TfWiadomosc::btnOKClick(bool fromButton) {
    const QString text = ui->ptresc->toPlainText();
    // Blank text is not sent, but other text goes out untrimmed, with its own spaces and line
    // breaks.
    if (text.trimmed().isEmpty())
        return;
    // Locked while the send runs; the paths that keep the window open unlock it at the end.
    ui->ptresc->setEnabled(false);
    QString value;
    const int code = fHost.SendMessage(this, ui->podbiorca->text(), text, value, FIRST_MSG, IDP,
                                       ui->ptemat->text(), IDP_REL, IDZ_REL);
    // Codes 10 and 11 count as sent. With any other code the text stays in the box, ready to be
    // sent again.
    if (code == 10 || code == 11) {
        const TSendAnswer answer = SplitSendAnswer(value);
        fHost.PlaySound(10);
        // Only a new thread takes its id from the answer; a thread that already has one keeps it.
        if (FIRST_MSG == QLatin1String("0"))
            FIRST_MSG = answer.ThreadId;
        ID_NAD = answer.UserId;
        ui->podbiorca->setEnabled(false);
        ui->ptemat->setEnabled(false);
        setWindowTitle(ui->podbiorca->text());
        // The own message is shown from the local text and clock, without waiting for it to come
        // back from the server.
        AddMessageToWindow(0, text, QString::number(fHost.UnixNow()),
                           fHost.UserName() + QStringLiteral(" &lt;") + fHost.UserEmail() +
                               QStringLiteral("&gt;"));
        ui->ptresc->clear();
        if (fromButton && fHost.Prompt().Ask(
                              QStringLiteral("Zamknięcie okna"),
                              QStringLiteral("Czy zamknąć okno rozmowy?\r\nJeśli zamkniesz okno rozmowy i "
                                             "rozpoczniej rozmowę na nowo stworzony zostanie nowy temat.")) ==
                              TUserPrompt::Yes) {
            close();
            return;
        }
        // Reached after a "No" or after a send by Enter, which asks nothing; code 11 closes the
        // window in both cases.
        if (code == 11) {
            close();
            return;
        }
    }
    ui->ptresc->setEnabled(true);
    ui->ptresc->setFocus();
}

void TfWiadomosc::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fHost.RegisterShowWindow(this);
    fHost.ConversationsChanged();
    // The timer is bound to this window, so the call is dropped if the window is destroyed within
    // the 20 ms.
    QTimer::singleShot(20, this, &TfWiadomosc::AutoRunTimer);
}

void TfWiadomosc::AutoRunTimer() {
    ui->xpodglad->show();
    ui->ptresc->setFocus();
    FlushFragments();
}

void TfWiadomosc::closeEvent(QCloseEvent *event) {
    // The close is the window's own: QDialog's would only hide a modeless dialog.
    fClosing = true;
    event->accept();
    // Comes after fClosing is set, so that a host looking through its windows can already leave
    // this one out.
    fHost.ConversationsChanged();
}

bool TfWiadomosc::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Being installed on the application, the filter also sees keys typed in other windows,
    // including other conversations.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // A direct child of the box, such as its viewport, counts as the box. Enter with Shift or Ctrl
    // held fails the modifier test and goes on to DefaultFormKeyDown.
    if (enter && key->modifiers() == Qt::NoModifier &&
        (widget == ui->ptresc || widget->parentWidget() == ui->ptresc)) {
        // A plain Enter in the message box sends at once, without the closing question.
        btnOKClick(false);
        return true;
    }
    return DefaultFormKeyDown(this, key);
}
