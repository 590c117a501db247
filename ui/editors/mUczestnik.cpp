/*
 * Edits one project participant, who may be linked to a contact. IDZO holds the contact's id, with
 * "" and "0" both meaning none; loading reads it, the search button sets or clears it, and saving
 * sends it as pid. The form's values go out through one shared collector for both saving and
 * inviting, and a save refreshes the lists of the parent project window.
 */
#include "ui/editors/mUczestnik.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mProjekt.h"
#include "ui/editors/mProjektEntries.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include "ui_mUczestnik.h"

TfUczestnik::TfUczestnik(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_uczestnicy"), QStringLiteral("addmember"), parent),
      ui(std::make_unique<Ui::TfUczestnik>()) {
    ui->setupUi(this);
    static const char *types[] = {"Zwykły uczestnik", "Koordynator projektu", "Zleceniodawca projektu",
                                  "Podwykonawca"};
    // The index is the stored ptyp code. Codes 1 to 3 must keep the meaning RoleText gives them in
    // the participants list, and a new type needs the loop's bound raised too.
    for (int code = 0; code < 4; ++code)
        ui->ptyp->AddItem(QString::number(code), QString::fromUtf8(types[code]));
    ui->ptyp->setCurrentIndex(0);
    ui->pstanowisko->setCurrentIndex(-1);
    // Set by hand because toggled fires only on a change, not for the initial state.
    ui->btnWyslijZaproszenie->setEnabled(ui->ppdostepwww->isChecked());
    connect(ui->btnSzukaj, &QPushButton::clicked, this, &TfUczestnik::btnSzukajClick);
    connect(ui->btnWyslijZaproszenie, &QPushButton::clicked, this, &TfUczestnik::btnWyslijZaproszenieClick);
    connect(ui->ppdostepwww, &QCheckBox::toggled, this, &TfUczestnik::ppdostepwwwClick);
    FormCreate();
}

TfUczestnik::~TfUczestnik() = default;

bool TfUczestnik::LoadRecord(const QStringList &names) {
    IDZO = GetValueFromFile(names, QStringLiteral("pid"), QStringLiteral("0"));
    if (!IDZO.isEmpty() && IDZO != QLatin1String("0"))
        ui->btnSzukaj->setText(QStringLiteral("Usuń powiązanie"));
    // Called directly, since loading a value equal to the box's current state emits no toggled
    // signal.
    ppdostepwwwClick();
    return true;
}

QString TfUczestnik::RecordName() const {
    return ui->pnazwa->text().trimmed();
}

QWidget *TfUczestnik::FocusControl() const {
    return ui->pnazwa;
}

// Leaves out pid, which SaveParams alone adds, so an invitation is sent without the contact link.
QStringList TfUczestnik::FormParams() const {
    QStringList params;
    GetFieldsFromForm(params, const_cast<TfUczestnik *>(this));
    params << QStringLiteral("projectid=") + ID_PROJEKT << QStringLiteral("rowid=") + ID;
    return params;
}

QStringList TfUczestnik::SaveParams() {
    return FormParams() << QStringLiteral("pid=") + IDZO;
}

void TfUczestnik::RefreshAfterSave() {
    // The cast gives null when there is no parent project or it is of another class, and the
    // refresh is then skipped.
    if (auto *project = qobject_cast<TfProjekt *>(fParentProject.data()))
        project->OdswiezTabelki();
}

void TfUczestnik::ppdostepwwwClick() {
    ui->btnWyslijZaproszenie->setEnabled(ui->ppdostepwww->isChecked());
}

void TfUczestnik::btnWyslijZaproszenieClick() {
    // The participant is not saved first: the server takes the window's values as they are.
    QStringList params;
    // params receives the server's reply lines; they are shown only when something besides white
    // space is left.
    if (!Send(QStringLiteral("sendinvitation"), FormParams(), nullptr, &params))
        return;
    const QString results = params.join(QStringLiteral("\r\n")).trimmed();
    if (!results.isEmpty())
        Host().MyShowMessage(results, QString());
}

void TfUczestnik::btnSzukajClick() {
    if (!IDZO.isEmpty() && IDZO != QLatin1String("0")) {
        const TUserPrompt::TAnswer answer =
            Host().Prompt().Ask(QStringLiteral("Usuwanie powiązania"),
                                QStringLiteral("Czy wraz z powiązaniem usunąć dane o uczestniku?"), true);
        if (answer == TUserPrompt::Cancel)
            return;
        // Yes empties these seven boxes and leaves type and position alone; No removes just the
        // link. Either way IDZO ends up empty, so the next save sends "pid=" without a value.
        if (answer == TUserPrompt::Yes)
            for (QLineEdit *box :
                 {ui->pnazwa, ui->pemail, ui->pskype, ui->pgg, ui->ptelefon1, ui->ptelefon2, ui->pfax})
                box->clear();
        IDZO.clear();
        ui->btnSzukaj->setText(QStringLiteral("Szukaj"));
        return;
    }
    const QString id = Host().PickContact(this);
    TQamDatabase *db = Host().SessionDatabase();
    if (id.isEmpty() || !db)
        return;
    IDZO = id;
    ui->btnSzukaj->setText(QStringLiteral("Usuń powiązanie"));
    const auto row = db->GetTable(QStringLiteral("SELECT * FROM zv_kontakty WHERE id=") + IDZO);
    if (!row || row->GetEOF())
        return;
    // A participant has a single name box, so firm or first name and surname are merged into it.
    ui->pnazwa->setText(ContractorName(row->GetFieldByName(QStringLiteral("pfirma")),
                                       row->GetFieldByName(QStringLiteral("pimie")),
                                       row->GetFieldByName(QStringLiteral("pnazwisko"))));
    // Here boxes carry the column names unchanged, so no "p" to "x" swap is needed; columns
    // without a box on this page are ignored.
    for (int i = 0; i < row->RColCount(); ++i)
        if (auto *box = ui->pgDanePodstawowe->findChild<QLineEdit *>(row->GetColumns(i).toLower()))
            box->setText(row->GetFields(i));
}
