/*
 * Supplies the sub-account's own parts to the shared editor TQamEditor: its table, its command,
 * the field checks and what follows a save. The account window sets fParentList and calls Load
 * before showing the dialog; after a save that pointer leads back to the list to be refreshed.
 */
#include "accounts/mSubkonto.h"

#include "accounts/mKonto.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"

#include "ui_mSubkonto.h"

TfSubkonto::TfSubkonto(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_subkonta"), QStringLiteral("addcorp"), parent),
      ui(std::make_unique<Ui::TfSubkonto>()) {
    ui->setupUi(this);
    ConnectFieldCheck(ui->pemail, QStringLiteral("#EMAIL#"));
    // Comes after setupUi, when the form's widgets exist.
    FormCreate();
}

TfSubkonto::~TfSubkonto() = default;

bool TfSubkonto::LoadRecord(const QStringList &names) {
    Q_UNUSED(names);
    ui->pemail->setEnabled(false); // an existing sub-account keeps its address
    return true;
}

QString TfSubkonto::RecordName() const {
    return ui->pnazwa->text().trimmed();
}

bool TfSubkonto::CheckFields() {
    const QString title = QStringLiteral("Formularz wypełniony niepoprawnie!");
    // && stops at the first empty box, so a missing name is reported before a missing address.
    return AutoFieldControl(Host(), ui->pnazwa, title,
                            QStringLiteral("<b>Nazwa</b> nie może być pusta! Wprowadź nazwę tworzonego subkonta.")) &&
           AutoFieldControl(Host(), ui->pemail, title,
                            QStringLiteral("<b>E-mail</b> nie może być pusty! Wprowadź adres e-mail tworzonego "
                                           "subkonta."));
}

void TfSubkonto::Saved(const QString &resultValue) {
    bool number = false;
    // "57" becomes the new ID; "0", a negative number or any text leaves ID as it was and is shown
    // to the user.
    const qint64 id = resultValue.trimmed().toLongLong(&number);
    if (number && id > 0)
        ID = QString::number(id);
    else
        Host().MyShowMessage(resultValue, QString());
}

void TfSubkonto::RefreshAfterSave() {
    // The QPointer is null if the account window is gone or was not set, and the refresh is then
    // skipped.
    if (fParentList)
        fParentList->OdswiezTabelki();
}

QWidget *TfSubkonto::FocusControl() const {
    return ui->pnazwa;
}
