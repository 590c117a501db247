// The entries of the project and task editors' lists (tasks, participants, a contractor's tasks) and
// the small rules those editors share: a contractor's or principal's name, the progress rounding,
// the copy of a contact into the "x" boxes. A fill handler runs once per row on a pooled panel: it
// creates the controls a fresh panel lacks, then sets the row's texts.
#pragma once

#include "ui/lists/QamEntryBuilder.h"

#include <QString>
#include <functional>
#include <optional>

class QKeyEvent;
class QMenu;
class QPushButton;
class QWidget;
class TEditorHost;
class TQamDatabase;
class TQamListItem;
class TQamListItems;
class TQamTable;

// The firm trimmed, or the first name and surname joined by a blank, trimmed.
QString ContractorName(const QString &firma, const QString &imie, const QString &nazwisko);
// A share of 100 taken to the nearest integer, an exact half to the even neighbour.
int RoundProgress(double value);
// The mean progress of tasks whose "ppostep" texts are given (a non-number counts 0); -1 when there
// are none.
int MeanProgress(const QStringList &ppostep);
// Copies contact contactId into the edit boxes on page named as its columns with the first letter
// "p" turned into "x"; false when there is no such contact.
bool CopyContactToPage(TQamDatabase &db, const QString &contactId, QWidget *page);
// The "name=value" lines of a page's "x" boxes with the first letter turned into "p": the
// parameters of "addcontact" for a typed principal or contractor.
QStringList ContactParamsFromPage(QWidget *window, QWidget *page);
// "Szukaj" / "Usuń powiązanie" of a principal or contractor page. With a linked contact (linkedId
// neither empty nor "0") asks question (Yes/No/Cancel) and unlinks, emptying the page's "x" boxes on
// Yes; otherwise picks a contact with the search window and copies it into the page.
void LinkContact(TEditorHost &host, QWidget *window, QWidget *page, QPushButton *button, QString &linkedId,
                 const QString &question);
// The keys of an editor page that holds list (none on other pages): Escape is always consumed and
// hides a visible search bar; a letter or digit opens the search bar. True when consumed.
bool ListPageKeyDown(TQamListItems *list, const QKeyEvent *key);
// A row document made of "name=value" lines as the form fill collected them.
QString RowDocument(const QStringList &names);

class TProjectEntries {
public:
    explicit TProjectEntries(TEditorHost &host) : fHost(host) {}

    // A task of the project: done tick, contractor link, bar, status of a commissioned task.
    void AddZadanie(TQamListItem *item, TQamTable *table, QMenu *popup);
    // A participant: name, role, phone and e-mail, "Wyślij wiadomość".
    void AddUczestnika(TQamListItem *item, TQamTable *table, QMenu *popup);
    // A task of the contractor's linked project (read-only tick, its author).
    void AddPodZadanie(TQamListItem *item, TQamTable *table);

    std::function<void(TQamListItem *item, bool ticked)> OnTick; // a task's "pstan" clicked
    std::function<void(TQamListItem *item)> OnContractor;        // "pzlec" clicked
    std::function<void(TQamListItem *item)> OnMessage;           // a participant's "wyslij"

private:
    // The colour of a skin section; none while skins are off.
    std::optional<QColor> SkinSection(const QString &section) const;

    TEditorHost &fHost;
    TQamEntryBuilder fBuild;
};
