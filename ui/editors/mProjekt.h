// The project editor (TfProjekt): one project with its principal ("Zleceniodawca"), tasks,
// participants, conversation threads, attachments and remarks. The only modeless editor: one window
// per project id, freed when closed. A project commissioned from another user's task shows
// " (Projekt zlecony)" with the principal read-only, and lists the principal project's participants
// and attachments too.
#pragma once

#include "ui/editors/QamEditor.h"

#include <functional>
#include <memory>

class QMenu;
class QAction;
class TProjectEntries;
class TQamArchivePage;
class TQamAttachmentList;
class TQamListItem;
class TQamListItems;

namespace Ui {
class TfProjekt;
}

class TfProjekt : public TQamEditor {
    Q_OBJECT

public:
    explicit TfProjekt(TEditorHost &host, QWidget *parent = nullptr);
    ~TfProjekt() override;

    Ui::TfProjekt *Form() const { return ui.get(); }

    // Rebuilds the four lists' queries from the current ids and refreshes them.
    void OdswiezTabelki();
    // The project's bar from its tasks' progress (driven by tasks while it has any).
    void OdswiezPasekPostepu();
    // "Odśwież listę": the server's copy of table, then the lists.
    void OdswiezListe(const QString &table);

    // Child editors for record aid ("0": a new one).
    void DodajEdytujZadanie(const QString &aid);
    void DodajEdytujUczestnika(const QString &aid);
    void DodajEdytujZalacznik(const QString &aid);
    // The conversation of thread aid.
    void PokazOknoWiadomosci(const QString &aid);

    void btnDodajZadanieClick();
    void btnDodajUczestnikaClick();
    void btnDodajZalacznikClick();
    // Links a contact as the principal, or removes the link.
    void btnSzukajClick();
    void btnWyslijWiadomoscClick();
    void btnZaproszenieClick();
    // A task entry's done tick clicked by the user.
    void ZmianaStatusZadania(TQamListItem *item, bool ticked);
    // A task entry's contractor, a participant entry's "Wyślij wiadomość".
    void ZleceniobiorcaClick(TQamListItem *item);
    void WiadomoscDOUczestnika(TQamListItem *item);
    void pdata_endChange();
    void pstatusChange();
    // The popup menus' entries on the highlighted entry of the active page's list.
    void RoznePopup(QMenu *menu);
    void mnEdytuZadanieUczestnikaClick();
    void mnUsunZadanieUczestnikaClick();

    QString IDF = QStringLiteral("0"); // the contact linked as principal; "0" or "": none
    qint64 IDPREL = 0;                 // the principal's task this project was commissioned from
    qint64 IDPRELPR = 0;               // the principal's project
    QString IDFROMPROJ;                // comma list of the projects linked to this project's tasks
    std::unique_ptr<TQamListItems> ListaZadan, ListaUczestnikow;
    TQamArchivePage *ListaArchiwum;       // the archive page, a child of the window
    TQamAttachmentList *ListaZalacznikow; // the attachments page, a child of the window

protected:
    bool LoadRecord(const QStringList &names) override;
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja projektu"); }
    // Before the save of a new project: offers a typed principal to the contacts.
    bool CheckFields() override;
    // A new project sends every field; a stored one only the fields changed since it was loaded or
    // last saved, so that another user's concurrent save of other fields is not undone.
    QStringList SaveParams() override;
    void Saved(const QString &resultValue) override;
    QWidget *FocusControl() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Saves a new project (no Sender); true when it has an id afterwards.
    bool EnsureSaved();
    // The fields of the three data pages and the principal's link, as sent.
    QStringList FormParams();
    bool IsNew() const { return ID.isEmpty() || ID == QLatin1String("0"); }
    bool HasPrincipal() const { return !IDF.isEmpty() && IDF != QLatin1String("0"); }
    // The list of the active page (tasks, participants, archive, attachments), or none.
    TQamListItems *PageList() const;
    // A list's popup menu: entries with their handlers; those that act on an entry are enabled by
    // RoznePopup; an empty text is a separator.
    struct TMenuEntry {
        QString Text;
        std::function<void()> Handler;
        bool OnEntry = false;
    };
    QMenu *MakeMenu(const QList<TMenuEntry> &entries);
    void SetProgressFromPointer(int x);
    // Sends command with params; on any other code than 10 shows the error. True on 10.

    std::unique_ptr<Ui::TfProjekt> ui;
    std::unique_ptr<TProjectEntries> fEntries;
    QMenu *popupZadania, *popupUczestnicy;
    bool fPostepZadan = false; // the bar's tag: driven by the tasks, not draggable
    QStringList fStoredParams; // FormParams() as the server last had them
};
