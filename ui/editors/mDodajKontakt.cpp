/*
 * Edits one contact. The owner list is filled from zv_users while the window is built, and the
 * bank, e-mail and identity number fields get their checks there too. After that the base editor's
 * hooks do the work: LoadRecord settles the owner from the stored row and can refuse it,
 * CheckFields asks for at least one name, and SaveParams turns two pages and the chosen owner into
 * "name=value" texts.
 */
#include "ui/editors/mDodajKontakt.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include "ui_mDodajKontakt.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcKontakt, "zorvek.editors.contact", QtWarningMsg)

} // namespace

TfDodajKontakt::TfDodajKontakt(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_kontakty"), QStringLiteral("addcontact"), parent),
      ui(std::make_unique<Ui::TfDodajKontakt>()) {
    ui->setupUi(this);
    ui->pkraj->setText(QStringLiteral("Polska"));
    FillOwners();
    ConnectFieldCheck(ui->pbank, QStringLiteral("#IBAN#"));
    ConnectFieldCheck(ui->pemail, QStringLiteral("#EMAIL#"));
    ConnectFieldCheck(ui->pnip, QStringLiteral("#NIP#"));
    ConnectFieldCheck(ui->ppesel, QStringLiteral("#PESEL#"));
    ConnectFieldCheck(ui->pregon, QStringLiteral("#REGON#"));
    FormCreate();
}

TfDodajKontakt::~TfDodajKontakt() = default;

// Offers the rows of zv_users as owners, shown as company, surname and name; the trim drops the
// leading space an empty company would leave. A read error is only logged, so the editor still
// opens with the entries added before it, and the private box is disabled when there are none.
void TfDodajKontakt::FillOwners() {
    if (TQamDatabase *db = Host().SessionDatabase()) {
        try {
            const auto users = db->GetTable(QStringLiteral(
                "SELECT id, pcompany, pname, psurname FROM zv_users ORDER BY pcompany, psurname, pname"));
            for (; !users->GetEOF(); users->Next())
                ui->cbOpiekun->AddItem(users->GetFieldByName(QStringLiteral("id")),
                                       (users->GetFieldByName(QStringLiteral("pcompany")) + QLatin1Char(' ') +
                                        users->GetFieldByName(QStringLiteral("psurname")) + QLatin1Char(' ') +
                                        users->GetFieldByName(QStringLiteral("pname")))
                                           .trimmed());
        } catch (const EQamError &error) {
            qCWarning(lcKontakt) << "owners not read:" << error.Message();
        }
    }
    // Adding to an empty combo box makes its first entry current, so the choice is cleared before
    // the user is picked as the default owner.
    ui->cbOpiekun->setCurrentIndex(-1);
    ui->cbOpiekun->SelectId(Host().UserID());
    ui->pprywatny->setEnabled(ui->cbOpiekun->count() > 0);
}

bool TfDodajKontakt::LoadRecord(const QStringList &names) {
    // A row without idu counts as the user's own. The private box is read from the form, so the
    // fields must already be filled when this runs. Owner 5 with user 3 is refused when the box is
    // ticked and opened when it is not.
    const QString owner = GetValueFromFile(names, QStringLiteral("idu"), Host().UserID());
    if (owner != Host().UserID() && ui->pprywatny->isChecked()) {
        // Another user's private contact: the list learns it is gone, the window goes.
        qCInfo(lcKontakt) << "private contact of user" << owner << "not opened";
        Host().OdswiezTabele(Table());
        close();
        return false;
    }
    ui->cbOpiekun->setCurrentIndex(-1);
    ui->cbOpiekun->SelectId(owner);
    return true;
}

QString TfDodajKontakt::RecordName() const {
    const QString firm = ui->pfirma->text().trimmed();
    return firm.isEmpty() ? (ui->pimie->text() + QLatin1Char(' ') + ui->pnazwisko->text()).trimmed() : firm;
}

bool TfDodajKontakt::CheckFields() {
    if (!ui->pfirma->text().trimmed().isEmpty() || !ui->pimie->text().trimmed().isEmpty() ||
        !ui->pnazwisko->text().trimmed().isEmpty())
        return true;
    Host().MyShowMessage(QStringLiteral("Przynajmniej jedno z pól: <b>Nazwa firmy</b>, <b>imię</b> lub "
                                        "<b>nazwisko</b> - musi być wypełnione."),
                         QStringLiteral("Wymagane pola!"));
    TryFocus(ui->pfirma);
    return false;
}

QStringList TfDodajKontakt::SaveParams() {
    QStringList params;
    GetFieldsFromForm(params, this, ui->pgDanePodstawowe);
    GetFieldsFromForm(params, this, ui->pgDodatkowe);
    params.append(QStringLiteral("rowid=") + ID);
    // With no owner selected, idu is left out of the request instead of being sent empty.
    const QString owner = ui->cbOpiekun->SelectedId();
    if (!owner.isEmpty())
        params.append(QStringLiteral("idu=") + owner);
    return params;
}

QWidget *TfDodajKontakt::FocusControl() const {
    return ui->pfirma;
}
