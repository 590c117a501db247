#include "ui/editors/mZalacznik.h"

#include "ui_mZalacznik.h"

TfZalacznik::TfZalacznik(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_zalaczniki"), QStringLiteral("addattachment"), parent),
      ui(std::make_unique<Ui::TfZalacznik>()) {
    ui->setupUi(this);
    FormCreate();
}
TfZalacznik::~TfZalacznik() = default;
void TfZalacznik::SetOwner(const QString &projectId, const QString &noteId) {
    ID_PROJEKT = projectId;
    ID_NOTATKI = noteId;
}
void TfZalacznik::btnSzukajClick() {}
void TfZalacznik::btnSkanujClick() {}
void TfZalacznik::btnZapiszJakoClick() {}
void TfZalacznik::btnOKClick(QObject *Sender) { TQamEditor::btnOKClick(Sender); }
void TfZalacznik::SetSendFile(const QString &path) { SendFile = path; }
QString TfZalacznik::RecordName() const { return ui->pnazwa->text().trimmed(); }
bool TfZalacznik::LoadRecord(const QStringList &) { return true; }
QStringList TfZalacznik::SaveParams() { return TQamEditor::SaveParams(); }
void TfZalacznik::RefreshAfterSave() {}
QWidget *TfZalacznik::FocusControl() const { return ui->pnazwa; }
bool TfZalacznik::CheckSendFile() { return true; }
bool TfZalacznik::UploadToFtp() { return true; }
