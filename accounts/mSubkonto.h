// The sub-account window (TfSubkonto): one account of the owner's corporation, its name and
// address. Saving sends "addcorp"; the server invites the address (an existing sub-account keeps
// its address) and may answer a text instead of the new id, which is then shown.
#pragma once

#include "ui/editors/QamEditor.h"

#include <QPointer>

#include <memory>

namespace Ui {
class TfSubkonto;
}
class TfKonto;

class TfSubkonto : public TQamEditor {
    Q_OBJECT

public:
    explicit TfSubkonto(TEditorHost &host, QWidget *parent = nullptr);
    ~TfSubkonto() override;

    Ui::TfSubkonto *Form() const { return ui.get(); }
    QPointer<TfKonto> fParentList; // the account window whose list shows this sub-account

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja konta"); }
    bool CheckFields() override;
    void Saved(const QString &resultValue) override;
    void RefreshAfterSave() override;
    QWidget *FocusControl() const override;

private:
    std::unique_ptr<Ui::TfSubkonto> ui;
};
