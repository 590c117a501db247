/*
 * Edits one project with its tasks, participants, messages and attachments, each on a page with
 * its own list. LoadRecord reads the relations to a principal's project, and OdswiezTabelki builds
 * the list queries from ID and these relations. Child editors receive the project's ID, so a new
 * project is saved first through EnsureSaved. Saving an existing project sends the row's id and
 * what differs from the fields kept at the last load or save. The progress bar follows the tasks
 * when they give a mean, and otherwise the pointer, the status and the end date.
 */
#include "ui/editors/mProjekt.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamArchivePage.h"
#include "ui/editors/QamAttachmentList.h"
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mProjektEntries.h"
#include "ui/editors/mUczestnik.h"
#include "ui/editors/mZadanie.h"
#include "ui/lists/QamListItems.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include "ui_mProjekt.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>

namespace {

Q_LOGGING_CATEGORY(lcProjekt, "zorvek.editors.project", QtWarningMsg)

const QString Zadanie = QStringLiteral("zadanie");
// The two words mark an entry's kind in fTagField: RoznePopup writes them when a menu opens, and
// the edit and delete handlers choose their branch by them.
const QString Uczestnik = QStringLiteral("uczestnik");

// Loads a modal child editor and shows it when it loaded; freed afterwards either way.
template <class TEditor>
void RunChild(QPointer<TEditor> frm, const QString &aid) {
    // The editor may be destroyed while it loads or closes, so the pointer is tested again after
    // Load. The QPointer turns null in that case, and deleting null does nothing, so the editor is
    // not freed twice.
    if (frm->Load(aid) && frm)
        frm->exec();
    delete frm.data();
}

} // namespace

TfProjekt::TfProjekt(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_projekty"), QStringLiteral("addproject"), parent),
      ui(std::make_unique<Ui::TfProjekt>()), fEntries(std::make_unique<TProjectEntries>(host)) {
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    static const char *statuses[] = {"Wprowadzony",   "W trakcie realizacji", "Zgłoszony do akceptacji",
                                     "Zaakceptowany", "Zrealizowany",         "Anulowany"};
    // Codes are added in order, so a status's index equals its code. The handlers below rely on it
    // when they compare currentIndex with 4, "Zrealizowany"; a new status put in the middle would
    // shift that meaning.
    for (int code = 0; code < 6; ++code)
        ui->pstatus->AddItem(QString::number(code), QString::fromUtf8(statuses[code]));
    ui->pstatus->setCurrentIndex(0);
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    for (TQamDatePicker *picker : {ui->pdata_start, ui->pdata_termin, ui->pdata_end})
        picker->SetDateTime(today);
    // A new project has no end date yet: the picker holds today, but its tick is off until the
    // user or the status sets it.
    ui->pdata_end->SetChecked(false);
    ui->xkraj->setText(QStringLiteral("Polska"));
    ConnectFieldCheck(ui->xnip, QStringLiteral("#NIP#"));
    ConnectFieldCheck(ui->xregon, QStringLiteral("#REGON#"));
    ConnectFieldCheck(ui->xpesel, QStringLiteral("#PESEL#"));
    ConnectFieldCheck(ui->xbank, QStringLiteral("#IBAN#"));
    ConnectFieldCheck(ui->xemail, QStringLiteral("#EMAIL#"));
    // The window's own controls are indexed before list entries (with controls of their own) exist.
    QamFormControls(this);

    // A true third value marks an entry that needs a list item to work on; RoznePopup disables it
    // when there is none. An empty text makes a separator.
    popupZadania =
        MakeMenu({{QStringLiteral("Dodaj zadanie"), [this] { btnDodajZadanieClick(); }},
                  {QStringLiteral("Edytuj zadanie"), [this] { mnEdytuZadanieUczestnikaClick(); }, true},
                  {QStringLiteral("Usuń zadanie"), [this] { mnUsunZadanieUczestnikaClick(); }, true},
                  {QString(), nullptr},
                  {QStringLiteral("Odśwież listę"), [this] { OdswiezListe(QStringLiteral("zv_zadania")); }}});
    popupUczestnicy = MakeMenu(
        {{QStringLiteral("Dodaj uczestnika"), [this] { btnDodajUczestnikaClick(); }},
         {QStringLiteral("Edytuj uczestnika"), [this] { mnEdytuZadanieUczestnikaClick(); }, true},
         {QStringLiteral("Usuń uczestnika"), [this] { mnUsunZadanieUczestnikaClick(); }, true},
         {QString(), nullptr},
         {QStringLiteral("Odśwież listę"), [this] { OdswiezListe(QStringLiteral("zv_uczestnicy")); }}});

    TQamDatabase *db = host.SessionDatabase();
    const auto makeList = [this, db](QWidget *page, QMenu *menu, const QString &order,
                                     const QString &search) {
        auto list = std::make_unique<TQamListItems>(page, db, this);
        list->fOrderBy = order;
        list->fSearchBy = search;
        list->SetPopupMenu(menu);
        return list;
    };
    ListaZadan = makeList(ui->pgZadania, popupZadania, QStringLiteral("pnazwa"), QStringLiteral("pnazwa"));
    ListaZadan->onAdd = [this](TQamListItem *item, TQamTable *table) {
        fEntries->AddZadanie(item, table, popupZadania);
    };
    ListaZadan->onDblClick2 = [this](const QString &id) { DodajEdytujZadanie(id); };
    ListaUczestnikow =
        makeList(ui->pgUczestnicy, popupUczestnicy, QStringLiteral("pnazwa"), QStringLiteral("pnazwa"));
    ListaUczestnikow->onAdd = [this](TQamListItem *item, TQamTable *table) {
        fEntries->AddUczestnika(item, table, popupUczestnicy);
    };
    ListaUczestnikow->onDblClick2 = [this](const QString &id) { DodajEdytujUczestnika(id); };
    // The archive's refresh asks the server for the messages it shows.
    ListaArchiwum = new TQamArchivePage(*this, ui->pgArchiwum, QStringLiteral("projektu"),
                                        [this] { OdswiezListe(QStringLiteral("zv_wiadomosci")); });
    ListaZalacznikow = new TQamAttachmentList(*this, ui->pgZalaczniki);
    // The refresh after the save gives the attachments list the new project's ID before the
    // attachment editor opens. False stops the adding when the project could not be saved.
    ListaZalacznikow->BeforeAdd = [this] {
        if (!EnsureSaved())
            return false;
        OdswiezTabelki();
        return true;
    };
    // aboutToShow comes before the menu is drawn, so the entries are already enabled or disabled
    // for the current item when the user sees them.
    for (QMenu *menu : {popupZadania, popupUczestnicy})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { RoznePopup(menu); });

    fEntries->OnTick = [this](TQamListItem *item, bool ticked) { ZmianaStatusZadania(item, ticked); };
    fEntries->OnContractor = [this](TQamListItem *item) { ZleceniobiorcaClick(item); };
    fEntries->OnMessage = [this](TQamListItem *item) { WiadomoscDOUczestnika(item); };

    connect(ui->btnDodajZadanie, &QPushButton::clicked, this, &TfProjekt::btnDodajZadanieClick);
    connect(ui->btnDodajUczestnika, &QPushButton::clicked, this, &TfProjekt::btnDodajUczestnikaClick);
    connect(ui->btnDodajZalacznik, &QPushButton::clicked, this, &TfProjekt::btnDodajZalacznikClick);
    connect(ui->btnSzukaj, &QPushButton::clicked, this, &TfProjekt::btnSzukajClick);
    connect(ui->btnWyslijWiadomosc, &QPushButton::clicked, this, &TfProjekt::btnWyslijWiadomoscClick);
    connect(ui->btnZaproszenie, &QPushButton::clicked, this, &TfProjekt::btnZaproszenieClick);
    // activated and clicked come from user actions, not from setCurrentIndex or setChecked. The
    // status and end date handlers set each other's control, and this keeps one from setting off
    // the other.
    connect(ui->pstatus, &QComboBox::activated, this, &TfProjekt::pstatusChange);
    // The tick box is looked up by its object name inside the picker. When it is not found,
    // ticking the end date no longer moves the status.
    if (auto *tick = ui->pdata_end->findChild<QCheckBox *>(QStringLiteral("qt_picker_check")))
        connect(tick, &QCheckBox::clicked, this, &TfProjekt::pdata_endChange);

    FormCreate();
    OdswiezTabelki();
}

TfProjekt::~TfProjekt() = default;

QMenu *TfProjekt::MakeMenu(const QList<TMenuEntry> &entries) {
    auto *menu = new QMenu(this);
    for (const TMenuEntry &entry : entries) {
        if (entry.Text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.Text);
        // Kept on the action itself, so RoznePopup can tell the entries apart without knowing the
        // menu's layout.
        action->setProperty("onEntry", entry.OnEntry);
        connect(action, &QAction::triggered, this, entry.Handler);
    }
    return menu;
}

// ---- Loading and saving ------------------------------------------------------------------------------

bool TfProjekt::LoadRecord(const QStringList &names) {
    IDF = GetValueFromFile(names, QStringLiteral("xid"), QStringLiteral("0"));
    // Taken after IDF is set, because FormParams adds xid from it; in the other order an unchanged
    // principal would look changed at the next save. The form's fields must already hold the
    // stored row here.
    fStoredParams = FormParams();
    IDPRELPR = GetValueFromFile(names, QStringLiteral("id_projektu_zl"), QStringLiteral("0")).toLongLong();
    // A missing column gives "0" and text that is no number converts to 0, so a value above 0
    // means that the project was commissioned through a principal's task.
    IDPREL = GetValueFromFile(names, QStringLiteral("id_zadania"), QStringLiteral("0")).toLongLong();
    if (IDPREL > 0) {
        // The principal's data belong to the principal: only a message can go to him.
        for (QWidget *control : ui->pgZleceniodawca->findChildren<QWidget *>())
            if (qobject_cast<QLineEdit *>(control) || qobject_cast<QPushButton *>(control))
                control->setEnabled(false);
        ui->btnWyslijWiadomosc->setEnabled(true);
    }
    QStringList related;
    if (TQamDatabase *db = Host().SessionDatabase()) {
        const auto rows =
            db->GetTable(QStringLiteral("SELECT id_projekt_rel FROM zv_zadania WHERE id_projekt=") + ID +
                         QStringLiteral(" AND id_projekt_rel>0"));
        for (; rows && !rows->GetEOF(); rows->Next())
            related.append(rows->GetFields(0));
    }
    // The projects related through this one's tasks, as a comma list: rows 12 and 15 give "12,15",
    // no rows an empty text. It must be ready before OdswiezTabelki, which passes it to the
    // attachments list.
    IDFROMPROJ = related.join(QLatin1Char(','));
    OdswiezTabelki();
    if (HasPrincipal())
        ui->btnSzukaj->setText(QStringLiteral("Usuń powiązanie"));
    OdswiezPasekPostepu();
    return true;
}

QString TfProjekt::RecordName() const {
    const QString name = ui->pnazwa->text().trimmed();
    // A commissioned project is told apart by a suffix: "Remont" with IDPREL 8 becomes "Remont
    // (Projekt zlecony)", with IDPREL 0 it stays "Remont".
    return IDPREL > 0 ? name + QStringLiteral(" (Projekt zlecony)") : name;
}

QWidget *TfProjekt::FocusControl() const {
    return ui->pnazwa;
}

bool TfProjekt::CheckFields() {
    // The question is asked just for a new project whose principal is typed in but not linked to a
    // contact. No path returns false, so neither a refusal nor a failed command holds up the save.
    if (!IsNew() || HasPrincipal() ||
        (ui->xfirma->text().isEmpty() && ui->ximie->text().isEmpty() && ui->xnazwisko->text().isEmpty()))
        return true;
    if (Host().Prompt().Ask(
            QStringLiteral("Dodawanie zleceniodawcy"),
            QStringLiteral("Czy chcesz dodać tego zleceniodawcę do swojej listy kontaktów?")) !=
        TUserPrompt::Yes)
        return true;
    QStringList params = ContactParamsFromPage(this, ui->pgZleceniodawca);
    QString value;
    try {
        if (Host().SendCommand(this, QStringLiteral("addcontact"), &params, value) == 10) {
            // IDF takes the new contact's number, so the parameters collected afterwards link the
            // project to that contact through xid.
            IDF = value;
            Host().RefreshTable(QStringLiteral("zv_kontakty"));
        }
    } catch (const EQamError &error) {
        qCWarning(lcProjekt) << "principal not added to the contacts:" << error.Message();
    }
    return true; // the project is saved whether the contact was added or not
}

QStringList TfProjekt::FormParams() {
    QStringList params;
    // The parameters are compared as whole "name=value" texts, so the snapshot and the later save
    // must both be built here, from the same pages and in the same form.
    for (QWidget *page : {ui->pgDanePodstawowe, ui->pgZleceniodawca, ui->pgUwagi})
        GetFieldsFromForm(params, this, page);
    params.append(QStringLiteral("xid=") + IDF);
    return params;
}

QStringList TfProjekt::SaveParams() {
    QStringList params = FormParams();
    // An existing project sends only changed fields. With "xid=7" stored, an unchanged "xid=7" is
    // dropped, while "xid=9" is not found in the snapshot and stays. A new project sends them all.
    // The row's id is added after this step, so it is sent even when nothing changed.
    if (!IsNew())
        params.removeIf([this](const QString &param) { return fStoredParams.contains(param); });
    params.append(QStringLiteral("rowid=") + ID);
    return params;
}

void TfProjekt::Saved(const QString &resultValue) {
    ID = resultValue;
    // The saved state becomes the new base for comparison; without this, a second save in the same
    // window would compare with outdated values.
    fStoredParams = FormParams();
}

bool TfProjekt::EnsureSaved() {
    // Runs the same path as the OK button, checks and questions included. Its outcome is read from
    // IsNew afterwards: a project still new was not saved, and the callers then give up.
    if (IsNew())
        btnOKClick(nullptr);
    return !IsNew();
}

// ---- Lists -------------------------------------------------------------------------------------------

void TfProjekt::OdswiezTabelki() {
    // Participants come from this project and from the principal's: with ID 7 and IDPRELPR 3 the
    // condition is "id_projekt=7 OR id_projekt=3". Tasks are taken from this project alone. The
    // queries hold the ID as text, so this must run again after the ID changes.
    const QString prel = QString::number(IDPRELPR);
    ListaZadan->fQuery = QStringLiteral("SELECT * FROM zv_zadania WHERE id_projekt=") + ID;
    ListaUczestnikow->fQuery = QStringLiteral("SELECT * FROM zv_uczestnicy WHERE id_projekt=") + ID +
                               QStringLiteral(" OR id_projekt=") + prel;
    for (TQamListItems *list : {ListaZadan.get(), ListaUczestnikow.get()})
        list->Refresh();
    ListaArchiwum->ShowProject(ID);
    ListaZalacznikow->ShowProject(ID, prel, IDFROMPROJ);
}

void TfProjekt::OdswiezPasekPostepu() {
    TQamDatabase *db = Host().SessionDatabase();
    if (!db)
        return;
    QStringList values;
    const auto rows = db->GetTable(QStringLiteral("SELECT ppostep FROM zv_zadania WHERE id_projekt=") + ID);
    for (; rows && !rows->GetEOF(); rows->Next())
        values.append(rows->GetFields(0));
    const int mean = MeanProgress(values);
    // A mean of 0 or more hands the bar over to the tasks, and the pointer, status and end date
    // then leave it alone. A negative mean frees the bar and keeps the value it shows.
    fPostepZadan = mean >= 0;
    if (fPostepZadan)
        ui->ppostep->setValue(mean);
}

void TfProjekt::OdswiezListe(const QString &table) {
    QStringList params{QStringLiteral("table=") + table};
    QString value;
    try {
        Host().SendCommand(this, QStringLiteral("gettable"), &params, value); // the answer fills the table
    } catch (const EQamError &error) {
        qCWarning(lcProjekt) << "gettable failed:" << error.Message();
    }
    // The lists are read again even after a failed request, then from what the local table already
    // holds.
    OdswiezTabelki();
}

TQamListItems *TfProjekt::PageList() const {
    // Finds the list by the page now shown. The other pages have none, so callers must expect
    // null.
    QWidget *page = ui->PC->currentWidget();
    if (page == ui->pgZadania)
        return ListaZadan.get();
    if (page == ui->pgUczestnicy)
        return ListaUczestnikow.get();
    if (page == ui->pgArchiwum)
        return &ListaArchiwum->List();
    if (page == ui->pgZalaczniki)
        return &ListaZalacznikow->List();
    return nullptr;
}

void TfProjekt::RoznePopup(QMenu *menu) {
    TQamListItems *list = PageList();
    if (list != ListaZadan.get() && list != ListaUczestnikow.get())
        return; // the archive and the attachments have menus of their own
    // popupOnItem is set anew each time a menu opens, to null when no entry is found, so a handler
    // does not act on the entry of an earlier menu.
    popupOnItem = list->FindItem();
    if (popupOnItem) {
        list->LockSelect();
        popupOnItem->fTagField = list == ListaZadan.get() ? Zadanie : Uczestnik;
    }
    for (QAction *action : menu->actions())
        if (action->property("onEntry").toBool())
            action->setEnabled(popupOnItem != nullptr);
}

void TfProjekt::mnEdytuZadanieUczestnikaClick() {
    if (!popupOnItem)
        return;
    // Copies, because the editor runs modally and the list may be rebuilt meanwhile; the id passed
    // on must not live inside the entry.
    const QString kind = popupOnItem->fTagField;
    const QString id = popupOnItem->fID;
    if (kind == Zadanie)
        DodajEdytujZadanie(id);
    else if (kind == Uczestnik)
        DodajEdytujUczestnika(id);
}

void TfProjekt::mnUsunZadanieUczestnikaClick() {
    if (!popupOnItem)
        return;
    // The entry goes when its list is refreshed: what is needed of it is taken first.
    const QString kind = popupOnItem->fTagField;
    const QString id = popupOnItem->fID;
    const auto *label = popupOnItem->FindAs<QLabel>(QStringLiteral("pnazwa"));
    // Both questions end in the same words, so the name carries the tail: a task "Remont" gives:
    // Na pewno chcesz usunąć zadanie "Remont" z projektu? Without a label the quotes stay empty.
    const QString name =
        QLatin1Char('"') + (label ? label->text() : QString()) + QStringLiteral("\" z projektu?");
    const QWidget *ramka = popupOnItem->Find(QStringLiteral("ramka"));
    struct TDeletion {
        QString Question, Title, Command;
        TQamListItems *List;
    };
    TDeletion deletion;
    if (kind == Zadanie) {
        deletion = {QStringLiteral("Na pewno chcesz usunąć zadanie "), QStringLiteral("Usuwanie zadania"),
                    QStringLiteral("deltask"), ListaZadan.get()};
    } else if (kind == Uczestnik) {
        // A shown "ramka" marks a participant who belongs to the principal. isHidden tells whether
        // the frame itself was hidden, so the answer does not depend on the page or window being
        // visible.
        if (ramka && !ramka->isHidden()) {
            Host().MyShowMessage(
                QStringLiteral(
                    "Ten uczestnik został zdefiniowany przez Twojego zleceniodawcę. Nie możesz go usunąć!"),
                QStringLiteral("Usuwanie zabronione"));
            return;
        }
        deletion = {QStringLiteral("Na pewno chcesz usunąć uczestnika "),
                    QStringLiteral("Usuwanie uczestnika"), QStringLiteral("delmember"),
                    ListaUczestnikow.get()};
    } else {
        return;
    }
    if (Host().Prompt().Ask(deletion.Title, deletion.Question + name) != TUserPrompt::Yes)
        return;
    // The list is read again only after the command succeeded, so a refused deletion leaves the
    // entry in place.
    if (Send(deletion.Command, {QStringLiteral("rowid=") + id}))
        deletion.List->Refresh();
    if (kind == Zadanie)
        OdswiezPasekPostepu();
}

// ---- Child records -----------------------------------------------------------------------------------

void TfProjekt::btnDodajZadanieClick() {
    // The task editor gets the project's ID, which a new project has only after it is saved.
    if (EnsureSaved())
        DodajEdytujZadanie(QStringLiteral("0"));
}

void TfProjekt::btnDodajUczestnikaClick() {
    if (EnsureSaved())
        DodajEdytujUczestnika(QStringLiteral("0"));
}

void TfProjekt::btnDodajZalacznikClick() {
    ListaZalacznikow->DodajEdytujZalacznik(QStringLiteral("0")); // saves a new project first (BeforeAdd)
}

void TfProjekt::DodajEdytujZadanie(const QString &aid) {
    QPointer<TfZadanie> frm(new TfZadanie(Host(), this));
    frm->fParentProject = this;
    frm->ID_PROJEKT = ID;
    RunChild(frm, aid);
    // Recounted after the editor closes, whatever the outcome, since a task's progress may have
    // changed or a task been added.
    OdswiezPasekPostepu();
}

void TfProjekt::DodajEdytujUczestnika(const QString &aid) {
    // A participant defined by another user (the principal) is not opened.
    for (int i = 0; i < ListaUczestnikow->VisItems(); ++i) {
        const TQamListItem *item = ListaUczestnikow->Item(i);
        const QWidget *ramka = item->Find(QStringLiteral("ramka"));
        // Double click and menu both come through here, so this one test covers both. The id must
        // match too: the participant is found by walking the list, as the caller passes only the
        // id.
        if (item->fID == aid && ramka && !ramka->isHidden())
            return;
    }
    QPointer<TfUczestnik> frm(new TfUczestnik(Host(), this));
    frm->fParentProject = this;
    frm->ID_PROJEKT = ID;
    RunChild(frm, aid);
}

void TfProjekt::DodajEdytujZalacznik(const QString &aid) {
    ListaZalacznikow->DodajEdytujZalacznik(aid);
}

void TfProjekt::PokazOknoWiadomosci(const QString &aid) {
    ListaArchiwum->PokazOknoWiadomosci(aid);
}

// ---- Principal, messages, invitation -----------------------------------------------------------------

void TfProjekt::btnSzukajClick() {
    LinkContact(Host(), this, ui->pgZleceniodawca, ui->btnSzukaj, IDF,
                QStringLiteral("Czy wraz z powiązaniem usunąć dane o zleceniodawcy?"));
}

void TfProjekt::btnWyslijWiadomoscClick() {
    const QString email = ui->xemail->text().trimmed();
    if (email.isEmpty()) {
        Host().MyShowMessage(
            QStringLiteral(
                "Zleceniodawca musi posiadać adres e-mail aby można było do niego wysłać wiadomość!"),
            QStringLiteral("Brak adresu e-mail"));
        return;
    }
    const QString name = ContractorName(ui->xfirma->text(), ui->ximie->text(), ui->xnazwisko->text());
    // The recipient is the name followed by the address in angle brackets. The project's own ID
    // goes along with the principal's project and task numbers.
    Host().WyslijWiadomosc(name + QLatin1Char('<') + email + QLatin1Char('>'), QStringLiteral("0"),
                           QStringLiteral("0"), QStringLiteral("0"), ID, ui->pnazwa->text(),
                           QString::number(IDPRELPR), QString::number(IDPREL), 0, true);
    OdswiezTabelki();
}

void TfProjekt::ZleceniobiorcaClick(TQamListItem *item) {
    TQamDatabase *db = Host().SessionDatabase();
    if (!db || ui->PC->currentWidget() != ui->pgZadania)
        return;
    // The contractor's address and name are read from the task's row by the entry's id. A missing
    // row or an empty address ends the click silently, unlike the principal's button, which
    // explains why nothing is sent.
    const auto row = db->GetTable(
        QStringLiteral("SELECT xemail, xfirma, ximie, xnazwisko FROM zv_zadania WHERE id=") + item->fID);
    if (!row || row->GetEOF())
        return;
    const QString email = row->GetFields(0).trimmed();
    if (email.isEmpty())
        return;
    const QString name = ContractorName(row->GetFields(1), row->GetFields(2), row->GetFields(3));
    Host().WyslijWiadomosc(name + QLatin1Char('<') + email + QLatin1Char('>'), QStringLiteral("0"),
                           QStringLiteral("0"), QStringLiteral("0"), ID, ui->pnazwa->text(),
                           QString::number(IDPRELPR), QString::number(IDPREL), 0, true);
    ListaArchiwum->Refresh();
}

void TfProjekt::WiadomoscDOUczestnika(TQamListItem *item) {
    TQamDatabase *db = Host().SessionDatabase();
    if (!db || ui->PC->currentWidget() != ui->pgUczestnicy)
        return;
    const auto row =
        db->GetTable(QStringLiteral("SELECT pnazwa, pemail FROM zv_uczestnicy WHERE id=") + item->fID);
    // Here too a participant without an address is passed over without a message; the address is
    // tested before the mail window is asked for.
    if (!row || row->GetEOF() || row->GetFields(1).isEmpty())
        return;
    Host().WyslijWiadomosc(row->GetFields(0) + QStringLiteral(" <") + row->GetFields(1) + QLatin1Char('>'),
                           QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), ID,
                           ui->pnazwa->text(), QString::number(IDPRELPR), QString::number(IDPREL), 0, true);
    ListaArchiwum->Refresh();
}

void TfProjekt::btnZaproszenieClick() {
    if (!AutoFieldControl(Host(), ui->xemail, QString(), QStringLiteral("Adres e-mail nie może być pusty!"),
                          0))
        return;
    // The command names the project by its row id, so a new project has to be stored before the
    // invitation goes out. The address check comes first, so an empty address does not cause a
    // save.
    if (!EnsureSaved())
        return;
    QString value;
    if (Send(QStringLiteral("invitationtoadminproject"),
             {QStringLiteral("rowid=") + ID, QStringLiteral("xemail=") + ui->xemail->text()}, &value))
        Host().MyShowMessage(value, QString());
}

// ---- Progress and completion -------------------------------------------------------------------------

void TfProjekt::ZmianaStatusZadania(TQamListItem *item, bool ticked) {
    QStringList params{QStringLiteral("rowid=") + item->fID, QStringLiteral("projectid=") + ID};
    // Ticking sends today's date, status 4 and progress 100. Unticking sends progress 0 and the
    // date 1970-01-01, and leaves pstatus out of the request.
    if (ticked)
        params << QStringLiteral("pdata_end=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
               << QStringLiteral("pstatus=4") << QStringLiteral("ppostep=100");
    else
        params << QStringLiteral("ppostep=0") << QStringLiteral("pdata_end=1970-01-01");
    // The entry's own bar moves at once, to its maximum or minimum. The project's bar waits for a
    // successful answer, as its mean is counted from the table.
    if (auto *pasek = item->FindAs<QProgressBar>(QStringLiteral("pasek")))
        pasek->setValue(ticked ? pasek->maximum() : pasek->minimum());
    if (Send(QStringLiteral("addtask"), params))
        OdswiezPasekPostepu();
}

void TfProjekt::pdata_endChange() {
    if (!ui->pdata_end->Checked())
        return;
    // Ticking the end date raises a lower status to 4, so index 1 becomes 4, while 5, "Anulowany",
    // stays. Removing the tick changes neither the status nor the progress.
    if (ui->pstatus->currentIndex() < 4)
        ui->pstatus->setCurrentIndex(4);
    if (!fPostepZadan)
        ui->ppostep->setValue(ui->ppostep->maximum());
}

void TfProjekt::pstatusChange() {
    // The reverse of pdata_endChange: choosing status 4 ticks the end date when it is still off.
    // Moving to another status does not remove the tick.
    if (ui->pstatus->currentIndex() != 4 || ui->pdata_end->Checked())
        return;
    ui->pdata_end->SetChecked(true);
    if (!fPostepZadan)
        ui->ppostep->setValue(ui->ppostep->maximum());
}

void TfProjekt::SetProgressFromPointer(int x) {
    // A width of at least 1 keeps the division valid. On a bar 200 wide, x 50 is 25 percent before
    // rounding. A drag can leave the bar, so x 250, or 125 percent, is held to 100 and a negative
    // x to 0.
    const int width = std::max(1, ui->ppostep->width());
    ui->ppostep->setValue(std::clamp(RoundProgress(double(x) / width * 100.0), 0, 100));
}

bool TfProjekt::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == ui->ppostep && (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A move event reports no button of its own, so the held buttons are tested: the left one
        // alone must be down. False lets the bar handle the event as well.
        if (mouse->buttons() == Qt::LeftButton && !fPostepZadan)
            SetProgressFromPointer(int(mouse->position().x()));
        return false;
    }
    if (type == QEvent::KeyPress) {
        QWidget *focus = QApplication::focusWidget();
        // An unhandled key travels up through the parents and meets this filter again at each
        // watched one. Testing for the focused widget, or the window when the focus is not inside
        // it, makes the list react once per key press.
        if (watched == (focus && focus->window() == this ? focus : this)) {
            // The project window does not close on Escape.
            if (ListPageKeyDown(PageList(), static_cast<QKeyEvent *>(event)))
                return true;
        }
    }
    return TQamEditor::eventFilter(watched, event);
}
