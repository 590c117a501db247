// The note editor (TfNotatka): a subject and a free text, with any number of attached files on
// its second page. Adding an attachment to a note not yet saved saves the note first, without
// closing the window.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

namespace Ui {
class TfNotatka;
}

class TQamAttachmentList;

class TfNotatka : public TQamEditor {
    Q_OBJECT

public:
    explicit TfNotatka(TEditorHost &host, QWidget *parent = nullptr);
    ~TfNotatka() override;

    Ui::TfNotatka *Form() const { return ui.get(); }

    // Shows the current note's attachments again (the attachment editor calls it after a save).
    void OdswiezTabelki();
    // The attachment editor for aid ("0" adds one to this note), modal.
    void DodajEdytujZalacznik(const QString &aid);
    TQamAttachmentList &ListaZalacznikow() const { return *fZalaczniki; }

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja notatki"); }
    void Saved(const QString &resultValue) override;
    QWidget *FocusControl() const override;
    // Keys and wheel: Escape never closes this window; on the attachments page Escape hides the
    // list's search bar, a letter or digit opens it, and a wheel step over the list scrolls one line.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfNotatka> ui;
    TQamAttachmentList *fZalaczniki; // the attachments page, a child of the window
};
