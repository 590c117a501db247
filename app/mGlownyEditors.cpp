// The main window's record editors: the openers, the add, edit and delete actions of the lists
// and the services the editors call through the window (TEditorHost, the editor machinery).
#include "app/mGlowny.h"

#include "db/QamDatabases.h"
#include "search/ContactPicker.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditor.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mDodajKontakt.h"
#include "ui/editors/mKalendarz.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"
#include "util/QamUserPrompt.h"

#include "ui_mGlowny.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace {

// Loads a modal editor and shows it when it loaded; it is freed afterwards either way.
template <class TEditor>
void RunModal(QPointer<TEditor> frm, const QString &id) {
    // Load runs first, and a false result skips the dialog. The pointer is tested again because
    // the editor may have been destroyed while loading, which turns the QPointer null; calling
    // exec on it would then crash.
    if (frm->Load(id) && frm)
        frm->exec();
    // If the editor is already gone the pointer is null, and deleting null does nothing, so the
    // editor is never freed twice.
    delete frm.data();
}

// A list's deletion: the entry's control that names the record, the question, its title, the
// command and the table whose view is refreshed.
struct TDeletion {
    // Object name of the QLabel inside the list entry whose text is quoted in the question.
    const char *NameControl;
    // Ends with a space, because the quoted name is appended directly after it.
    const char *Question;
    const char *Title;
    // Sent with a single parameter, rowid, holding the entry's id.
    const char *Command;
    // Must be a name that RefreshTable knows; with an unknown one the deleted entry would stay on
    // screen.
    const char *Table;
};

// Returns a pointer to a function-local static, so it stays valid after the call and must not be
// freed.
const TDeletion *DeletionOf(int page) {
    static const TDeletion contact{"nazwisko", "Na pewno chcesz usunąć kontakt ", "Usuwanie kontaktu",
                                   "delcontact", "zv_kontakty"};
    static const TDeletion note{"nazwa", "Na pewno chcesz usunąć notatkę ", "Usuwanie notatki", "delnote",
                                "zv_notatki"};
    static const TDeletion project{"nazwa", "Na pewno chcesz usunąć projekt ", "Usuwanie projektu",
                                   "delproject", "zv_projekty"};
    static const TDeletion reminder{"nazwa", "Na pewno chcesz usunąć przypomnienie ",
                                    "Usuwanie przypomnienia", "delevent", "zv_kalendarz"};
    static const TDeletion task{"nazwa", "Na pewno chcesz usunąć zadanie ", "Usuwanie zadania", "deltask",
                                "zv_zadania"};
    switch (page) {
    case TfGlowny::pgKontakty:
        return &contact;
    case TfGlowny::pgNotatki:
        return &note;
    case TfGlowny::pgProjekty:
        return &project;
    case TfGlowny::pgKalendarz:
        return &reminder;
    case TfGlowny::pgZadania:
        return &task;
    // A page without deletable records gives null, and acUsunExecute then stops before asking
    // anything.
    default:
        return nullptr;
    }
}

} // namespace

// Hands the editors a narrow interface to the window instead of the window itself. As a nested
// class it can reach the window's private members. The window is its QObject parent and frees it,
// so the reference it holds doesn't outlive the window in normal use.
class TfGlowny::TEditorHostAdapter : public QObject, public TEditorHost {
public:
    explicit TEditorHostAdapter(TfGlowny &window) : QObject(&window), fWindow(window) {}

    int SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue) override {
        return fWindow.SendCommand(frm, Cmd, Params, ResultValue);
    }
    void ShowErrorCode(int Code, const QStringList *Lines) override { fWindow.ShowErrorCode(Code, Lines); }
    void MyShowMessage(const QString &Body, const QString &Title) override {
        fWindow.MyShowMessage(Body, Title);
    }
    TUserPrompt &Prompt() const override { return fWindow.Prompt(); }
    qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const override {
        return fWindow.GetFromConfigInt(name, defaultValue);
    }
    void RegisterCreateWindow(QWidget *frm) override { fWindow.RegisterCreateWindow(frm); }
    void RegisterShowWindow(QWidget *frm) override { fWindow.RegisterShowWindow(frm); }
    QString UserID() const override { return fWindow.User.ID; }
    // Null when there is no session. The window keeps ownership, so callers must not delete the
    // result.
    TQamDatabase *SessionDatabase() override { return fWindow.QamDB.get(); }
    void RefreshTable(const QString &table) override { fWindow.RefreshTable(table); }
    // Goes from table name to list, then from list to the menu entry that refreshes it, and passes
    // that entry to the window's own OdswiezTabele. For example, "zv_notatki" gives
    // TTabList::Notatki, whose entry is then looked up. Tables not in the map are ignored.
    void OdswiezTabele(const QString &table) override {
        static const QHash<QString, TTabList> lists{
            {QStringLiteral("zv_kontakty"), TTabList::Kontakty},
            {QStringLiteral("zv_projekty"), TTabList::Projekty},
            {QStringLiteral("zv_zadania"), TTabList::Zadania},
            {QStringLiteral("zv_kalendarz"), TTabList::Kalendarz},
            {QStringLiteral("zv_notatki"), TTabList::Notatki},
        };
        const auto list = lists.constFind(table);
        if (list == lists.constEnd())
            return;
        // The list's own "Odśwież listę" entry.
        fWindow.OdswiezTabele(fWindow.fRefreshEntries.key(*list));
    }
    // Turns the picker's number into text: 17 becomes "17", while 0 or a negative number becomes
    // an empty string, the same answer as without a session.
    QString PickContact(QWidget *parent) override {
        if (!fWindow.QamDB)
            return QString();
        // The leading :: selects the free function; without it the name would resolve to this
        // method.
        const int id = ::PickContact(*fWindow.QamDB, parent);
        return id > 0 ? QString::number(id) : QString();
    }
    void WyslijWiadomosc(const QString &ODBIORCA, const QString &ID_NADAWCA, const QString &NAZWA_NADAWCA,
                         const QString &FIRST_MSG, const QString &IDP, const QString &PTEMAT, const QString &IDP_REL,
                         const QString &IDZ_REL, qint64 WczytajWiadomosciID, bool Modal) override {
        fWindow.WyslijWiadomosc(ODBIORCA, ID_NADAWCA, NAZWA_NADAWCA, FIRST_MSG, IDP, PTEMAT, IDP_REL, IDZ_REL,
                                WczytajWiadomosciID, Modal);
    }
    QColor SkinSectionColor(const QString &section) const override {
        // With skins off the colour is invalid, so callers have to check isValid() before painting
        // with it.
        return fWindow.SkinEnabled() ? fWindow.SkinSectionColor(section) : QColor();
    }

    // The attachment store (mGlownyFiles.cpp).
    bool FTPInUse() override { return fWindow.FTPInUse(); }
    bool FTPPolacz() override { return fWindow.FTPPolacz(); }
    void FTPRozlacz(bool Wymus) override { fWindow.FTPRozlacz(Wymus); }
    QString FTPSendFile(const QString &FileName) override { return fWindow.FTPSendFile(FileName); }
    void DownloadAttachment(const QString &ID) override { fWindow.DownloadAttachment(ID); }
    bool DeleteAttachment(const QString &ID) override { return fWindow.DeleteAttachment(ID); }
    void SetProgressTarget(QProgressBar *bar) override { fWindow.MProgress = bar; }
    void CancelTransfer() override { fWindow.CancelTransfer(); }
    QString DostosujSize(qint64 size) const override { return TfGlowny::DostosujSize(size); }

private:
    TfGlowny &fWindow;
};

// The adapter is created on first use and then shared by all editors of this window.
TEditorHost &TfGlowny::EditorHost() {
    if (!fEditorHost)
        fEditorHost = new TEditorHostAdapter(*this);
    return *fEditorHost;
}

// Openers -----------------------------------------------------------------------------------------

void TfGlowny::DodajEdytujKontakt(const QString &id) {
    // Records are edited within a session only: an editor reads the session database.
    if (!QamDB)
        return;
    RunModal(QPointer<TfDodajKontakt>(new TfDodajKontakt(EditorHost(), this)), id);
}

// The day is set before RunModal loads the editor. An invalid date leaves the editor's day
// untouched, which is how DodajEdytujKalendarz2 opens an existing reminder.
void TfGlowny::DodajEdytujKalendarz(const QString &id, const QDate &Kal) {
    if (!QamDB)
        return;
    QPointer<TfKalendarz> frm(new TfKalendarz(EditorHost(), this));
    if (Kal.isValid())
        frm->SetDay(Kal);
    RunModal(frm, id);
    // Runs even when the dialog was cancelled or didn't load. If the session ended meanwhile,
    // OdswiezKalendarz clears the marks instead of reading the database.
    OdswiezKalendarz();
}

void TfGlowny::DodajEdytujKalendarz2(const QString &id) {
    DodajEdytujKalendarz(id, QDate());
}

// Actions -----------------------------------------------------------------------------------------

void TfGlowny::ConnectEditorActions() {
    // One row per page ties its three menu actions to the shared handlers, so a new page needs a
    // row here and a case in the add, edit and delete switches.
    const struct {
        int Page;
        QAction *Add, *Edit, *Delete;
    } actions[] = {
        {pgKontakty, ui->acDodajKontakt, ui->acEdytujKontakt, ui->acUsunKontakt},
        {pgProjekty, ui->acDodajProjekt, ui->acEdytujProjekt, ui->acUsunProjekt},
        {pgZadania, ui->acDodajZadanie, ui->acEdytujZadanie, ui->acUsunZadanie},
        {pgKalendarz, ui->acDodajPrzypomnienie, ui->acEdytujPrzypomnienie, ui->acUsunPrzypomnienie},
        {pgNotatki, ui->acDodajNotatke, ui->acEdytujNotatke, ui->acUsunNotatke},
    };
    for (const auto &page : actions) {
        // Copied into the lambdas by value, because the actions array is local and gone by the
        // time an action fires.
        const int index = page.Page;
        connect(page.Add, &QAction::triggered, this, [this, index] { acDodajExecute(index); });
        connect(page.Edit, &QAction::triggered, this, [this, index] { acEdytujExecute(index); });
        connect(page.Delete, &QAction::triggered, this, [this, index] { acUsunExecute(index); });
    }
}

// Id "0" opens an editor for a new record. Only a reminder takes something more: the day selected
// in the calendar.
void TfGlowny::acDodajExecute(int page) {
    const QString none = QStringLiteral("0");
    switch (page) {
    case pgKontakty:
        return DodajEdytujKontakt(none);
    case pgProjekty:
        return DodajEdytujProjekt(none);
    case pgZadania:
        return DodajEdytujZadanie(none);
    case pgKalendarz:
        return DodajEdytujKalendarz(none, ui->Kalendarz->selectedDate());
    case pgNotatki:
        return DodajEdytujNotatke(none);
    default:
        return;
    }
}

void TfGlowny::acEdytujExecute(int page) {
    // Only the entry of this page's list: a menu opened on another list names another table.
    if (!popupOnItem || popupOnItem->Parent() != PageList(page))
        return;
    // A copy, since the entry may be destroyed by a list refresh while the editor is open.
    const QString id = popupOnItem->fID;
    switch (page) {
    case pgKontakty:
        return DodajEdytujKontakt(id);
    case pgProjekty:
        return DodajEdytujProjekt(id);
    case pgZadania:
        return DodajEdytujZadanie(id);
    case pgKalendarz:
        return DodajEdytujKalendarz2(id);
    case pgNotatki:
        return DodajEdytujNotatke(id);
    default:
        return;
    }
}

// Checks the entry, asks the user, sends the command and refreshes the table only on success.
void TfGlowny::acUsunExecute(int page) {
    const TDeletion *deletion = DeletionOf(page);
    if (!deletion || !popupOnItem || popupOnItem->Parent() != PageList(page))
        return;
    // The entry goes when the list is refreshed: what is needed of it is taken first.
    const QString id = popupOnItem->fID;
    // An entry without this label still can be deleted; the question then shows empty quotes.
    const auto *label = popupOnItem->FindAs<QLabel>(QLatin1String(deletion->NameControl));
    const QString name = label ? label->text() : QString();
    // A project named Dom gives: Na pewno chcesz usunąć projekt "Dom"? The texts hold Polish
    // letters, hence fromUtf8, while the plain ASCII names elsewhere can use QLatin1String. Any
    // answer but Yes leaves the record alone.
    if (fPrompt.Ask(QString::fromUtf8(deletion->Title), QString::fromUtf8(deletion->Question) +
                                                            QLatin1Char('"') + name +
                                                            QStringLiteral("\"?")) != TUserPrompt::Yes)
        return;
    try {
        QStringList params{QStringLiteral("rowid=") + id};
        QString value;
        // Code 10 means success, as in UstawAktywnyProjekt. Other codes are shown together with
        // the parameters, and the list stays as it was.
        const int code = SendCommand(nullptr, QLatin1String(deletion->Command), &params, value);
        if (code == 10)
            RefreshTable(QLatin1String(deletion->Table));
        else
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

// The editor machinery ------------------------------------------------------------------------------

void TfGlowny::GetFieldsFromForm(QStringList &t, QWidget *Frm, QWidget *Plc) {
    ::GetFieldsFromForm(t, Frm, Plc);
}

// The :: is essential here and in LockUnlockForm: the free function takes the same arguments, so
// without it the method would call itself endlessly.
void TfGlowny::AutoFillForm(const QString &XMLData, QWidget *Frm, QStringList *L) {
    ::AutoFillForm(XMLData, Frm, L);
}

void TfGlowny::LockUnlockForm(QWidget *Frm, QWidget *Plc, bool Stan) {
    ::LockUnlockForm(Frm, Plc, Stan);
}

// Adds the editor host, which the free function needs as its first argument.
void TfGlowny::UpdateDataInTable(const QString &Table, const QString &ID, const QString &XMLData) {
    ::UpdateDataInTable(EditorHost(), Table, ID, XMLData);
}

// Reminders take their own path because a change also affects the marked days and the next alarm,
// which OdswiezKalendarz recomputes along with the list. Other known tables only have their list
// refreshed, and unknown names do nothing.
void TfGlowny::RefreshTable(const QString &table) {
    if (table == QLatin1String("zv_kalendarz"))
        return OdswiezKalendarz();
    static const QHash<QString, TLinkList> lists{
        {QStringLiteral("zv_projekty"), TLinkList::Projekty},
        {QStringLiteral("zv_kontakty"), TLinkList::Kontakty},
        {QStringLiteral("zv_powiadomienia"), TLinkList::Powiadomienia},
        {QStringLiteral("zv_notatki"), TLinkList::Notatki},
        {QStringLiteral("zv_zadania"), TLinkList::Zadania},
    };
    if (const auto list = lists.constFind(table); list != lists.constEnd())
        RefreshList(*list);
}
