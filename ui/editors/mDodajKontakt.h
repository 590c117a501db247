// The contact editor (TfDodajKontakt): one contact of the address book, with its owner among the
// account's users ("Opiekun kontaktu") and the private flag. Another user's private contact is not
// opened.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

namespace Ui {
class TfDodajKontakt;
}

class TfDodajKontakt : public TQamEditor {
    Q_OBJECT

public:
    explicit TfDodajKontakt(TEditorHost &host, QWidget *parent = nullptr);
    ~TfDodajKontakt() override;

    Ui::TfDodajKontakt *Form() const { return ui.get(); }

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja kontaktu"); }
    bool CheckFields() override;
    QStringList SaveParams() override;
    QWidget *FocusControl() const override;

private:
    void FillOwners();

    std::unique_ptr<Ui::TfDodajKontakt> ui;
};
