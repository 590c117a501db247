/*
 * Edits one reminder: the window opens with the current time and the state box ticked, SetDay can
 * move it to a chosen day, and SaveParams sends the page's fields with the row's id.
 */
#include "ui/editors/mKalendarz.h"

#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"

#include "ui_mKalendarz.h"

#include <QDateTime>

TfKalendarz::TfKalendarz(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_kalendarz"), QStringLiteral("addevent"), parent),
      ui(std::make_unique<Ui::TfKalendarz>()) {
    ui->setupUi(this);
    ui->pdata->SetDateTime(QDateTime::currentDateTime());
    ui->pstan->setChecked(true);
    FormCreate();
}

TfKalendarz::~TfKalendarz() = default;

void TfKalendarz::SetDay(const QDate &day) {
    // The time of day is read at the call; only the date comes from the caller.
    ui->pdata->SetDateTime(QDateTime(day, QTime::currentTime()));
}

QString TfKalendarz::RecordName() const {
    return ui->pnazwa->text().trimmed();
}

QStringList TfKalendarz::SaveParams() {
    QStringList params;
    GetFieldsFromForm(params, this, ui->pgDanePodstawowe);
    params.append(QStringLiteral("rowid=") + ID);
    return params;
}

QWidget *TfKalendarz::FocusControl() const {
    return ui->pnazwa;
}
