// The session of the main window: the commands and the server link's host, login with the first
// synchronisation, logout, offline mode, the ping and system timers, due reminders, and the hooks
// that the windows of other units fill in.
#include "app/mGlowny.h"

#include "db/QamDatabases.h"
#include "server/AnaliseXML.h"
#include "server/mSymulatorSerwera.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include "ui_mGlowny.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

// Carries a login session from the login page to logout and routes server traffic, list refreshes
// and timers for the main window. LogIn stores the user, opens the database named after the
// address, synchronises it, fills the lists and starts the ping timer; Logout takes the same state
// down again. Commands go through fCommandClient, and an answer can log the session out while the
// caller is still running, so code that goes on to use QamDB after a command tests it again. The
// lists hold a plain pointer to that database and must be detached before it is destroyed.
// SystemTimerTimer starts the automatic login on its first tick and later raises due reminders.
Q_LOGGING_CATEGORY(lcSession, "zorvek.session", QtWarningMsg)

} // namespace

// Commands ---------------------------------------------------------------------------------------

int TfGlowny::SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue) {
    return fCommandClient->SendCommand(frm, Cmd, Params, ResultValue);
}

int TfGlowny::AnaliseXML(QObject *frm, const QString &XMLData, QStringList *Params, QString &ResultValue) {
    return fInterpreter->AnaliseXML(frm, XMLData, Params, ResultValue);
}

// The window keeps ownership. The pointer is null outside a session, and LogIn and Logout destroy
// the database, so a caller must not keep it across a command.
TQamDatabase *TfGlowny::SessionDatabase() {
    return QamDB.get();
}

void TfGlowny::RefreshList(TLinkList list) {
    switch (list) {
    case TLinkList::Projekty:
        RefreshIfAttached(ListaProjekt.get());
        break;
    case TLinkList::Kontakty:
        RefreshIfAttached(ListaKontakt.get());
        break;
    case TLinkList::Powiadomienia:
        RefreshIfAttached(ListaPowiadomienia.get());
        break;
    case TLinkList::Notatki:
        RefreshIfAttached(ListaNotatek.get());
        break;
    case TLinkList::Zadania:
        RefreshIfAttached(ListaZadan.get());
        break;
    }
}

// ClearLists leaves fQamDB null, so a refresh asked for outside a session ends here instead of
// querying a database that is gone.
void TfGlowny::RefreshIfAttached(TQamListItems *list) {
    if (list && list->fQamDB)
        list->Refresh();
}

// True means that the contact is known: either its label was updated, or it is a row whose entry
// or label does not exist yet. False means that there is no list or no such row.
bool TfGlowny::ShowContactPresence(const QString &contactId, const QString &code) {
    if (!ListaKontakt)
        return false;
    // An entry not made yet asks for the remembered code when it is made.
    TQamListItem *item = ListaKontakt->FindMadeItemByID(contactId);
    auto *label = item ? item->FindAs<QLabel>(QStringLiteral("status")) : nullptr;
    if (label)
        ShowPresence(label, code);
    return label || ListaKontakt->HasRowID(contactId);
}

void TfGlowny::OpenUrl(const QUrl &url) {
    if (fOptions.UrlOpener)
        fOptions.UrlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

// Returns null if frm is not a widget or has no descendant named "panelTop". The bar is a child of
// that panel, so it is deleted with it unless the caller removes it sooner.
QObject *TfGlowny::ShowBusyIndicator(QObject *frm) {
    auto *window = qobject_cast<QWidget *>(frm);
    QWidget *panel = window ? window->findChild<QWidget *>(QStringLiteral("panelTop")) : nullptr;
    if (!panel)
        return nullptr;
    // A spinning bar, square, at the panel's right edge, centred in its height.
    auto *indicator = new QProgressBar(panel);
    indicator->setObjectName(QStringLiteral("AniIndicator"));
    // An empty range, 0 to 0, is what makes QProgressBar show a busy state instead of a
    // percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    // A panel 400 wide and 50 high gives a side of 40, x = 400 - 40 - 5 = 355 and y = 25 - 20 = 5.
    // The lower bound of 1 keeps a panel of height 10 or less from giving an empty or negative
    // size.
    const int side = std::max(1, panel->height() - 10);
    indicator->setGeometry(panel->width() - side - 5, panel->height() / 2 - side / 2, side, side);
    indicator->show();
    QCoreApplication::processEvents();
    return indicator;
}

void TfGlowny::HTTPWorkBegin(QObject *sender, TWorkMode mode, qint64 total) {
    Q_UNUSED(sender);
    qCDebug(lcSession) << (mode == wmRead ? "answer" : "request") << "transfer begins:" << total << "bytes";
    if (!MProgress)
        return;
    // QProgressBar counts in int, so a larger total is capped: 3000000000 becomes 2147483647.
    // HTTPWork caps its count in the same way, so the position cannot pass a capped maximum
    // through overflow.
    const int maximum = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    for (QProgressBar *bar : {ui->pasek, MProgress}) {
        bar->setMaximum(maximum);
        bar->setValue(0);
    }
    MProgress->setVisible(true);
    QCoreApplication::processEvents();
}

void TfGlowny::HTTPWork(QObject *sender, TWorkMode mode, qint64 count) {
    Q_UNUSED(sender);
    Q_UNUSED(mode);
    // Without MProgress neither bar moves, ui->pasek included; the three transfer hooks share this
    // rule.
    if (!MProgress)
        return;
    const int position = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    ui->pasek->setValue(position);
    MProgress->setValue(position);
    // Repaints the bars during the transfer, but also delivers input and timer events, so other
    // slots of this window can run before the command returns.
    QCoreApplication::processEvents();
}

void TfGlowny::HTTPWorkEnd(QObject *sender, TWorkMode mode) {
    Q_UNUSED(sender);
    qCDebug(lcSession) << (mode == wmRead ? "answer" : "request") << "transfer ends";
    if (!MProgress)
        return;
    // The last reported count may fall short of the total, so both bars are filled here
    // explicitly.
    ui->pasek->setValue(ui->pasek->maximum());
    MProgress->setValue(MProgress->maximum());
    QCoreApplication::processEvents();
}

// Session ----------------------------------------------------------------------------------------

void TfGlowny::ShowDatabaseError(const EQamError &error) {
    qCWarning(lcSession) << "database error:" << error.Message();
    fPrompt.ShowPlainMessage(error.Message());
}

// Sends "login" with both fields trimmed and opens the session on code 10 only. The answer then
// supplies the user: the joined params become the name and value becomes the id. Any other code is
// shown and leaves the login page in place.
void TfGlowny::btnZalogujClick() {
    // The login page stays disabled while the login runs, whatever its outcome.
    QWidget *const page[] = {ui->eEmail, ui->eHaslo, ui->btnZaloguj, ui->btnPrzypomnijHaslo};
    for (QWidget *control : page)
        control->setEnabled(false);
    // The order matters: all four controls are enabled first, then ActionListUpdate switches the
    // password reminder button off again in offline mode.
    const auto enableAgain = qScopeGuard([this, &page] {
        for (QWidget *control : page)
            control->setEnabled(true);
        ActionListUpdate();
    });
    QCoreApplication::processEvents();

    const QString email = ui->eEmail->currentText().trimmed();
    const QString password = ui->eHaslo->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        MyShowMessage(QStringLiteral("Pola <b>e-mail</b> i <b>hasło</b> nie mogą być puste!"),
                      QStringLiteral("Błędne dane!"));
        return;
    }
    try {
        QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=") + password};
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("login"), &params, value);
        if (code == 10)
            LogIn(email, password, params.join(QStringLiteral("\r\n")), value);
        else
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
        // Without a database there is no session to go on with.
        if (!QamDB && User.IsLoggedIn())
            Logout();
    }
    // Reached after a refused login or a caught database error too; only the empty-field return
    // skips it. The local copies are needed because a Logout on the way has already cleared the
    // password field.
    RememberLogin(email, password);
}

// An unticked box writes empty strings, which erases whatever an earlier login had stored.
void TfGlowny::RememberLogin(const QString &email, const QString &password) {
    const bool remember = ui->cbAutoLogin->isChecked();
    SetToConfigString(QStringLiteral("LastLogin"),
                      remember ? QString::fromLatin1(QamZakodujDane(email.toUtf8())) : QString());
    SetToConfigString(QStringLiteral("LastPass"), remember ? fVault.Protect(password) : QString());
}

// Expects a login that the server has accepted. The steps depend on each other: the user must be
// set before LoadAlLData looks up its data by address and id, and the database must be open and
// synchronised before the lists are filled from it.
void TfGlowny::LogIn(const QString &Email, const QString &Password, const QString &Name, const QString &ID) {
    // 1.
    User.Email = Email;
    User.Password = Password;
    User.ID = ID;
    User.Name = Name;
    // Only a starting value: LoadAlLData replaces it, and fills Users_id, once the synchronised
    // data can be read.
    User.SuperID = ID;
    User.Users_id.clear();
    setWindowTitle(ProgramCaption() + QStringLiteral(" - ") + Name);
    // 2. The lists let go of a database still open from an earlier session first.
    ClearLists();
    // Closes the old database before the new one is built. Assignment alone would construct the
    // new object first, leaving two open at once, possibly on the same file.
    QamDB.reset();
    if (!IsDatabaseName(Email)) {
        // The address names a file in the data folder; one that would lead elsewhere is refused.
        Logout();
        MyShowMessage(QStringLiteral("Podano nieprawidłowy e-mail i/lub hasło"),
                      QStringLiteral("Błędne dane!"));
        return;
    }
    // If opening throws, QamDB stays null, and the handler in btnZalogujClick takes that as the
    // sign to log out.
    QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                           SessionDatabaseFile(Email));
    // 3. 6 (notifications) and anything out of range open the contacts.
    int page = GetFromConfigInt(QStringLiteral("PageIndex"), pgKontakty);
    // PageIndex is the tab index that Logout saved at the end of an earlier session.
    if (page < pgKontakty || page > pgNotatki)
        page = pgKontakty;
    ShowOnlyPages({pgKontakty, pgProjekty, pgZadania, pgKalendarz, pgNotatki}, page);
    ActionListUpdate();
    // 4. Code -900 has logged the session out by now: nothing below has a database to work on.
    QStringList params = SyncParameters(*QamDB);
    QString value;
    qCDebug(lcSession) << "synchronisation asked";
    int code = SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
    // A failed synchronisation does not end the login by itself: while QamDB stands, the session
    // goes on with what the local database already holds. The ping below is treated the same way.
    if (code < 1)
        ShowErrorCode(code);
    if (!QamDB)
        return;
    // 5.
    QamDB->ExecSQL(QStringLiteral("UPDATE zv_projekty SET aktywny=0"));
    // 6. and 7.
    LoadAlLData();
    ResetWorkMode();
    // 8.
    qCDebug(lcSession) << "lists filling";
    SetUpLists();
    qCDebug(lcSession) << "lists filled";
    // 9.
    params.clear();
    code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
    if (code < 1)
        ShowErrorCode(code);
    if (!QamDB)
        return;
    // 10.
    qCDebug(lcSession) << "calendar and notifications filling";
    OdswiezKalendarz();
    OdswiezPowiadomienia();
    qCDebug(lcSession) << "calendar and notifications filled";
    // 11.
    RebuildRadioMenu();
    // 12.
    fPingIdle = 0;
    PingTimer->start();
}

// Needs User.Email and User.ID, which select the data. FtpSettings is overwritten only if the data
// contains such settings; otherwise the previous values stay.
void TfGlowny::LoadAlLData() {
    if (!QamDB)
        return;
    const TSessionData data = LoadSessionData(*QamDB, User.Email, User.ID);
    User.Users_id = data.Users_id;
    User.SuperID = data.SuperID;
    if (data.HasFtp)
        FtpSettings = data.Ftp;
}

// Needs an open database. Each list is configured with it before being refreshed, sorted or
// filtered. Notifications are only configured here; LogIn calls OdswiezPowiadomienia for them
// after the ping.
void TfGlowny::SetUpLists() {
    TQamDatabase *db = QamDB.get();
    fTabContents->Configure(TTabList::Powiadomienia, ListaPowiadomienia.get(), db);
    fTabContents->Configure(TTabList::Kontakty, ListaKontakt.get(), db);
    ListaKontakt->Refresh();
    mnTylkoSwojeKontaktyClick(nullptr);
    fTabContents->Configure(TTabList::Projekty, ListaProjekt.get(), db);
    sortujProjekty(nullptr);
    ukryjProjekty(nullptr);
    fTabContents->Configure(TTabList::Zadania, ListaZadan.get(), db);
    ListaZadan->Refresh();
    fTabContents->Configure(TTabList::Kalendarz, ListaKalendarz.get(), db);
    ListaKalendarz->Refresh();
    fTabContents->Configure(TTabList::Notatki, ListaNotatek.get(), db);
    ListaNotatek->Refresh();
}

// Must run before QamDB is reset, since the lists keep the raw pointer. popupOnItem is dropped
// first because it may refer to an item that Clear removes. Pages for which PageList gives no list
// are skipped.
void TfGlowny::ClearLists() {
    popupOnItem = nullptr;
    for (int page = pgKontakty; page <= pgPowiadomienia; ++page)
        if (TQamListItems *list = PageList(page)) {
            list->Clear();
            list->fQamDB = nullptr;
        }
}

void TfGlowny::RebuildRadioMenu() {
    ui->mnStacjeRadiowe->clear();
    int added = 0;
    const std::unique_ptr<TQamTable> stations =
        QamDB->GetTable(QStringLiteral("SELECT id, nazwa FROM zv_radio ORDER BY nazwa"));
    for (; !stations->GetEOF(); stations->Next()) {
        const QString id = stations->GetFieldByName(QStringLiteral("id"));
        QAction *station = ui->mnStacjeRadiowe->addAction(stations->GetFieldByName(QStringLiteral("nazwa")));
        station->setData(id);
        // The id is captured by value, because the action stays in the menu long after this loop
        // has moved on.
        connect(station, &QAction::triggered, this, [this, id] { RadioStationClick(id); });
        ++added;
    }
    // The player is built into the program: the menu needs only a station.
    ui->mnRadio->menuAction()->setVisible(added > 0);
}

// Works from the outside in: the server is told while the user and database still exist, then the
// identity is cleared, the record windows are closed, and only after the lists are detached is the
// database destroyed. It also runs when no one is logged in, and then skips the command.
void TfGlowny::Logout() {
    // 1. An answer to "logout" that itself says "logout" ends the session without another round.
    if (User.IsLoggedIn() && !fSendingLogout) {
        // Saved before ShowOnlyPages switches to the login page, which would otherwise be the
        // index remembered.
        SetToConfigInt(QStringLiteral("PageIndex"), ui->PC->currentIndex());
        QStringList params;
        QString value;
        fSendingLogout = true;
        const auto sent = qScopeGuard([this] { fSendingLogout = false; });
        // A database error while the answer is applied is only logged, so that the local part of
        // the logout still takes place.
        try {
            SendCommand(nullptr, QStringLiteral("logout"), &params, value);
        } catch (const EQamError &error) {
            qCWarning(lcSession) << "logout answer not applied:" << error.Message();
        }
    }
    // 2.
    User.Email.clear();
    User.Password.clear();
    User.Name.clear();
    User.ID = QStringLiteral("0");
    setWindowTitle(ProgramCaption());
    PingTimer->stop();
    // 3.
    CloseAlLWindows();
    // 4. Only the login page.
    ShowOnlyPages({pgStart}, pgStart);
    ui->eHaslo->clear();
    ResetWorkMode();
    // The next session, perhaps of another user, starts with no reminder counted as already shown.
    fRaisedReminders.clear();
    // 5. The calendar forgets the session's marks and pending reminders too.
    ClearLists();
    QamDB.reset();
    OdswiezKalendarz();
    ActionListUpdate();
}

void TfGlowny::CloseAlLWindows() {
    // Every record window has a child named "panelTop"; hidden ones are closed too. One that refuses
    // is asked again, but only after the others have been asked as often, so that it cannot keep
    // them open. A window that agreed is not asked again even while it still exists.
    QHash<QWidget *, int> asked;
    QSet<QWidget *> closed;
    // The limit covers all requests together, not each window. With one window that refuses and
    // two that agree, the two take one request each and the first gets the other 48, after which
    // the loop gives up and leaves it open.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QWidget *found = nullptr;
        // The windows are listed afresh each round, and the stored pointers serve only as keys, so
        // a window deleted in the meantime is not touched. The strict comparison picks the first
        // of those asked least often.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != this && !closed.contains(window) &&
                window->findChild<QWidget *>(QStringLiteral("panelTop")) &&
                (!found || asked.value(window) < asked.value(found)))
                found = window;
        if (!found)
            return;
        ++asked[found];
        if (found->close())
            closed.insert(found);
        QCoreApplication::processEvents();
    }
}

// A null Sender leaves the mode alone and only brings the check box and the actions into line with
// it; a real one toggles the mode first.
void TfGlowny::cbOfflineClick(QObject *Sender) {
    if (Sender)
        TrybOffline = !TrybOffline;
    ui->cbOffline->setChecked(TrybOffline);
    ActionListUpdate();
}

void TfGlowny::OdswiezListeBazDanych() {
    // The box keeps what it shows: the list offers addresses, it does not choose one.
    const QString shown = ui->eEmail->currentText();
    ui->eEmail->clear();
    const QStringList files = QDir(_PATHDB).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    // The file name without its three-character ".db" ending is the address: "abc.db" is offered
    // as "abc". Names starting with a dot are left out.
    for (const QString &file : files)
        if (!file.startsWith(u'.'))
            ui->eEmail->addItem(file.chopped(3));
    // QComboBox selects the first entry added to an empty box, so that selection is undone before
    // the earlier text is put back.
    ui->eEmail->setCurrentIndex(-1);
    ui->eEmail->setEditText(shown);
}

// Derives what is enabled from User.Email, QamDB and TrybOffline, so it has to be called again
// after any of them changes.
void TfGlowny::ActionListUpdate() {
    const bool hasEmail = !User.Email.isEmpty();
    ui->acWyloguj->setEnabled(hasEmail);
    ui->acEdytujKonto->setEnabled(hasEmail);
    ui->acOdswiezBazeDanych->setEnabled(QamDB != nullptr);
    ui->acNoweKonto->setEnabled(!TrybOffline);
    ui->btnNoweKonto->setEnabled(!TrybOffline);
    // The login page's button is disabled while a login runs.
    if (ui->btnZaloguj->isEnabledTo(ui->pgStart))
        ui->btnPrzypomnijHaslo->setEnabled(!TrybOffline);
}

void TfGlowny::btnPrzypomnijHasloClick() {
    OpenUrl(QUrl(ConfigString(QStringLiteral("PasswordReminderPage"))));
}

// Unlike a plain Logout, which also follows a failed login and keeps the stored credentials, this
// command erases them and unticks the box, so the next start does not log in by itself.
void TfGlowny::acWylogujExecute() {
    Logout();
    User.Password.clear();
    SetToConfigString(QStringLiteral("LastLogin"), QString());
    SetToConfigString(QStringLiteral("LastPass"), QString());
    ui->cbAutoLogin->setChecked(false);
}

void TfGlowny::acOdswiezBazeDanychExecute(QObject *Sender) {
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
        if (code <= 0) {
            ShowErrorCode(code);
            return;
        }
        // If the answer ended the session, the lists are already detached and RefreshIfAttached
        // passes over them. A null Sender makes a successful refresh silent.
        for (TQamListItems *list : {ListaNotatek.get(), ListaKontakt.get(), ListaPowiadomienia.get(),
                                    ListaProjekt.get(), ListaZadan.get(), ListaKalendarz.get()})
            RefreshIfAttached(list);
        if (Sender)
            MyShowMessage(QStringLiteral("Baza danych została odświeżona!"),
                          QStringLiteral("Odświeżona baza danych"));
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::acWyslijPingExecute() {
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
        if (code <= 0)
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::PingTimerTimer() {
    if (!User.IsLoggedIn()) {
        PingTimer->stop();
        return;
    }
    // Ticks 1 to 59 only count; the 60th sends the ping.
    if (++fPingIdle < 60)
        return;
    // Off while the ping is under way, so that its own ticks do not send another.
    PingTimer->stop();
    // The timer is restarted only for a session that still exists, because the answer to the ping
    // may have logged it out. The count starts again from zero after a failed ping too.
    const auto again = qScopeGuard([this] {
        fPingIdle = 0;
        if (User.IsLoggedIn())
            PingTimer->start();
    });
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
        if (code <= 0)
            ShowErrorCode(code);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::SystemTimerTimer() {
    const int tick = ++fSystemTicks;
    if (tick == 2 && FirstRun) {
        SystemTimer->stop();
        PokazPowitanie();
        SystemTimer->start();
    }
    if (tick == 1) {
        // Automatic login needs both fields filled as well as the ticked box; it then takes the
        // same path as a click on the button.
        if (!ui->eEmail->currentText().isEmpty() && !ui->eHaslo->text().isEmpty() &&
            ui->cbAutoLogin->isChecked()) {
            btnZalogujClick();
            ui->Kalendarz->update();
        } else {
            // Without credentials: the server can still announce a required update.
            acWyslijPingExecute();
        }
    }
    // A NextEvent not later than MinDate counts as no event. The timer is off while messages are
    // shown, so its ticks do not raise reminders on top of them.
    if (NextEvent > MinDate && QDateTime::currentDateTime() >= NextEvent) {
        SystemTimer->stop();
        ShowDueReminders();
        OdswiezKalendarz();
        SystemTimer->start();
    }
}

void TfGlowny::ShowDueReminders() {
    if (!QamDB)
        return;
    struct TReminder {
        QString Id, Nazwa, Opis, Data;
    };
    QList<TReminder> due;
    try {
        // Read first: a command below may log the session out and close the database.
        const std::unique_ptr<TQamTable> table =
            QamDB->GetTable(DueRemindersQuery(QDateTime::currentDateTime()));
        for (; !table->GetEOF(); table->Next())
            due.append({table->GetFieldByName(QStringLiteral("id")),
                        table->GetFieldByName(QStringLiteral("pnazwa")),
                        table->GetFieldByName(QStringLiteral("popis")),
                        table->GetFieldByName(QStringLiteral("pdata"))});
        for (const TReminder &reminder : std::as_const(due)) {
            // A reminder whose alarm the server could not clear (offline, refused) stays due in
            // the local copy; it is raised once per session and date, not on every tick.
            const QString key = reminder.Id + QLatin1Char('|') + reminder.Data;
            // Id 7 with date D gives the key "7|D", so the same reminder moved to another date has
            // a new key and is raised again.
            if (fRaisedReminders.contains(key))
                continue;
            fRaisedReminders.insert(key);
            QStringList params{QStringLiteral("rowid=") + reminder.Id};
            QString value;
            // The returned code is not examined: the message below appears even if the server
            // refused, provided the session is still open.
            SendCommand(nullptr, QStringLiteral("clearevent"), &params, value);
            if (!QamDB) // the answer ended the session
                break;
            MyShowMessage(reminder.Opis.isEmpty() ? reminder.Nazwa : reminder.Opis,
                          QStringLiteral("Przypomnienie: ") + reminder.Nazwa);
        }
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::eEmailKeyPress() {
    fEmailTyped = true;
}

void TfGlowny::eEmailExit() {
    fEmailTyped = false;
}

// Choosing an address from the list moves on to the password, but a selection that arises while
// the user is typing must not take the focus away. eEmailKeyPress sets that flag and eEmailExit
// clears it.
void TfGlowny::eEmailSelect() {
    if (!fEmailTyped && ui->eHaslo->isEnabled() && ui->eHaslo->isVisible())
        ui->eHaslo->setFocus();
}
