/*
 * Shows the attachment rows of a project or a note and handles adding, editing, deleting and
 * downloading them. ShowNote and ShowProject set the query together with the owner ids fProjectId
 * and fNoteId, one of which is put to "0"; a new attachment takes its owner from that pair. The
 * menu keeps the entry it was opened on in fMenuItem, and Refresh clears it because the entries
 * are reused. Refresh reads only the local database, while OdswiezListe first asks the server for
 * the table.
 */
#include "ui/editors/QamAttachmentList.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditor.h"
#include "ui/editors/mZalacznik.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QDate>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>

namespace {

Q_LOGGING_CATEGORY(lcAttachmentList, "zorvek.editors.attachments", QtWarningMsg)

constexpr int EntryHeight = 55;

// An id list as numbers only: the ids come from the local database, yet they go into a statement.
QString NumberList(const QString &ids) {
    // Empty parts are dropped and a part that is not a number turns into 0: "12, 7x,,15" gives
    // "12,0,15". An empty list gives an empty string, which ShowProject tests for.
    QStringList numbers;
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers << QString::number(id.trimmed().toLongLong());
    return numbers.join(QLatin1Char(','));
}

QString Number(const QString &id) {
    return QString::number(id.trimmed().toLongLong());
}

} // namespace

TQamAttachmentList::TQamAttachmentList(TQamEditor &editor, QWidget *page)
    : QObject(&editor), fEditor(editor),
      fList(std::make_unique<TQamListItems>(page, editor.Host().SessionDatabase(), this)),
      fMenu(new QMenu(page)), fAdd(fMenu->addAction(QStringLiteral("Dodaj załącznik"))),
      fEdit(fMenu->addAction(QStringLiteral("Edytuj załącznik"))),
      fDelete(fMenu->addAction(QStringLiteral("Usuń załącznik"))) {
    fMenu->addSeparator();
    fRefresh = fMenu->addAction(QStringLiteral("Odśwież listę"));
    connect(fMenu, &QMenu::aboutToShow, this, &TQamAttachmentList::MenuAboutToShow);
    connect(fAdd, &QAction::triggered, this, [this] { DodajEdytujZalacznik(QStringLiteral("0")); });
    connect(fEdit, &QAction::triggered, this, [this] {
        // The check is needed although the action can be disabled: its state is set only when the
        // menu opens, while Refresh may clear fMenuItem later.
        if (fMenuItem)
            DodajEdytujZalacznik(fMenuItem->fID);
    });
    connect(fDelete, &QAction::triggered, this, [this] {
        if (fMenuItem)
            UsunZalacznik(fMenuItem);
    });
    connect(fRefresh, &QAction::triggered, this, &TQamAttachmentList::OdswiezListe);
    fList->SetPopupMenu(fMenu);
    fList->fOrderBy = QStringLiteral("pnazwa");
    fList->fSearchBy = QStringLiteral("pnazwa");
    fList->onAdd = [this](TQamListItem *item, TQamTable *table) { AddZalacznik(item, table); };
    fList->onDblClick2 = [this](const QString &id) { DodajEdytujZalacznik(id); };
    fList->NotFoundLabel()->setText(QStringLiteral("Brak załączników."));
}

TQamAttachmentList::~TQamAttachmentList() = default;

void TQamAttachmentList::ShowNote(const QString &noteId) {
    fNoteId = Number(noteId);
    // Reset so that an attachment added to this note is not also given a project shown earlier.
    fProjectId = QStringLiteral("0");
    fList->fQuery = QStringLiteral("SELECT * FROM zv_zalaczniki WHERE id_notatki=") + fNoteId;
    Refresh();
}

void TQamAttachmentList::ShowProject(const QString &projectId, const QString &IDPRELPR,
                                     const QString &IDFROMPROJ) {
    fProjectId = Number(projectId);
    fNoteId = QStringLiteral("0");
    // With projectId 5, IDPRELPR 8 and IDFROMPROJ "11,12" the condition reads id_projekt=5 OR
    // id_projekt=8 OR id_projekt in (11,12). The last part is left out when there are no ids,
    // since standard SQL has no empty in ().
    QString query = QStringLiteral("SELECT * FROM zv_zalaczniki WHERE id_projekt=") + fProjectId +
                    QStringLiteral(" OR id_projekt=") + Number(IDPRELPR);
    const QString related = NumberList(IDFROMPROJ);
    if (!related.isEmpty())
        query += QStringLiteral(" OR id_projekt in (") + related + QLatin1Char(')');
    fList->fQuery = query;
    Refresh();
}

void TQamAttachmentList::Refresh() {
    fMenuItem = nullptr; // the entries are refilled
    fEditor.RefreshList(*fList, "attachments");
}

void TQamAttachmentList::DodajEdytujZalacznik(const QString &aid) {
    const bool isNew = aid.isEmpty() || aid == QLatin1String("0");
    // This must run before SetOwner below: the callback may save a new record and call ShowNote or
    // ShowProject, which turns an owner id of "0" into the real one.
    if (isNew && BeforeAdd && !BeforeAdd())
        return;
    // The dialog is a child of the editor and runs its own event loop, so the editor may be
    // destroyed before exec returns. The dialog and this object then go with it; the pointer
    // becomes null, saved is false, and no member is touched afterwards.
    QPointer<TfZalacznik> frm(new TfZalacznik(fEditor.Host(), &fEditor));
    frm->SetOwner(fProjectId, fNoteId);
    frm->fParentProject = &fEditor;
    if (frm->Load(isNew ? QStringLiteral("0") : aid) && frm)
        frm->exec();
    const bool saved = frm && frm->Tag == 10;
    delete frm.data();
    if (saved)
        Refresh();
}

void TQamAttachmentList::UsunZalacznik(TQamListItem *item) {
    // The entry goes with the refresh: what is needed of it is taken first.
    const QString id = item->fID;
    const auto *name = item->FindAs<QLabel>(QStringLiteral("pnazwa"));
    TEditorHost &host = fEditor.Host();
    if (host.Prompt().Ask(QStringLiteral("Usuwanie załącznika"),
                          QStringLiteral("Na pewno chcesz usunąć załącznik \"") +
                              (name ? name->text() : QString()) + QStringLiteral("\"?")) != TUserPrompt::Yes)
        return;
    // The store is asked before the row is deleted; false ends here, so the row stays on the
    // server and in the list.
    if (!host.DeleteAttachment(id))
        return;
    if (fEditor.Send(QStringLiteral("delattachment"), {QStringLiteral("rowid=") + id}))
        Refresh();
}

void TQamAttachmentList::OdswiezListe() {
    QStringList params{QStringLiteral("table=zv_zalaczniki")};
    QString value;
    // An exception is only logged; the Refresh below still runs and shows what the local database
    // holds.
    try {
        fEditor.Host().SendCommand(&fEditor, QStringLiteral("gettable"), &params, value);
    } catch (const EQamError &error) {
        qCWarning(lcAttachmentList) << "gettable failed:" << error.Message();
    }
    Refresh();
}

void TQamAttachmentList::MenuAboutToShow() {
    fMenuItem = fList->FindItem();
    if (fMenuItem) {
        fList->LockSelect();
        fMenuItem->fTagField = QStringLiteral("zalacznik");
    }
    // Without an entry under the menu only adding and refreshing make sense, so these two are
    // switched off.
    fEdit->setEnabled(fMenuItem != nullptr);
    fDelete->setEnabled(fMenuItem != nullptr);
}

void TQamAttachmentList::AddZalacznik(TQamListItem *item, TQamTable *table) {
    TEditorHost &host = fEditor.Host();
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fMenu);
    TQamItemPanel *panel = item->Panel();
    panel->resize(panel->width(), EntryHeight);
    const int width = panel->width();

    // Controls are made once per pooled entry and refilled on every refresh.
    auto *frame = item->FindAs<QFrame>(QStringLiteral("ramka"));
    auto *name = item->FindAs<TQamElidedLabel>(QStringLiteral("pnazwa"));
    auto *size = item->FindAs<QLabel>(QStringLiteral("size"));
    auto *download = item->FindAs<QPushButton>(QStringLiteral("pobierz"));
    // The four controls are created together, so a missing frame means that the other three are
    // missing too.
    if (!frame) {
        frame = new QFrame(panel);
        frame->setGeometry(0, 0, width, EntryHeight);
        // The frame covers the whole entry and would otherwise take the mouse events meant for the
        // panel. Being created first, it also lies beneath the labels and the button.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel->Anchor(frame, TQamAnchor::Client);
        item->Add(frame, QStringLiteral("ramka"));

        QFont font12 = panel->font();
        font12.setPointSize(12);
        name = new TQamElidedLabel(panel);
        name->setFont(font12);
        // The 130 leaves room for the button: in a panel 400 wide the label spans 10 to 270, and
        // the button 280 to 390, with a margin of 10.
        name->setGeometry(10, 5, width - 10 - 130, QFontMetrics(font12).height());
        panel->Anchor(name, TQamAnchor::LeftRight);
        item->Add(name, QStringLiteral("pnazwa"));

        QFont font10 = panel->font();
        font10.setPointSize(10);
        size = new QLabel(panel);
        size->setFont(font10);
        size->setTextFormat(Qt::RichText);
        size->setGeometry(10, 5 + name->height() + 2, width - 10 - 130, QFontMetrics(font10).height() + 2);
        panel->Anchor(size, TQamAnchor::LeftRight);
        item->Add(size, QStringLiteral("size"));

        download = new QPushButton(QStringLiteral("Pobierz"), panel);
        download->setGeometry(width - 110 - 10, 10, 110, 28);
        panel->Anchor(download, TQamAnchor::Right);
        item->Add(download, QStringLiteral("pobierz"));
        // The entry is captured rather than its id, because it is refilled with other rows; fID is
        // read at the click and so belongs to the row shown then. Connecting only on creation
        // keeps one click from starting several downloads.
        connect(download, &QPushButton::clicked, this,
                [this, item] { fEditor.Host().DownloadAttachment(item->fID); });
    }
    // Another user's attachment is framed.
    const bool foreign = table->GetFieldByName(QStringLiteral("idu")) != host.UserID();
    const QColor colour = host.SkinSectionColor(QStringLiteral("LRGN"));
    frame->setStyleSheet(QStringLiteral("QFrame { border: 2px solid %1; }")
                             .arg((colour.isValid() ? colour : QColor(0xc0, 0x80, 0x40)).name()));
    // Set both ways, since a reused entry may have shown a row of the other kind before.
    frame->setVisible(foreign);
    name->setText(table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());
    name->setToolTip(name->text());
    const QString added = QamUnixTextToStr(table->GetFieldByName(QStringLiteral("mod_time")));
    size->setText(QStringLiteral("Wielkość: <b>") +
                  host.DostosujSize(table->GetFieldByName(QStringLiteral("pwielkosc")).toLongLong()) +
                  QStringLiteral("</b>,  Data dodania: <b>") +
                  DostosujDate(added, QDate::currentDate()).toHtmlEscaped() + QStringLiteral("</b>"));
}
