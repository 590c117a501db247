// The participant editor (TfUczestnik): one participant of a project with contact data, type, job
// title and permissions, optionally linked to a contact of the address book, and the invitation to
// the project's web page. Modal, opened only from the project editor.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

namespace Ui {
class TfUczestnik;
}

class TfUczestnik : public TQamEditor {
    Q_OBJECT

public:
    explicit TfUczestnik(TEditorHost &host, QWidget *parent = nullptr);
    ~TfUczestnik() override;

    Ui::TfUczestnik *Form() const { return ui.get(); }

    void btnSzukajClick();
    void btnWyslijZaproszenieClick();
    void ppdostepwwwClick();

    QString IDZO = QStringLiteral("0"); // the linked contact; "0" or "": none

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja uczestnika"); }
    QStringList SaveParams() override;
    void Saved(const QString &resultValue) override { ID = resultValue; }
    void RefreshAfterSave() override;
    QWidget *FocusControl() const override;

private:
    QStringList FormParams() const;

    std::unique_ptr<Ui::TfUczestnik> ui;
};
