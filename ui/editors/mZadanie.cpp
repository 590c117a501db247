/*
 * Edits one project task in a window: its basic data, its contractor and the messages and lists
 * that belong to it. LoadRecord takes IDZO and IDPREL from the server's answer, and these two ids
 * then steer the rest: IDZO is the linked contact that SaveParams sends back, while a positive
 * IDPREL marks a commissioned task, whose contractor fields are closed, whose progress bar cannot
 * be dragged and whose linked project supplies ListaZadan. End date, status and progress are kept
 * in step by pdata_endChange and pstatusChange. CheckFields may set IDZO, so it has to run before
 * SaveParams.
 */
#include "ui/editors/mZadanie.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamArchivePage.h"
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mProjekt.h"
#include "ui/editors/mProjektEntries.h"
#include "ui/lists/QamListItems.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include "ui_mZadanie.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>

namespace {

Q_LOGGING_CATEGORY(lcZadanie, "zorvek.editors.task", QtWarningMsg)

} // namespace

TfZadanie::TfZadanie(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_zadania"), QStringLiteral("addtask"), parent),
      ui(std::make_unique<Ui::TfZadanie>()), fEntries(std::make_unique<TProjectEntries>(host)) {
    ui->setupUi(this);
    static const char *statuses[] = {"Wprowadzony",   "W trakcie realizacji", "Zgłoszony do akceptacji",
                                     "Zaakceptowany", "Zakończony",           "Anulowany"};
    // Codes are added in rising order, so an item's index equals its code. The completion handlers
    // rely on this when they treat index 4 as "Zakończony"; a status inserted in the middle would
    // break them.
    for (int code = 0; code < 6; ++code)
        ui->pstatus->AddItem(QString::number(code), QString::fromUtf8(statuses[code]));
    ui->pstatus->setCurrentIndex(0);
    // Each picker already holds today at midnight but stays unticked, so a new task starts without
    // a deadline or an end date.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    for (TQamDatePicker *picker : {ui->pdata_termin, ui->pdata_end}) {
        picker->SetDateTime(today);
        picker->SetChecked(false);
    }
    ui->xkraj->setText(QStringLiteral("Polska"));
    ConnectFieldCheck(ui->xnip, QStringLiteral("#NIP#"));
    ConnectFieldCheck(ui->xregon, QStringLiteral("#REGON#"));
    ConnectFieldCheck(ui->xpesel, QStringLiteral("#PESEL#"));
    ConnectFieldCheck(ui->xbank, QStringLiteral("#IBAN#"));
    ConnectFieldCheck(ui->xemail, QStringLiteral("#EMAIL#"));
    QamFormControls(this); // the window's own controls, before list entries exist
    // Stays hidden until LoadRecord finds a positive IDPREL.
    ui->PC->setTabVisible(ui->PC->indexOf(ui->pgZadaniaZleceniobiorcy), false);

    TQamDatabase *db = host.SessionDatabase();
    ListaZadan = std::make_unique<TQamListItems>(ui->pgZadaniaZleceniobiorcy, db, this);
    ListaZadan->fOrderBy = QStringLiteral("pnazwa");
    ListaZadan->fSearchBy = QStringLiteral("pnazwa");
    ListaZadan->onAdd = [this](TQamListItem *item, TQamTable *table) {
        fEntries->AddPodZadanie(item, table);
    };
    // DodajEdytujPodZadanie: the contractor's tasks are his to edit.
    ListaZadan->onDblClick2 = [](const QString &) {};
    ListaArchiwum = new TQamArchivePage(*this, ui->pgArchiwum, QStringLiteral("zadania"));
    // A click on a contractor inside an entry drawn by fEntries comes back to this window, which
    // knows the ids a message needs.
    fEntries->OnContractor = [this](TQamListItem *item) { ZleceniobiorcaClick(item); };

    connect(ui->btnSzukaj, &QPushButton::clicked, this, &TfZadanie::btnSzukajClick);
    connect(ui->btnWyslijWiadomosc, &QPushButton::clicked, this, &TfZadanie::btnWyslijWiadomoscClick);
    connect(ui->btnZaproszenie, &QPushButton::clicked, this, &TfZadanie::btnZaproszenieClick);
    connect(ui->pstatus, &QComboBox::activated, this, &TfZadanie::pstatusChange);
    // The signal is clicked, which Qt emits for the user's action and not for a setChecked call.
    // The combo's activated likewise ignores setCurrentIndex, so the two handlers can change each
    // other's control without calling each other in a loop.
    if (auto *tick = ui->pdata_end->findChild<QCheckBox *>(QStringLiteral("qt_picker_check")))
        connect(tick, &QCheckBox::clicked, this, &TfZadanie::pdata_endChange);
    FormCreate();
}

// Defined here because the unique_ptr members can only delete types that are complete, and the
// header merely forward-declares them.
TfZadanie::~TfZadanie() = default;

// ---- Loading and saving ------------------------------------------------------------------------------

bool TfZadanie::LoadRecord(const QStringList &names) {
    // The local copy of the task follows what the server answered (and the tasks tab with it).
    try {
        UpdateDataInTable(Host(), Table(), ID, RowDocument(names));
    } catch (const EQamError &error) {
        // A failed local write is only logged: the window goes on with the values the server sent.
        qCWarning(lcZadanie) << "local copy of the task not written:" << error.Message();
    }
    IDZO = GetValueFromFile(names, QStringLiteral("xid"), QStringLiteral("0"));
    // A missing field or text that is no number gives 0, which means not commissioned.
    IDPREL = GetValueFromFile(names, QStringLiteral("id_projekt_rel"), QStringLiteral("0")).toLongLong();
    // Read from the bar itself, so the form has to be filled from the record before this point.
    // RestoreLoadedProgress returns to this value.
    fLoadedProgress = ui->ppostep->value();
    if (IDPREL > 0) {
        // The contractor works on it in his own project: only a message can go to him.
        for (QWidget *control : ui->pgZleceniobiorca->findChildren<QWidget *>())
            if (qobject_cast<QLineEdit *>(control) || qobject_cast<QPushButton *>(control))
                control->setEnabled(false);
        // Must follow the loop, which disables every button found on the contractor page at any
        // depth.
        ui->btnWyslijWiadomosc->setEnabled(true);
        ui->PC->setTabVisible(ui->PC->indexOf(ui->pgZadaniaZleceniobiorcy), true);
    }
    const QString project = GetValueFromFile(names, QStringLiteral("id_projekt"), QStringLiteral("0"));
    if (TQamDatabase *db = Host().SessionDatabase()) {
        // An empty or non-numeric id_zadania converts to 0 and disables the box, while "5" enables
        // it. When the project has no local row, the box keeps the state it had.
        const auto row =
            db->GetTable(QStringLiteral("SELECT id_zadania FROM zv_projekty WHERE id=") + project);
        // Only a project commissioned by a principal has one to show the task to.
        if (row && !row->GetEOF())
            ui->pppokazzlec->setEnabled(row->GetFields(0).trimmed().toInt() >= 1);
    }
    // Comes after IDPREL is set, because the query of the contractor's tasks is built from it.
    OdswiezTabelki();
    if (!IDZO.isEmpty() && IDZO != QLatin1String("0"))
        ui->btnSzukaj->setText(QStringLiteral("Usuń powiązanie"));
    return true;
}

QString TfZadanie::RecordName() const {
    const QString name = ui->pnazwa->text().trimmed();
    return IDPREL > 0 ? name + QStringLiteral(" (Zadanie zlecone)") : name;
}

QWidget *TfZadanie::FocusControl() const {
    return ui->pnazwa;
}

// The question is asked only for a new task with no linked contact and with a company, first name
// or surname typed; an e-mail address alone does not trigger it. Every path returns true, so this
// step never blocks the save.
bool TfZadanie::CheckFields() {
    if (!IsNew() || (!IDZO.isEmpty() && IDZO != QLatin1String("0")) ||
        (ui->xfirma->text().isEmpty() && ui->ximie->text().isEmpty() && ui->xnazwisko->text().isEmpty()))
        return true;
    if (Host().Prompt().Ask(
            QStringLiteral("Dodawanie zleceniobiorcy"),
            QStringLiteral("Czy chcesz dodać tego zleceniobiorcę do swojej listy kontaktów?")) !=
        TUserPrompt::Yes)
        return true;
    QStringList params = ContactParamsFromPage(this, ui->pgZleceniobiorca);
    QString value;
    try {
        // Only result 10 is taken as success. The answer is then the new contact's id: " 42 "
        // becomes "42", and SaveParams sends it as xid in the same save. Text that is no number
        // becomes "0", which means no link.
        if (Host().SendCommand(this, QStringLiteral("addcontact"), &params, value) == 10) {
            IDZO = QString::number(value.trimmed().toLongLong());
            Host().RefreshTable(QStringLiteral("zv_kontakty"));
        }
    } catch (const EQamError &error) {
        qCWarning(lcZadanie) << "contractor not added to the contacts:" << error.Message();
    }
    return true; // the task is saved whether the contact was added or not
}

QStringList TfZadanie::SaveParams() {
    QStringList params;
    for (QWidget *page : {ui->pgDanePodstawowe, ui->pgZleceniobiorca, ui->pgUprawnienia})
        GetFieldsFromForm(params, this, page);
    // These ids come from members and not from the pages' controls, so they are added by hand. For
    // a new task rowid is empty or "0".
    params << QStringLiteral("projectid=") + ID_PROJEKT << QStringLiteral("rowid=") + ID
           << QStringLiteral("xid=") + IDZO;
    return params;
}

// When a project window opened this editor, that window's lists are reloaded instead of the base
// refresh. The cast gives null for no parent project or for another kind of window.
void TfZadanie::RefreshAfterSave() {
    if (auto *project = qobject_cast<TfProjekt *>(fParentProject.data()))
        project->OdswiezTabelki();
    else
        TQamEditor::RefreshAfterSave();
}

// ---- Lists -------------------------------------------------------------------------------------------

void TfZadanie::OdswiezTabelki() {
    ListaZadan->fQuery =
        QStringLiteral("SELECT * FROM zv_zadania WHERE id_projekt=") + QString::number(IDPREL);
    ListaZadan->Refresh();
    ListaArchiwum->ShowTask(ID);
}

// Gives the list on the visible page, or null on a page without one. The caller does not own the
// result.
TQamListItems *TfZadanie::PageList() const {
    QWidget *page = ui->PC->currentWidget();
    if (page == ui->pgZadaniaZleceniobiorcy)
        return ListaZadan.get();
    if (page == ui->pgArchiwum)
        return &ListaArchiwum->List();
    return nullptr;
}

void TfZadanie::PokazOknoWiadomosci(const QString &aid) {
    ListaArchiwum->PokazOknoWiadomosci(aid);
}

// ---- Contractor, messages, invitation ----------------------------------------------------------------

void TfZadanie::btnSzukajClick() {
    LinkContact(Host(), this, ui->pgZleceniobiorca, ui->btnSzukaj, IDZO,
                QStringLiteral("Czy wraz z powiązaniem usunąć dane o zleceniobiorcy?"));
}

void TfZadanie::btnWyslijWiadomoscClick() {
    const QString email = ui->xemail->text().trimmed();
    if (email.isEmpty()) {
        Host().MyShowMessage(
            QStringLiteral(
                "Zleceniobiorca musi posiadać adres e-mail aby można było do niego wysłać wiadomość!"),
            QStringLiteral("Brak adresu e-mail"));
        return;
    }
    const QString name = ContractorName(ui->xfirma->text(), ui->ximie->text(), ui->xnazwisko->text());
    // The recipient goes as name<address> with the last flag false. ZleceniobiorcaClick passes the
    // author's id and true instead, and swaps the places of IDPREL and ID_PROJEKT, so the two
    // calls must not be merged without care.
    Host().WyslijWiadomosc(name + QLatin1Char('<') + email + QLatin1Char('>'), QStringLiteral("0"),
                           QStringLiteral("0"), QStringLiteral("0"), QString::number(IDPREL),
                           ui->pnazwa->text(), ID_PROJEKT, ID, 0, false);
}

void TfZadanie::ZleceniobiorcaClick(TQamListItem *item) {
    TQamDatabase *db = Host().SessionDatabase();
    if (!db || ui->PC->currentWidget() != ui->pgZadaniaZleceniobiorcy)
        return;
    // The author is looked up in the local table by the entry's id; if the row is not there, the
    // click does nothing.
    const auto row = db->GetTable(QStringLiteral("SELECT idu_autor FROM zv_zadania WHERE id=") + item->fID);
    if (!row || row->GetEOF())
        return;
    Host().WyslijWiadomosc(row->GetFields(0), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                           ID_PROJEKT, ui->pnazwa->text(), QString::number(IDPREL), ID, 0, true);
    ListaArchiwum->Refresh();
}

void TfZadanie::btnZaproszenieClick() {
    if (!AutoFieldControl(Host(), ui->xemail, QString(), QStringLiteral("Adres e-mail nie może być pusty!"),
                          0))
        return;
    // The invitation refers to the task by its id, so a new task is saved first. The null sender
    // keeps the window open after that save.
    if (IsNew())
        btnOKClick(nullptr);
    // Saved puts the server's id into ID, so a task that still counts as new was not saved and no
    // invitation goes out.
    if (IsNew())
        return;
    QString value;
    if (Send(QStringLiteral("invitationtoproject"),
             {QStringLiteral("rowid=") + ID, QStringLiteral("projectid=") + ID_PROJEKT,
              QStringLiteral("xemail=") + ui->xemail->text()},
             &value))
        Host().MyShowMessage(value, QString());
}

// ---- Progress and completion -------------------------------------------------------------------------

void TfZadanie::RestoreLoadedProgress() {
    if (IDPREL > 0)
        ui->ppostep->setValue(fLoadedProgress);
}

void TfZadanie::pdata_endChange() {
    if (!ui->pdata_end->Checked())
        return RestoreLoadedProgress();
    // Statuses 0 to 3 move up to 4, while 5 ("Anulowany") is kept. Removing the tick later does
    // not bring the earlier status back.
    if (ui->pstatus->currentIndex() < 4)
        ui->pstatus->setCurrentIndex(4);
    ui->ppostep->setValue(ui->ppostep->maximum());
}

void TfZadanie::pstatusChange() {
    // A ticked end date wins: after choosing status 4, which ticks it, going back to status 1
    // changes neither date nor progress until the tick is removed.
    if (ui->pdata_end->Checked())
        return;
    if (ui->pstatus->currentIndex() != 4)
        return RestoreLoadedProgress();
    ui->pdata_end->SetChecked(true);
    ui->ppostep->setValue(ui->ppostep->maximum());
}

bool TfZadanie::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == ui->ppostep && (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The comparison is exact, so a drag with a second button held down is ignored too.
        if (mouse->buttons() == Qt::LeftButton && IDPREL <= 0) {
            // The lower bound of 1 prevents a division by zero. On a bar 200 wide, x = 50 gives 25
            // percent; a drag out to x = 230 gives 115, which is clamped to 100.
            const int width = std::max(1, ui->ppostep->width());
            ui->ppostep->setValue(std::clamp(RoundProgress(mouse->position().x() / width * 100.0), 0, 100));
        }
        return false;
    }
    if (type == QEvent::KeyPress) {
        QWidget *focus = QApplication::focusWidget();
        // An unhandled key press travels from the focused control up through its parents and could
        // pass this filter several times. Accepting it for one object only, the focused control or
        // else the window, makes the list react once.
        if (watched == (focus && focus->window() == this ? focus : this) &&
            ListPageKeyDown(PageList(), static_cast<QKeyEvent *>(event)))
            return true; // Escape never closes the task window either
    }
    return TQamEditor::eventFilter(watched, event);
}
