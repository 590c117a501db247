/*
 * Shows the user's account data, sends changes to the server and keeps the list of accounts under
 * the user's own. Loading first sends "getprofile" and, when that succeeds, fills the boxes from
 * the local zv_users row, so the command has to come before the query. Saving collects the same
 * boxes into "setprofile", and only an accepted save touches the session's password and settings.
 * Two pieces of state steer the rest: ListaUczestnikow is null for a linked account, and
 * popupOnItem holds the entry the menu was opened on until the list is filled again.
 */
#include "accounts/mKonto.h"

#include "accounts/AccountFigures.h"
#include "accounts/AccountHost.h"
#include "accounts/mSubkonto.h"
#include "db/QamDatabases.h"
#include "files/QamFtp.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/QamFormKeys.h"
#include "ui/lists/QamListItems.h"
#include "util/QamError.h"
#include "util/QamUserPrompt.h"

#include "ui_mKonto.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcKonto, "zorvek.accounts.account", QtWarningMsg)

QString Field(TQamTable &row, const char *name) {
    return row.GetFieldByName(QLatin1String(name));
}

// A child label of a list entry, created on the entry's first fill.
QLabel *EntryLabel(TQamListItem *item, const QString &name, int x, int y, int pointSize, bool bold) {
    // The lookup by name lets a second fill of the same entry reuse its label, so position and
    // font are set once and only the text changes later.
    auto *label = qobject_cast<QLabel *>(item->Find(name));
    if (!label) {
        label = new QLabel(item->Panel());
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSize(pointSize);
        font.setBold(bold);
        label->setFont(font);
        label->move(x, y);
        // Registered under the same name that Find looks for; without this each fill would put
        // another label on top of the old one.
        item->Add(label, name);
        // A child widget created after its parent is already visible stays hidden until it is
        // shown explicitly.
        label->show();
    }
    return label;
}

void SetLabel(QLabel *label, const QString &text) {
    label->setText(text);
    // The label is placed by hand, not by a layout, so it has to be resized after each text or a
    // longer one would be cut off.
    label->resize(label->sizeHint());
}

} // namespace

TfKonto::TfKonto(TAccountHost &host, QWidget *parent)
    : QDialog(parent), AutoRun(new QTimer(this)), fHost(host), ui(std::make_unique<Ui::TfKonto>()),
      popupUczestnicy(new QMenu(this)) {
    ui->setupUi(this);
    AutoRun->setInterval(20);
    AutoRun->setSingleShot(true);
    connect(AutoRun, &QTimer::timeout, this, &TfKonto::AutoRunTimer);
    // The button is passed as Sender, which makes a successful save close the window.
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(ui->btnOK); });
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &TfKonto::btnAnulujClick);
    connect(ui->btnSprawdz, &QPushButton::clicked, this, &TfKonto::btnSprawdzClick);
    // The id "0" asks for a new account; the menu's add action uses it too, while editing passes
    // the entry's own id.
    connect(ui->btnDodajKonto, &QPushButton::clicked, this, [this] { DodajEdytujKonto(QStringLiteral("0")); });

    popupUczestnicy->setObjectName(QStringLiteral("popupUczestnicy"));
    connect(popupUczestnicy->addAction(QStringLiteral("Dodaj konto")), &QAction::triggered, this,
            [this] { DodajEdytujKonto(QStringLiteral("0")); });
    // This action and the delete action are kept in members because RoznePopup switches them on
    // and off for each opening of the menu.
    fEdytujKonto = popupUczestnicy->addAction(QStringLiteral("Edytuj konto"));
    connect(fEdytujKonto, &QAction::triggered, this, [this] {
        if (popupOnItem)
            DodajEdytujKonto(popupOnItem->fID);
    });
    fUsunKonto = popupUczestnicy->addAction(QStringLiteral("Usuń konto"));
    connect(fUsunKonto, &QAction::triggered, this, &TfKonto::UsunKonto);
    popupUczestnicy->addSeparator();
    connect(popupUczestnicy->addAction(QStringLiteral("Odśwież listę")), &QAction::triggered, this,
            &TfKonto::OdswiezListe);
    // aboutToShow comes before the menu is drawn, so the entry is chosen and the actions are
    // enabled or disabled before the user can pick one.
    connect(popupUczestnicy, &QMenu::aboutToShow, this, &TfKonto::RoznePopup);

    // FormCreate.
    ui->PC->setCurrentIndex(0);
    fHost.Editors().RegisterCreateWindow(this);
    ui->pkraj->setText(QStringLiteral("Polska"));
    TQamDatabase *db = fHost.Editors().SessionDatabase();
    // For a linked account no list is created and ListaUczestnikow stays null; the methods that
    // use the list test for that. The FTP group is disabled here already, before any profile data
    // arrive.
    if (db && IsLinkedAccount(*db, fHost.UserEmail())) {
        ui->sInfo->show();
        ui->btnDodajKonto->setEnabled(false);
        EnableFtp(false);
    } else {
        CreateList();
    }
    // Installed on the application, the filter receives the events of all its objects, so
    // eventFilter has to pick out those of this window.
    qApp->installEventFilter(this); // key preview
}

// Defined here because the header only forward-declares Ui::TfKonto and TQamListItems, and
// unique_ptr needs the complete types to delete them.
TfKonto::~TfKonto() = default;

void TfKonto::EnableFtp(bool enabled) {
    // findChildren also goes down into nested widgets. The enabled state of p_ftp_address, one of
    // the boxes in this group, later tells saving and the connection test whether the FTP settings
    // are in use.
    for (QWidget *control : ui->sFTP->findChildren<QWidget *>())
        control->setEnabled(enabled);
}

void TfKonto::CreateList() {
    ListaUczestnikow = std::make_unique<TQamListItems>(ui->plcUczestnicy, fHost.Editors().SessionDatabase(), this);
    ListaUczestnikow->fQuery = QStringLiteral("SELECT * FROM zv_subkonta");
    // Converting the id to a number and back keeps anything but an integer out of the SQL; a text
    // that is no number becomes 0.
    ListaUczestnikow->fWhere = QStringLiteral("idu=") + QString::number(fHost.Editors().UserID().toLongLong());
    ListaUczestnikow->fOrderBy = QStringLiteral("pnazwa");
    ListaUczestnikow->fSearchBy = QStringLiteral("pnazwa");
    ListaUczestnikow->SetPopupMenu(popupUczestnicy);
    ListaUczestnikow->NotFoundLabel()->setText(QStringLiteral("Nie dodano jeszcze żadnych kont."));
    // Each filled entry passes through AddUczestnika, which also stores the row's id that editing
    // and deleting use later.
    ListaUczestnikow->onAdd = [this](TQamListItem *item, TQamTable *table) { AddUczestnika(item, table); };
    ListaUczestnikow->onDblClick2 = [this](const QString &id) { DodajEdytujKonto(id); };
}

// Fills one entry from its row. It may meet an entry that already has its widgets, so it creates
// only what is missing and sets every text, the colour and the frame's visibility anew.
void TfKonto::AddUczestnika(TQamListItem *item, TQamTable *table) {
    item->fID = Field(*table, "id");
    item->SetPopupMenu(popupUczestnicy);
    TQamItemPanel *panel = item->Panel();
    panel->setFixedHeight(80);
    // A pending sub-account (not accepted yet) is framed.
    auto *ramka = qobject_cast<QFrame *>(item->Find(QStringLiteral("ramka")));
    if (!ramka) {
        ramka = new QFrame(panel);
        ramka->setFrameShape(QFrame::Box);
        ramka->setLineWidth(4);
        // The frame covers the whole panel, so it is put beneath the other widgets.
        ramka->lower();
        item->Add(ramka, QStringLiteral("ramka"));
        panel->Anchor(ramka, TQamAnchor::Client);
    }
    // A plain box frame is drawn in the WindowText colour. A skin without a valid "LRGN" colour
    // leaves the panel's own.
    QPalette palette = panel->palette();
    if (const QColor lrgn = fHost.Editors().SkinSectionColor(QStringLiteral("LRGN")); lrgn.isValid())
        palette.setColor(QPalette::WindowText, lrgn);
    ramka->setPalette(palette);
    // An empty or non-numeric accept_time also converts to 0 and therefore counts as pending.
    const bool pending = Field(*table, "accept_time").toLongLong() == 0;
    ramka->setVisible(pending);

    SetLabel(EntryLabel(item, QStringLiteral("pnazwa"), 10, 6, 12, false), Field(*table, "pnazwa").trimmed());
    SetLabel(EntryLabel(item, QStringLiteral("email_et"), 10, 34, 9, false), QStringLiteral("E-mail:"));
    const QString email = Field(*table, "pemail");
    SetLabel(EntryLabel(item, QStringLiteral("email"), 60, 34, 9, true),
             email.isEmpty() ? QStringLiteral("---") : email);
    SetLabel(EntryLabel(item, QStringLiteral("data_et"), 10, 54, 9, false), QStringLiteral("Data:"));
    // A pending account shows when it was added, followed by "(oczekuje)"; an accepted one shows
    // when it was accepted.
    SetLabel(EntryLabel(item, QStringLiteral("data"), 60, 54, 9, true),
             pending ? AccountDate(Field(*table, "add_time").toLongLong()) + QStringLiteral(" (oczekuje)")
                     : AccountDate(Field(*table, "accept_time").toLongLong()));
}

void TfKonto::Load() {
    if (fHost.Editors().GetFromConfigInt(QStringLiteral("fastRead"), 1) == 1)
        AutoRunTimer();
    else
        AutoRun->start(); // counted from now; the window shows meanwhile
}

void TfKonto::AutoRunTimer() {
    // Matters when this is called directly while the timer is still running: without the stop the
    // profile would be loaded a second time.
    AutoRun->stop();
    TEditorHost &editors = fHost.Editors();
    QStringList params;
    QString value;
    int code = 0;
    try {
        // Only the code of the answer is used on success; the values shown come from the local row
        // read below. Any code but 10 ends the load with the boxes as they were.
        code = editors.SendCommand(this, QStringLiteral("getprofile"), &params, value);
    } catch (const EQamError &error) {
        editors.Prompt().ShowPlainMessage(error.Message());
        return;
    }
    if (code != 10) {
        editors.ShowErrorCode(code, &params);
        return;
    }
    TQamDatabase *db = editors.SessionDatabase();
    if (!db)
        return;
    try {
        const bool linked = IsLinkedAccount(*db, fHost.UserEmail());
        // Counted over all ids in UsersId, while the row below is the logged-in user's alone.
        const qint64 used = WebAttachmentBytes(*db, fHost.UsersId());
        const auto row = db->GetTable(QStringLiteral("SELECT * FROM zv_users WHERE id=") +
                                      QString::number(editors.UserID().toLongLong()));
        // The boxes are left untouched when the row is missing, and only the log tells of it.
        if (!row || row->GetEOF()) {
            qCWarning(lcKonto) << "the user's own row is missing";
            return;
        }
        // Pairs each box with its column, so a new text field needs one more line here. Every box
        // is overwritten, which means the country "Polska" set in the constructor lasts only until
        // the row is read.
        const struct {
            QLineEdit *box;
            const char *column;
        } boxes[] = {{ui->pfirma, "pcompany"},        {ui->pimie, "pname"},        {ui->pnazwisko, "psurname"},
                     {ui->padres, "paddress"},        {ui->pkodpocztowy, "ppostcode"}, {ui->pmiejscowosc, "pcity"},
                     {ui->pkraj, "pcountry"},         {ui->pnip, "pnip"},          {ui->pemail, "pemail"},
                     {ui->ptelefon, "pphone"},        {ui->p_ftp_address, "p_ftp_address"},
                     {ui->p_ftp_port, "p_ftp_port"},  {ui->p_ftp_login, "p_ftp_login"},
                     {ui->p_ftp_pass, "p_ftp_pass"},  {ui->p_ftp_dir, "p_ftp_dir"}};
        for (const auto &[box, column] : boxes)
            box->setText(Field(*row, column));
        ui->p_ftp_passiv->setChecked(Field(*row, "p_ftp_passiv") == QLatin1String("1"));
        ui->eDataOd->setText(AccountDate(Field(*row, "add_time").toLongLong()));
        ui->eDataDo->setText(AccountDate(Field(*row, "p_waznosc").toLongLong()));
        const qint64 quota = Field(*row, "p_zalaczniki").toLongLong();
        ui->eLimit->setText(editors.DostosujSize(quota));
        // A quota of 1000 bytes with 300 used passes 700 to DostosujSize; the difference is
        // negative when more is used than the quota allows.
        ui->eLimitDost->setText(editors.DostosujSize(quota - used));
        ui->eLimitKont->setText(Field(*row, "p_subkont"));
        const bool ftp = Field(*row, "p_ftp") == QLatin1String("1");
        ui->eFTP->setText(ftp ? QStringLiteral("TAK") : QStringLiteral("NIE"));
        // This only switches the group off. It stays enabled for an account that has FTP and is
        // not linked, and a disabled group is left out of the save.
        if (!ftp || linked)
            EnableFtp(false);
        ui->eTyp->setText(PlanName(Field(*row, "p_konto").toInt()) +
                          (linked ? QStringLiteral(" (powiązane)") : QString()));
        // The heading is the firm's name, or first name and surname when the firm is blank. The
        // outer trim removes the joining space if one of the two is empty.
        const QString firm = ui->pfirma->text().trimmed();
        ui->labelTop->setText(firm.isEmpty() ? (ui->pimie->text() + QLatin1Char(' ') + ui->pnazwisko->text()).trimmed()
                                             : firm);
        setWindowTitle(QStringLiteral("Edycja konta"));
        OdswiezTabelki();
    } catch (const EQamError &error) {
        editors.Prompt().ShowPlainMessage(error.Message());
    }
}

// Checks the form, sends it, and only after code 10 changes anything in the session. A failed
// check, an exception or another code leaves the window open with the user's input intact.
void TfKonto::btnOKClick(QObject *Sender) {
    TEditorHost &editors = fHost.Editors();
    if (ui->pfirma->text().trimmed().isEmpty() && ui->pimie->text().trimmed().isEmpty() &&
        ui->pnazwisko->text().trimmed().isEmpty()) {
        editors.MyShowMessage(QStringLiteral("Przynajmniej jedno z pól: <b>Nazwa firmy</b>, <b>imię</b> lub "
                                             "<b>nazwisko</b> - musi być wypełnione."),
                              QStringLiteral("Wymagane pola!"));
        ui->pfirma->setFocus();
        return;
    }
    const QString password = ui->ppass1->text();
    // An empty first box means the password is not being changed, whatever the second box holds.
    if (!password.isEmpty() && ui->ppass2->text() != password) {
        editors.MyShowMessage(QStringLiteral("Podano dwa różne <b>hasła</b>! Jeśli chcesz zmienić hasło wprowadź "
                                             "dwukrotnie nowe hasło."),
                              QStringLiteral("Źle podane nowe hasło!"));
        ui->ppass1->setFocus();
        return;
    }
    QStringList params;
    GetFieldsFromForm(params, this, ui->pgDanePodstawowe);
    // The FTP boxes are collected only while they can be edited, so an account without FTP does
    // not send values the user had no way to change.
    if (ui->p_ftp_address->isEnabled())
        GetFieldsFromForm(params, this, ui->sFTP);
    QString value;
    int code = 0;
    try {
        code = editors.SendCommand(this, QStringLiteral("setprofile"), &params, value);
    } catch (const EQamError &error) {
        editors.Prompt().ShowPlainMessage(error.Message());
        return;
    }
    if (code != 10) {
        // The list that carried the fields is passed on by address and is used here for the
        // details of the error.
        editors.ShowErrorCode(code, &params);
        return;
    }
    // Set before the Sender test, so a caller without a button can still read from Tag that the
    // save succeeded, although the steps below are skipped.
    Tag = 10;
    if (!Sender)
        return;
    // Comes after the server's consent; a refused save must leave the session on the password the
    // server still knows.
    if (!password.isEmpty())
        fHost.PasswordChanged(password);
    fHost.LoadAlLData();
    accept();
}

// Tries the values now in the boxes, saved or not. It does nothing when the group is disabled or
// the address is blank.
void TfKonto::btnSprawdzClick() {
    if (!ui->p_ftp_address->isEnabled() || ui->p_ftp_address->text().trimmed().isEmpty())
        return;
    TFtpSettings settings;
    settings.OwnServer = true;
    settings.Address = ui->p_ftp_address->text().trimmed();
    bool number = false;
    // "2121" is taken as it is; an empty or non-numeric box leaves number false and gives 21, the
    // standard FTP port.
    settings.Port = ui->p_ftp_port->text().trimmed().toInt(&number);
    if (!number)
        settings.Port = 21;
    settings.Login = ui->p_ftp_login->text();
    settings.Password = ui->p_ftp_pass->text();
    settings.Dir = ui->p_ftp_dir->text().trimmed();
    settings.Passive = ui->p_ftp_passiv->isChecked();
    // A client of its own: the store's connection stays as it is until the settings are saved.
    TQamFtp ftp;
    ftp.SetSettings(settings);
    QString failure;
    // Override cursors are stacked, so each path from here must reach the restore below; for this
    // reason a failure is only noted and reported afterwards.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // DirectoryFailed separates a wrong folder from a failed connection or login. NOOP is sent
    // only after a successful connect, and the error texts are read before Disconnect.
    if (ftp.Connect() != TFtpResult::Ok)
        failure = ftp.DirectoryFailed()
                      ? QStringLiteral("Nie można przejść do katalogu „%1”: ").arg(settings.Dir) + ftp.ErrorText()
                      : QStringLiteral("Nie można połączyć się z serwerem lub zalogować: ") + ftp.ErrorText();
    else if (ftp.Noop() != TFtpResult::Ok)
        failure = QStringLiteral("Serwer nie odpowiada na polecenie NOOP: ") + ftp.ErrorText();
    ftp.Disconnect();
    QApplication::restoreOverrideCursor();
    if (failure.isEmpty()) {
        fHost.Editors().MyShowMessage(QStringLiteral("Połączenie ustanowiono poprawnie."),
                                      QStringLiteral("Konfuguracja FTP prawidłowa"));
        return;
    }
    qCInfo(lcKonto) << "FTP test failed";
    // The message is HTML, so the server's reply and the folder name are escaped; a "<" in them
    // would otherwise be read as markup.
    fHost.Editors().MyShowMessage(QStringLiteral("Problem z połączeniem FTP. Odpowiedź serwera:<br><b><FONT "
                                                 "COLOR=\"#FF0000\">") +
                                      failure.toHtmlEscaped() + QStringLiteral("</FONT></b>"),
                                  QStringLiteral("Problem z konfiguracją"));
}

void TfKonto::btnAnulujClick() {
    Tag = 0;
    reject();
}

void TfKonto::DodajEdytujKonto(const QString &id) {
    // A linked account has no list and can neither add nor edit accounts, whichever way this is
    // called.
    if (!ListaUczestnikow)
        return;
    // exec runs its own event loop, in which the dialog could be destroyed together with its
    // parent. The QPointer then turns null, and deleting null does nothing.
    QPointer<TfSubkonto> frm(new TfSubkonto(fHost.Editors(), this));
    // Set before the dialog runs, because its save refreshes this window's list through the
    // pointer.
    frm->fParentList = this;
    if (frm->Load(id))
        frm->exec();
    delete frm.data();
}

void TfKonto::UsunKonto() {
    if (!popupOnItem)
        return;
    // The id and the name are copied before the question, since a refresh of the list clears
    // popupOnItem.
    const QString id = popupOnItem->fID;
    // Relies on the label that AddUczestnika registers as "pnazwa"; the two names have to stay the
    // same.
    const QString name = qobject_cast<QLabel *>(popupOnItem->Find(QStringLiteral("pnazwa")))->text();
    TEditorHost &editors = fHost.Editors();
    if (editors.Prompt().Ask(QStringLiteral("Usuwanie konta"),
                             QStringLiteral("Na pewno chcesz usunąć konto \"") + name +
                                 QStringLiteral("\" ze swojej korporacji?")) != TUserPrompt::Yes)
        return;
    QStringList params{QStringLiteral("rowid=") + id};
    QString value;
    int code = 0;
    try {
        code = editors.SendCommand(this, QStringLiteral("delcorp"), &params, value);
    } catch (const EQamError &error) {
        editors.Prompt().ShowPlainMessage(error.Message());
        return;
    }
    // The list is read again only once the server has confirmed the deletion; otherwise the entry
    // stays.
    if (code == 10)
        OdswiezTabelki();
    else
        editors.ShowErrorCode(code, &params);
}

void TfKonto::OdswiezListe() {
    QStringList params{QStringLiteral("table=zv_subkonta")};
    QString value;
    try {
        fHost.Editors().SendCommand(this, QStringLiteral("gettable"), &params, value);
    } catch (const EQamError &error) {
        fHost.Editors().Prompt().ShowPlainMessage(error.Message());
    }
    // Reached after an exception too, so the list then shows what the local table holds.
    OdswiezTabelki();
}

void TfKonto::OdswiezTabelki() {
    popupOnItem = nullptr; // the entries are filled again
    if (ListaUczestnikow)
        ListaUczestnikow->Refresh();
}

void TfKonto::RoznePopup() {
    // Cleared first, so a menu opened beside the entries or on another page cannot act on the
    // entry of an earlier menu.
    popupOnItem = nullptr;
    if (ListaUczestnikow && ui->PC->currentWidget() == ui->tsKorporacja) {
        popupOnItem = ListaUczestnikow->FindItem();
        if (popupOnItem) {
            ListaUczestnikow->LockSelect();
            popupOnItem->fTagField = QStringLiteral("subkonto");
        }
    }
    // Adding and refreshing need no entry and stay enabled.
    fEdytujKonto->setEnabled(popupOnItem != nullptr);
    fUsunKonto->setEnabled(popupOnItem != nullptr);
}

void TfKonto::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fHost.Editors().RegisterShowWindow(this);
}

// Returning true consumes the event; false lets it go on to its widget. Anything but key presses
// and wheel turns leaves at once, as the filter sees every event of the application.
bool TfKonto::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::Wheel)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this) // keys of this window only, not of its child windows
        return false;
    const bool listPage = ListaUczestnikow && ui->PC->currentWidget() == ui->tsKorporacja;
    if (type == QEvent::Wheel) {
        // Only vertical movement scrolls the list. A negative y, the wheel turned towards the
        // user, passes true to WheelStep.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        return listPage && wheel->angleDelta().y() != 0 &&
               ListaUczestnikow->WheelStep(wheel->globalPosition().toPoint(), wheel->angleDelta().y() < 0);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (listPage) {
        // Escape only hides a shown search bar here, never closes the window; a letter or digit
        // opens the search bar with it.
        const int code = key->key();
        if (code == Qt::Key_Escape) {
            ListaUczestnikow->CloseQuickSearch();
            return true;
        }
        // Any modifier rules the key out, so Shift+A or a digit on the numeric keypad does not
        // open the bar. Once the bar is visible, letters go on as ordinary input.
        if (key->modifiers() == Qt::NoModifier && !ListaUczestnikow->IsQuickSearchVisible() &&
            ((code >= Qt::Key_A && code <= Qt::Key_Z) || (code >= Qt::Key_0 && code <= Qt::Key_9))) {
            // text() keeps the case as typed, "a" for the A key, while the key code used as a
            // fallback gives "A".
            ListaUczestnikow->OpenQuickSearch(key->text().isEmpty() ? QChar(code) : key->text().at(0));
            return true;
        }
    }
    return DefaultFormKeyDown(this, key);
}
