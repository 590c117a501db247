/*
 * Lists the conversation threads about one project or one task and lets the user open or delete
 * one. ShowProject and ShowTask compose the statement and pass control to Refresh; the list then
 * builds its entries through AddArchiwum. Double click and the menu both lead to
 * PokazOknoWiadomosci. A menu command is not handed its entry: popupArchiwumPopup notes it in the
 * editor's popupOnItem when the menu is about to show, and MenuItem checks it when the command
 * runs. That field belongs to the editor, not to this object, so it has to be checked before use.
 */
#include "ui/editors/QamArchivePage.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditor.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QDate>
#include <QMenu>

namespace {

using B = TQamEntryBuilder;

const QString Archiwum = QStringLiteral("archiwum"); // the kind of an archive entry under a menu

// The part of a thread query that keeps the threads this user has not deleted on his side.
QString NotDeletedBy(const QString &userId) {
    // An empty id becomes 0 so that the comparison still has a right-hand side. For user 7 the
    // result is ((idn=7 AND deln=0) OR (ido=7 AND delo=0)), one deletion flag per party. The
    // callers append it after AND, so the outer parentheses must stay.
    const QString user = userId.isEmpty() ? QStringLiteral("0") : userId;
    return QStringLiteral("((idn=") + user + QStringLiteral(" AND deln=0) OR (ido=") + user +
           QStringLiteral(" AND delo=0))");
}

} // namespace

// fDelete is initialised from fMenu, so fMenu has to stay declared before it in the class.
TQamArchivePage::TQamArchivePage(TQamEditor &editor, QWidget *page, const QString &ownerName,
                                 std::function<void()> refresh)
    : QObject(&editor), fEditor(editor), fOwnerName(ownerName),
      fList(std::make_unique<TQamListItems>(page, editor.Host().SessionDatabase(), this)),
      fMenu(new QMenu(page)), fDelete(fMenu->addAction(QStringLiteral("Usuń temat rozmowy"))) {
    fMenu->addSeparator();
    fOpen = fMenu->addAction(QStringLiteral("Otwórz okno rozmowy"));
    if (refresh) {
        fMenu->addSeparator();
        connect(fMenu->addAction(QStringLiteral("Odśwież listę")), &QAction::triggered, this,
                std::move(refresh));
    }
    connect(fMenu, &QMenu::aboutToShow, this, &TQamArchivePage::popupArchiwumPopup);
    connect(fDelete, &QAction::triggered, this, &TQamArchivePage::mnUsunTematRozmowyClick);
    connect(fOpen, &QAction::triggered, this, &TQamArchivePage::mnOtworzOknoRozmowyClick);
    fList->SetPopupMenu(fMenu);
    fList->fOrderBy = QStringLiteral("add_time DESC");
    fList->fSearchBy = QStringLiteral("body,ptemat");
    fList->onAdd = [this](TQamListItem *item, TQamTable *table) { AddArchiwum(item, table); };
    fList->onDblClick2 = [this](const QString &id) { PokazOknoWiadomosci(id); };
}

TQamArchivePage::~TQamArchivePage() = default;

void TQamArchivePage::ShowProject(const QString &projectId) {
    // The two project conditions are bracketed because AND binds tighter than OR: without the
    // brackets a row matching id_projekt would skip the tests that follow. first_msg=id keeps only
    // the message that opens a thread, so replies do not become entries of their own.
    fList->fQuery = QStringLiteral("SELECT * FROM zv_wiadomosci WHERE (id_projekt=") + projectId +
                    QStringLiteral(" or id_projekt_rel=") + projectId +
                    QStringLiteral(") AND (first_msg=id) AND ") + NotDeletedBy(fEditor.Host().UserID());
    Refresh();
}

void TQamArchivePage::ShowTask(const QString &taskId) {
    fList->fQuery = QStringLiteral("SELECT * FROM zv_wiadomosci WHERE (id_projekt_rel_zd=") + taskId +
                    QStringLiteral(") AND first_msg=id AND ") + NotDeletedBy(fEditor.Host().UserID());
    Refresh();
}

void TQamArchivePage::Refresh() {
    // This has to come before the refill, because MenuItem reads the parent and the tag through
    // the pointer. An entry of another list is left alone.
    if (MenuItem())
        fEditor.popupOnItem = nullptr; // the entries are refilled
    fEditor.RefreshList(*fList, "threads");
}

void TQamArchivePage::PokazOknoWiadomosci(const QString &aid) {
    TEditorHost &host = fEditor.Host();
    TQamDatabase *db = host.SessionDatabase();
    if (!db)
        return;
    const auto row = db->GetTable(QStringLiteral("SELECT * FROM zv_wiadomosci WHERE id=") + aid);
    if (!row || row->GetEOF())
        return;
    const auto field = [&row](const char *name) { return row->GetFieldByName(QLatin1String(name)); };
    // The other party is whichever side is not the logged-in user: for user 7, a row with idn=9
    // gives idn_name, and a row with idn=7 gives ido_name.
    const QString other = (field("idn") != host.UserID() ? field("idn_name") : field("ido_name")).trimmed();
    host.WyslijWiadomosc(other, QStringLiteral("0"), QStringLiteral("0"), field("first_msg"),
                         field("id_projekt"), field("ptemat"), field("id_projekt_rel"),
                         field("id_projekt_rel_zd"), 999999999, true);
}

TQamListItem *TQamArchivePage::MenuItem() const {
    TQamListItem *item = fEditor.popupOnItem;
    return item && item->Parent() == fList.get() && item->fTagField == Archiwum ? item : nullptr;
}

void TQamArchivePage::popupArchiwumPopup() {
    TQamListItem *item = fList->FindItem();
    // Stored even when null, so that an entry from an earlier opening cannot be acted on by
    // mistake.
    fEditor.popupOnItem = item;
    if (item) {
        fList->LockSelect();
        item->fTagField = Archiwum;
    }
    fDelete->setEnabled(item != nullptr);
    fOpen->setEnabled(item != nullptr);
}

void TQamArchivePage::mnOtworzOknoRozmowyClick() {
    if (const TQamListItem *item = MenuItem())
        PokazOknoWiadomosci(item->fID);
}

void TQamArchivePage::mnUsunTematRozmowyClick() {
    const TQamListItem *item = MenuItem();
    if (!item)
        return;
    // The entry goes with the refresh: what is needed of it is taken first.
    const QString id = item->fID;
    const auto *name = item->FindAs<QLabel>(QStringLiteral("pnazwa"));
    TEditorHost &host = fEditor.Host();
    if (host.Prompt().Ask(QStringLiteral("Usuwanie rozmowy"),
                          QStringLiteral("Na pewno chcesz usunąć wybrany wątek \"") +
                              (name ? name->text() : QString()) + QStringLiteral("\" z ") + fOwnerName +
                              QLatin1Char('?')) != TUserPrompt::Yes)
        return;
    // The id is that of the thread's first message, since the query lists no other rows. When Send
    // returns false it has already reported the failure, and the list stays as it was.
    if (fEditor.Send(QStringLiteral("delmessagesfrom"), {QStringLiteral("rowid=") + id}))
        Refresh();
}

void TQamArchivePage::AddArchiwum(TQamListItem *item, TQamTable *table) {
    TEditorHost &host = fEditor.Host();
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fMenu);
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    bool created;

    QLabel *pnazwa = B::Label(item, QStringLiteral("pnazwa"), fBuild.Font12(), fBuild.Line12(), created);
    if (created) {
        pnazwa->setGeometry(10, 5, panel->width() - 10 - 125 - 15, fBuild.Line12());
        panel->Anchor(pnazwa, TQamAnchor::LeftRight);
    }
    B::SetText(pnazwa, table->GetFieldByName(QStringLiteral("ptemat")).trimmed());

    B::SetText(fBuild.DateLabel(item),
               DostosujDate(QamUnixTextToStr(table->GetFieldByName(QStringLiteral("add_time"))),
                            QDate::currentDate()));

    QLabel *nadawca = B::Ensure<QLabel>(item, QStringLiteral("nadawca"), created);
    if (created) {
        nadawca->setTextFormat(Qt::RichText);
        nadawca->setFont(fBuild.Font10());
        nadawca->setGeometry(10, pnazwa->y() + fBuild.Line12() + 2, panel->width() - 10 - 5,
                             fBuild.Line10() + 2);
        panel->Anchor(nadawca, TQamAnchor::LeftRight);
    }
    // A thread this user received names its sender, one he started its recipient.
    const bool received = table->GetFieldByName(QStringLiteral("idn")) != host.UserID();
    const QString party =
        table->GetFieldByName(received ? QStringLiteral("idn_name") : QStringLiteral("ido_name")).trimmed();
    // The label shows rich text, so the name is escaped; a < or & in it would otherwise be read as
    // markup.
    B::SetText(nadawca, (received ? QStringLiteral("Nadawca: <b>") : QStringLiteral("Odbiorca: <b>")) +
                            party.toHtmlEscaped() + QStringLiteral("</b>"));
    panel->resize(panel->width(), 57);
}
