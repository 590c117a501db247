// The attachments page of the project and note editors: the item list of a project's or a note's
// rows of zv_zalaczniki with a "Pobierz" button on each entry, the popup menu (add, edit, delete,
// refresh) and the attachment editor opened from them. An editor creates it on its page, tells it
// whose attachments to show, and refreshes it with the rest of its lists.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TQamEditor;
class TQamListItem;
class TQamListItems;
class TQamTable;

class TQamAttachmentList : public QObject {
    Q_OBJECT

public:
    // Builds the list below whatever page holds; the editor owns this object and gives the host,
    // the session database and the parent of the attachment editor.
    TQamAttachmentList(TQamEditor &editor, QWidget *page);
    ~TQamAttachmentList() override;

    // A note's attachments (id_notatki), new ones added to that note.
    void ShowNote(const QString &noteId);
    // A project's attachments with those of its principal's project (IDPRELPR) and of its
    // commissioned tasks' projects (IDFROMPROJ, a comma list, may be empty); new ones go to projectId.
    void ShowProject(const QString &projectId, const QString &IDPRELPR, const QString &IDFROMPROJ);
    // Reads the list again from the local database.
    void Refresh();

    // DodajEdytujZalacznik: the attachment editor for aid ("0" adds one), modal; the list is
    // refreshed after a save. A new attachment first asks BeforeAdd (when set): the owner editor
    // saves a new record there and calls ShowNote/ShowProject with its id; false stops.
    void DodajEdytujZalacznik(const QString &aid);
    std::function<bool()> BeforeAdd;
    // "Usuń załącznik" on an entry: question, its FTP file, "delattachment", refresh.
    void UsunZalacznik(TQamListItem *item);
    // "Odśwież listę": the server's table, then the list.
    void OdswiezListe();

    TQamListItems &List() const { return *fList; }
    // The menu of the list and its entries (the owner may add it to a menu of its own).
    QMenu *PopupMenu() const { return fMenu; }

private:
    void AddZalacznik(TQamListItem *item, TQamTable *table);
    void MenuAboutToShow();

    TQamEditor &fEditor;
    std::unique_ptr<TQamListItems> fList;
    QMenu *fMenu;                                  // child of the page
    QAction *fAdd, *fEdit, *fDelete, *fRefresh;    // entries of fMenu
    QString fProjectId = QStringLiteral("0");      // owner of new attachments
    QString fNoteId = QStringLiteral("0");
    TQamListItem *fMenuItem = nullptr;             // the entry under the open menu
};
