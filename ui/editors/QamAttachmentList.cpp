#include "ui/editors/QamAttachmentList.h"

#include "ui/editors/QamEditor.h"
#include "ui/lists/QamListItems.h"

#include <QMenu>

TQamAttachmentList::TQamAttachmentList(TQamEditor &editor, QWidget *page)
    : QObject(&editor), fEditor(editor), fList(std::make_unique<TQamListItems>(page, nullptr, this)),
      fMenu(new QMenu(page)), fAdd(fMenu->addAction(QStringLiteral("Dodaj załącznik"))),
      fEdit(fMenu->addAction(QStringLiteral("Edytuj załącznik"))),
      fDelete(fMenu->addAction(QStringLiteral("Usuń załącznik"))), fRefresh(nullptr) {}
TQamAttachmentList::~TQamAttachmentList() = default;
void TQamAttachmentList::ShowNote(const QString &noteId) { fNoteId = noteId; }
void TQamAttachmentList::ShowProject(const QString &projectId, const QString &, const QString &) {
    fProjectId = projectId;
}
void TQamAttachmentList::Refresh() {}
void TQamAttachmentList::DodajEdytujZalacznik(const QString &) {}
void TQamAttachmentList::UsunZalacznik(TQamListItem *) {}
void TQamAttachmentList::OdswiezListe() {}
void TQamAttachmentList::AddZalacznik(TQamListItem *, TQamTable *) {}
void TQamAttachmentList::MenuAboutToShow() {}
