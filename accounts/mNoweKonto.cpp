/*
 * Collects the data of a new account, checks them and sends "createaccount". The checks stop at
 * the first failure, so the user gets one message at a time and nothing is sent until all have
 * passed. After code 10 the reply is shown, the address and password go to the main window, and
 * the dialog closes if a button started the save. On any failure the window stays open with its
 * input.
 */
#include "accounts/mNoweKonto.h"

#include "accounts/AccountHost.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/QamFormKeys.h"
#include "util/QamError.h"
#include "util/QamUserPrompt.h"

#include "ui_mNoweKonto.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcNoweKonto, "zorvek.accounts.new", QtWarningMsg)

const QString FormInvalid = QStringLiteral("Formularz wypełniony niepoprawnie!");
const QString FormProblems = QStringLiteral("Problemy z formularzem");

} // namespace

TfNoweKonto::TfNoweKonto(TAccountHost &host, QWidget *parent)
    : QDialog(parent), fHost(host), ui(std::make_unique<Ui::TfNoweKonto>()) {
    ui->setupUi(this);
    ui->PC->setCurrentIndex(0);
    // Both address boxes get the same check, as the second must repeat the first.
    ConnectFieldCheck(ui->pemail, QStringLiteral("#EMAIL#"));
    ConnectFieldCheck(ui->pemail2, QStringLiteral("#EMAIL#"));
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(ui->btnOK); });
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &TfNoweKonto::btnAnulujClick);
    connect(ui->btnPokaz, &QPushButton::clicked, this, &TfNoweKonto::btnPokazClick);
    // An application-wide filter sees the keys of other windows as well; eventFilter lets those
    // through.
    qApp->installEventFilter(this); // key preview
    fHost.Editors().RegisterCreateWindow(this);
}

// Defined here, where Ui::TfNoweKonto is complete; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TfNoweKonto::~TfNoweKonto() = default;

void TfNoweKonto::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fHost.Editors().RegisterShowWindow(this);
}

bool TfNoweKonto::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this) // keys of this window only, not of its child windows
        return false;
    return DefaultFormKeyDown(this, static_cast<QKeyEvent *>(event));
}

void TfNoweKonto::btnPokazClick() {
    // The order is address, width, height, sizeable, modal: 1100 by 500, with both switches on.
    fHost.PokazKomunikat({fHost.ConfigString(QStringLiteral("TermsPage")), QStringLiteral("1100"),
                          QStringLiteral("500"), QStringLiteral("true"), QStringLiteral("true")});
}

void TfNoweKonto::Problem(const QString &text, QWidget *focus) {
    fHost.Editors().MyShowMessage(text, FormProblems);
    focus->setFocus();
}

void TfNoweKonto::btnOKClick(QObject *Sender) {
    TEditorHost &editors = fHost.Editors();
    const QString service = fHost.ConfigString(QStringLiteral("ServiceName"));
    // The terms come first: without consent no field is looked at.
    if (!ui->cbRegulamin->isChecked()) {
        // The name is put into HTML text and is escaped so that its characters are not taken for
        // tags.
        editors.MyShowMessage(QStringLiteral("Aby założyć nowe konto w <b>") + service.toHtmlEscaped() +
                                  QStringLiteral("</b> należy zapoznać się i zaakceptować regulamin!"),
                              QStringLiteral("Akceptacja regulaminu"));
        return;
    }
    // The || chain ends at the first box that fails, so later boxes raise no message of their own.
    if (!AutoFieldControl(editors, ui->pname, FormInvalid,
                          QStringLiteral("<b>Imię</b> nie może być puste! Wprowadź swoje imię.")) ||
        !AutoFieldControl(editors, ui->psurname, FormInvalid,
                          QStringLiteral("<b>Nazwisko</b> nie może być puste! Wprowadź swoje nazwisko.")) ||
        !AutoFieldControl(editors, ui->pemail, FormInvalid,
                          QStringLiteral("<b>Adres e-mail</b> nie może być pusty! Wprowadź swój adres e-mail.")))
        return;
    // Compared exactly, so a difference in case or a stray space counts as two addresses. The
    // focus goes to the first box, while the password check below sends it to the repeated one.
    if (ui->pemail->text() != ui->pemail2->text())
        return Problem(QStringLiteral("Podano dwa różne <b>adresy e-mail</b>! Podaj adres e-mail ponownie."),
                       ui->pemail);
    if (!AutoFieldControl(editors, ui->ppass, FormInvalid,
                          QStringLiteral("<b>Hasło</b> nie może być puste! Określ swoje hasło.")))
        return;
    if (ui->ppass->text() != ui->ppass2->text())
        return Problem(QStringLiteral("Podano dwa różne <b>hasła</b>! Upewnij się, że wpisujesz hasło poprawnie."),
                       ui->ppass2);

    QStringList params;
    // Collected only now, after every check, from the page with the basic data.
    GetFieldsFromForm(params, this, ui->pgDanePodstawowe);
    QString value;
    int code = 0;
    try {
        code = editors.SendCommand(this, QStringLiteral("createaccount"), &params, value);
    } catch (const EQamError &error) {
        editors.Prompt().ShowPlainMessage(error.Message());
        return;
    }
    // Only 10 means the account exists; with any other code the main window is told nothing.
    if (code != 10) {
        qCInfo(lcNoweKonto) << "createaccount refused with" << code;
        editors.ShowErrorCode(code, &params);
        return;
    }
    // After the call the list is read as the server's reply: lines "A" and "B" become "A<BR />B".
    // An empty reply brings the standard text about activation instead.
    const QString text = params.join(QStringLiteral("<BR />")).trimmed();
    if (!text.isEmpty())
        editors.MyShowMessage(text, QStringLiteral("Zakładanie konta w ") + service);
    else
        editors.MyShowMessage(QStringLiteral("Konto zostało założone poprawnie! \r\nNa Twój adres e-mail wysłany "
                                             "został link aktywacyjny. \r\nSprawdź pocztę i dokonaj aktywacji w "
                                             "ciągu 7 dni."),
                              QStringLiteral("Konto założone"));
    // Called with or without a button, and before accept, while the boxes still hold what was
    // sent.
    fHost.AccountCreated(ui->pemail->text(), ui->ppass->text());
    // Unlike in the account window, Tag stays unchanged when there is no button.
    if (Sender) {
        Tag = 10;
        accept();
    }
}

void TfNoweKonto::btnAnulujClick() {
    Tag = 0;
    reject();
}
