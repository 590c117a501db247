// The task editor (TfZadanie): one task of a project, its contractor ("Zleceniobiorca", a contact
// or a user of the system), the tasks of the contractor's linked project ("Zadania zleceniobiorcy",
// shown only for a commissioned task) and the conversation threads about the task. Modal; opened
// from the main window's tasks tab and from the project editor.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

class TProjectEntries;
class TQamArchivePage;
class TQamListItem;
class TQamListItems;

namespace Ui {
class TfZadanie;
}

class TfZadanie : public TQamEditor {
    Q_OBJECT

public:
    explicit TfZadanie(TEditorHost &host, QWidget *parent = nullptr);
    ~TfZadanie() override;

    Ui::TfZadanie *Form() const { return ui.get(); }

    // Sets both lists' queries from the current ids and refreshes them.
    void OdswiezTabelki();
    void btnSzukajClick();
    void btnWyslijWiadomoscClick();
    void btnZaproszenieClick();
    // The author of an entry of the contractor's tasks clicked: a message to him.
    void ZleceniobiorcaClick(TQamListItem *item);
    void PokazOknoWiadomosci(const QString &aid);
    void pdata_endChange();
    void pstatusChange();

    QString IDZO = QStringLiteral("0"); // the contact linked as contractor; "0" or "": none
    qint64 IDPREL = 0;                  // the contractor's project linked to this task
    std::unique_ptr<TQamListItems> ListaZadan;
    TQamArchivePage *ListaArchiwum; // the archive page, a child of the window

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja zadania"); }
    // Before the save of a new task: offers a typed contractor to the contacts.
    bool CheckFields() override;
    QStringList SaveParams() override;
    void Saved(const QString &resultValue) override { ID = resultValue; }
    void RefreshAfterSave() override;
    QWidget *FocusControl() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool IsNew() const { return ID.isEmpty() || ID == QLatin1String("0"); }
    TQamListItems *PageList() const;
    // Back to the progress the task was loaded with (a commissioned task's bar is its contractor's).
    void RestoreLoadedProgress();

    std::unique_ptr<Ui::TfZadanie> ui;
    std::unique_ptr<TProjectEntries> fEntries;
    int fLoadedProgress = 0; // the bar's tag: the progress the task was loaded with
};
