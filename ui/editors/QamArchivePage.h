// The conversation archive page of the project and task editors: the item list of the threads about
// a project or a task (their first messages, as long as this user has not deleted them), newest
// first; its popup menu; the delete question with "delmessagesfrom"; and the conversation opened
// from an entry. An editor creates it on its page, tells it whose threads to show, and refreshes it
// with the rest of its lists.
#pragma once

#include "ui/lists/QamEntryBuilder.h"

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

class TQamArchivePage : public QObject {
    Q_OBJECT

public:
    // Builds the list below whatever page holds. ownerName ends the delete question ("projektu",
    // "zadania"). With refresh the menu ends with "Odśwież listę", which calls it.
    TQamArchivePage(TQamEditor &editor, QWidget *page, const QString &ownerName,
                    std::function<void()> refresh = nullptr);
    ~TQamArchivePage() override;

    // The threads of a project, also those that name it as the related project.
    void ShowProject(const QString &projectId);
    // The threads about a task.
    void ShowTask(const QString &taskId);
    // Reads the list again from the local database.
    void Refresh();

    // The conversation of the thread whose first message is aid, modal, with its history.
    void PokazOknoWiadomosci(const QString &aid);
    // The menu's handlers: the highlighted entry becomes the editor's popupOnItem (kind "archiwum");
    // open its thread; delete it after a Yes ("delmessagesfrom", then the list again).
    void popupArchiwumPopup();
    void mnOtworzOknoRozmowyClick();
    void mnUsunTematRozmowyClick();
    // A thread: subject, date, the other party.
    void AddArchiwum(TQamListItem *item, TQamTable *table);

    TQamListItems &List() const { return *fList; }
    QMenu *PopupMenu() const { return fMenu; }

private:
    // The editor's popupOnItem when it is an entry of this list.
    TQamListItem *MenuItem() const;

    TQamEditor &fEditor;
    QString fOwnerName;
    std::unique_ptr<TQamListItems> fList;
    QMenu *fMenu;                   // child of the page
    QAction *fDelete, *fOpen;       // entries of fMenu that act on an entry
    TQamEntryBuilder fBuild;
};
