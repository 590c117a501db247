// The program's main window: owner of the session state, the frame of tabs, menus, actions and
// tray, and the services every other window uses (messages and questions, result codes, settings,
// window registration, skins, the wait window).
// The session (login, synchronisation, ping, logout) lives here too; its window-free parts are in
// SessionLogic and PasswordVault, the command client and response interpreter in server/.
#pragma once

#include "app/LoginUser.h"
#include "app/PasswordVault.h"
#include "app/SessionLogic.h"
#include "server/CommandClient.h"
#include "server/LinkHost.h"
#include "util/QamSettings.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class EQamError;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class TfCzekac;
class TQamDatabase;
class TQamListItem;
class TQamListItems;
class TResponseInterpreter;
class TSymulatorSerwera;
class TTabContents;
enum class TTabList;
class TUserPrompt;
class TXMLBuffers;
struct TQamSkin;

namespace Ui {
class TfGlowny;
}

// What the window is given besides the prompt and the settings; the defaults are the desktop's.
struct TGlownyOptions {
    std::function<void(const QUrl &)> UrlOpener; // opens web pages; empty: QDesktopServices
    TCommandClientOptions Commands;              // time-outs and clock of the command client
    QString PasswordKeyFile;                     // key of the remembered password; empty: in _PATHDB
    std::function<bool()> TrayAvailable;         // the desktop shows tray icons; empty: ask the desktop
};

class TfGlowny : public QMainWindow, public TLinkHost {
    Q_OBJECT

public:
    // Pages of PC, in their order.
    enum TPage { pgStart, pgKontakty, pgProjekty, pgZadania, pgKalendarz, pgNotatki, pgPowiadomienia };

    // The prompt answers every message and question of the program; the settings are the
    // user's store. Both are borrowed and outlive the window. The window starts hidden and
    // logged out.
    TfGlowny(TUserPrompt &prompt, const TQamSettings &settings, TGlownyOptions options = {},
             QWidget *parent = nullptr);
    ~TfGlowny() override;

    // "Zorvek 2013 v" + major.minor of the program version.
    static QString ProgramCaption();

    // Settings of the user's store, opened on every call (see TQamSettings).
    qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const;
    bool GetFromConfigBool(const QString &name, bool defaultValue) const;
    QString GetFromConfigString(const QString &name, const QString &defaultValue) const;
    void SetToConfigInt(const QString &name, qint32 value) const;
    void SetToConfigBool(const QString &name, bool value) const;
    void SetToConfigString(const QString &name, const QString &value) const;
    const TQamSettings &Settings() const { return fSettings; }
    TUserPrompt &Prompt() const override { return fPrompt; }

    // Services for every window of the program.
    void RegisterCreateWindow(QWidget *frm);
    void RegisterShowWindow(QWidget *frm);
    void SetSkinColors(QWidget *frm);
    void DostosujKolory();
    // A byte count as text: "512 B", "1.50 KB", "2.00 MB".
    static QString DostosujSize(qint64 size);
    // The program's message window; line breaks of Body become <BR />.
    void MyShowMessage(const QString &Body, const QString &Title = QString()) override;
    // Reports a failed command; Lines are its result lines, or none.
    void ShowErrorCode(int Code, const QStringList *Lines = nullptr);
    void OknoCzekaj(bool show, const QString &text = QString());
    void OknoCzekajInfo(const QString &text);
    TfCzekac *Czekac() const;
    // The update download (-311 answered Yes).
    void AutoPobieranie(const QString &address);

    // Skins: the active one (none while skins are off) and its section colours.
    const TQamSkin *ActiveSkin() const;
    bool SkinEnabled() const { return fSkin; }
    QString SkinName() const { return fSkinName; }
    void SetSkin(bool enabled, const QString &name);
    // "EDIT", "SELECTION", "LRGN", "FONTCOLOR"; invalid while skins are off.
    QColor SkinSectionColor(const QString &section) const;

    // Session state (owned here; see the session logic).
    TLoginUser User;
    std::unique_ptr<TQamDatabase> QamDB;     // the session database; none while logged out
    std::unique_ptr<TXMLBuffers> XMLBuffers; // parses every server response
    QString AktywnyProjektID = QStringLiteral("0");
    qint32 AktywnyProjektCzas = 0; // seconds of the last report of work time
    bool TrybOffline = false;      // commands go to the offline simulator
    bool FirstRun = false;         // this version runs for the first time for this user
    bool CloseRun = false;         // the window is closing
    QDateTime MinDate;             // 1970-01-01: no reminder
    QDateTime NextEvent;           // the next due reminder
    QStringList StatusyA, StatusyB;
    QProgressBar *MProgress = nullptr; // the caller's progress bar during a transfer (borrowed)
    std::unique_ptr<TQamListItems> ListaKontakt, ListaProjekt, ListaZadan, ListaKalendarz, ListaNotatek,
        ListaPowiadomienia;
    std::unique_ptr<TSymulatorSerwera> SymulatorSerwera; // answers the commands while offline
    TFtpSettings FtpSettings;                            // the attachment store's, read at login
    QTimer *SystemTimer;                                 // 500 ms, from start to end
    QTimer *PingTimer;                                   // 1000 ms, on while logged in

    // Shows or hides a page's tab. A hidden page cannot be reached by any key or click.
    void SetPageVisible(int page, bool visible);
    // Shows exactly the given pages (the login page, or those of a session), current the active one.
    void ShowOnlyPages(const QList<int> &pages, int current);

    // The list of a page, or none; the add action of a page, or none.
    TQamListItems *PageList(int page) const;
    QAction *PageAddAction(int page) const;

    // Commands: one command to the server (or the simulator while offline) and the interpretation
    // of an answer. Errors of the database layer while an answer is applied pass to the caller.
    int SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue);
    int AnaliseXML(QObject *frm, const QString &XMLData, QStringList *Params, QString &ResultValue);

    // Session operations.
    void LogIn(const QString &Email, const QString &Password, const QString &Name, const QString &ID);
    void LoadAlLData();
    void Logout();
    void cbOfflineClick(QObject *Sender);
    void OdswiezListeBazDanych();
    void CloseAlLWindows();
    void ActionListUpdate();
    void OpcjeClick(QObject *Sender);
    void HideToTray();

    void btnZalogujClick();
    void btnPrzypomnijHasloClick();
    void acWylogujExecute() override;
    void acOdswiezBazeDanychExecute(QObject *Sender);
    void acWyslijPingExecute();
    void SystemTimerTimer();
    void PingTimerTimer();
    void eEmailSelect();
    void eEmailKeyPress();
    void eEmailExit();
    int PingIdleCount() const { return fPingIdle; }
    int SystemTicks() const { return fSystemTicks; }

    // The lists' popup menus (mGlownyLists.cpp). A Sender is the menu entry that was chosen; a check
    // entry has toggled its own tick by then. With no Sender the login applies the stored settings.
    void popupPopup(QObject *Sender);
    void OdswiezTabele(QObject *Sender);
    void sortujProjekty(QObject *Sender);
    void ustawPriorytet(QObject *Sender);
    void ukryjProjekty(QObject *Sender);
    void mnTylkoSwojeKontaktyClick(QObject *Sender);
    // The popup menu of a list (popupKontakty ...), none for the notifications list.
    QMenu *ListPopupMenu(TTabList list) const;
    TQamListItem *popupOnItem = nullptr; // the entry under the last opened list menu, or none

    // Hooks of the windows that other units own (calendar, notifications, editors, conversations,
    // work mode, welcome window, radio); each does nothing until its unit fills it in.
    void OdswiezKalendarz() override;
    void OdswiezPowiadomienia();
    void AnalizaLokalnychWiadomosci() override;
    void PokazKomunikat(const QStringList &params) override;
    void WyslijWiadomosc2(const QString &id);
    void PowiadomienieClick(const QString &id);
    void PokazPowitanie();
    void RadioStationClick(const QString &id);

    // ---- Record editors (mGlownyEditors.cpp) ----------------------------------------------------------
    void DodajEdytujKontakt(const QString &id);
    void DodajEdytujProjekt(const QString &id);
    void DodajEdytujZadanie(const QString &id);
    // Kal: the day chosen in the calendar (a null date for none).
    void DodajEdytujKalendarz(const QString &id, const QDate &Kal);
    void DodajEdytujKalendarz2(const QString &id);
    void DodajEdytujNotatke(const QString &id);
    // The add, edit and delete actions of the five lists, by the list's page (pgKontakty ...).
    void acDodajExecute(int page);
    void acEdytujExecute(int page);
    void acUsunExecute(int page);
    // The editor machinery (ui/editors) as the windows of the program call it.
    void GetFieldsFromForm(QStringList &t, QWidget *Frm, QWidget *Plc = nullptr);
    void AutoFillForm(const QString &XMLData, QWidget *Frm, QStringList *L = nullptr);
    void LockUnlockForm(QWidget *Frm, QWidget *Plc, bool Stan);
    void UpdateDataInTable(const QString &Table, const QString &ID, const QString &XMLData);
    // Refreshes from the local database whatever shows the table (a list, the calendar tab).
    void RefreshTable(const QString &table);
    // What the editors need of this window (ui/editors/EditorHost.h); a child object of it, made on
    // first use.
    class TEditorHost &EditorHost();
    class TEditorHostAdapter;
    TEditorHostAdapter *fEditorHost = nullptr;
    // Called by ConnectActions: the add, edit and delete actions.
    void ConnectEditorActions();
    // ---- End of record editors -------------------------------------------------------------------------

    // ---- Calendar tab and work mode (mGlownyCalendar.cpp) ---------------------------------------------
    // Calendar tab (OdswiezKalendarz is among the hooks above): a click on a day shows its reminders
    // and, when the organisation calendar names it, its name above them.
    void KalendarzClick();
    // The days marked by the last OdswiezKalendarz (the calendar repaints from them).
    const class TCalendarMarks &KalendarzDni() const;

    // Work mode. PracujClick: a project entry's "Pracuj" (projectId is the button's tag).
    void PracujClick(qint64 projectId);
    // Makes project lid the active one (0: none), tells the server and shows its tasks.
    void UstawAktywnyProjekt(qint64 lid);
    void sButton1Click(); // "Otwórz": the active project in its editor
    void sButton3Click(); // "Zakończ pracę"
    // The state of a project entry's "Pracuj" button: enabled unless the entry is the active
    // project. A switch applies it to every entry of the projects list; an entry that is made later
    // (a list that creates its panels as they come into view) is to ask here as well.
    void UstawPrzyciskPracuj(TQamListItem *item) const;

private:
    // Wires the calendar, the day title and the work mode's title panel (from ConnectActions).
    void ConnectCalendarAndWorkMode();
    // No project active, without a command: the state at login and logout.
    void ResetWorkMode();
    // Paints the marks of the days the month page shows (at most six weeks, whatever the data).
    void KalendarzPaintPage();
    // Local-clock Unix seconds of the command client's clock (so that tests can move it).
    qint32 UnixNow() const;
    std::unique_ptr<class TCalendarMarks> fKalendarzDni; // KalendarzList1..3 and the next alarm

public:
    // ---- End of calendar tab and work mode -------------------------------------------------------------

    // ---- Messaging (mGlownyMessaging.cpp) -------------------------------------------------------------
    void ConnectMessagingActions();
    // Opens one conversation window. ODBIORCA: a contact id or a display text ("Name <e-mail>");
    // ID_NADAWCA/NAZWA_NADAWCA: the other party of a continued thread ("0": a window to write);
    // empty ids count as "0". WczytajWiadomosciID > 0 loads the thread's messages with a lower id.
    // Answers the window when shown modeless, null when shown modally (it is gone by then).
    class TfWiadomosc *WyslijWiadomosc(const QString &ODBIORCA, const QString &ID_NADAWCA,
                                       const QString &NAZWA_NADAWCA, const QString &FIRST_MSG,
                                       const QString &IDP, const QString &PTEMAT, const QString &IDP_REL,
                                       const QString &IDZ_REL, qint64 WczytajWiadomosciID, bool Modal);
    // The contacts menu's "Wyślij wiadomość": a conversation with the contact under the menu.
    void mnWyslijWiadomoscClick();
    // "sendmessage" on behalf of Form; codes outside 10..20 are reported. ResultValue: "thread:user".
    int SendMessage(QObject *Form, const QString &Odbiorca, const QString &Tresc, QString &ResultValue,
                    const QString &FirstMSG, const QString &IDP, const QString &PTEMAT,
                    const QString &IDP_REL, const QString &IDZ_REL);
    // Refreshes the notifications list; the tab shows only while it has entries. Change makes it the
    // active page, Sound plays the notification sound.
    void OdswiezPowiadomienia(bool Change, bool Sound);
    // The conversation windows now open (top-level windows without a parent, each on the task bar).
    QList<class TfWiadomosc *> ConversationWindows() const;
    // What the conversation windows need of this window; a child object of it, made on first use.
    class TMessagingHost &MessagingHost();
    class TMessagingHostAdapter;
    TMessagingHostAdapter *fMessagingHost = nullptr;
    bool isRunningAnalizaLokalnychWiadomosci = false; // the analysis runs (no re-entry)
    // ---- End of messaging ----------------------------------------------------------------------------

    // ---- Attachment store (mGlownyFiles.cpp) ----------------------------------------------------------
    // The account's FTP server is its attachment store (the settings are read again first).
    bool FTPInUse();
    // Connected to the FTP server and in its folder; false after the message was shown.
    bool FTPPolacz();
    // Wymus: disconnect, errors ignored; otherwise nothing.
    void FTPRozlacz(bool Wymus);
    // Uploads the local file under a free name of the FTP folder; answers that name.
    QString FTPSendFile(const QString &FileName);
    // Asks for a target file and downloads the attachment (or opens it in the browser).
    void DownloadAttachment(const QString &ID);
    // Deletes the attachment's FTP file when it has one and FTP is in use; always true.
    bool DeleteAttachment(const QString &ID);
    // The transfer of DownloadAttachment once the target is chosen: the panel and progress shown, the
    // file written only when whole; false after a message.
    bool DownloadAttachmentTo(const QString &ID, const QString &target);
    // Stops the FTP transfer under way.
    void CancelTransfer();
    // Chooses the file a download is saved to (the suggested name given); empty: the save dialog.
    std::function<QString(const QString &)> SaveFileChooser;
    std::unique_ptr<class TQamFtp> FTP; // the attachment store's connection, made on first use
    bool fTransferCancelled = false;   // CancelTransfer was asked during the transfer under way
    // ---- End of attachment store ---------------------------------------------------------------------

    // ---- Project, task and participant editors (mGlownyProjects.cpp) ----------------------------------
    // ---- End of project, task and participant editors -------------------------------------------------

    // ---- Note and attachment editors (mGlownyNotes.cpp) -----------------------------------------------
    // ---- End of note and attachment editors -------------------------------------------------------------

    // ---- Accounts (mGlownyAccounts.cpp) --------------------------------------------------------------
    void ConnectAccountActions();
    void acNoweKontoExecute();
    void acEdytujKontoExecute();
    // What the account windows need of this window (accounts/AccountHost.h), created on first use.
    class TAccountHost &AccountHost();
    class TAccountHostAdapter;
    TAccountHostAdapter *fAccountHost = nullptr; // a child of this window
    // ---- End of accounts -----------------------------------------------------------------------------

    // ---- Settings, welcome, radio, about (mGlownyExtras.cpp) ------------------------------------------
    void ConnectExtrasActions();
    void acUstawieniaProgramuExecute();
    void acOProgramieExecute();
    void mnRadioStopClick();
    // The radio player (a child, made on the first station); none before.
    class TQamRadio *Radio() const { return fRadio; }
    // What the settings and welcome dialogs change in this window (extras/mUstawienia.h).
    class TUstawieniaHostAdapter;
    class TQamRadio *fRadio = nullptr;
    // ---- End of settings, welcome, radio, about --------------------------------------------------------

    // ---- Update download (mGlownyExtras.cpp, the update part) -----------------------------------------
    // Starts the program again once an update is downloaded; empty: this program file, detached.
    std::function<void()> UpdateRestarter;
    QPointer<QWidget> fAutoPobieranie; // the update window while it is open
    // ---- End of update download ------------------------------------------------------------------------

    // The server link's view of the session (TLinkHost).
    TQamDatabase *SessionDatabase() override;
    QString SessionEmail() const override { return User.Email; }
    QString SessionPassword() const override { return User.Password; }
    QString ActiveProjectId() const override { return AktywnyProjektID; }
    qint32 ActiveProjectTime() const override { return AktywnyProjektCzas; }
    void SetActiveProjectTime(qint32 seconds) override { AktywnyProjektCzas = seconds; }
    bool OfflineMode() const override { return TrybOffline; }
    QStringList &PresenceIds() override { return StatusyA; }
    QStringList &PresenceCodes() override { return StatusyB; }
    void RefreshList(TLinkList list) override;
    bool ShowContactPresence(const QString &contactId, const QString &code) override;
    void OpenUrl(const QUrl &url) override;
    void ResetPingIdleCounter() override { fPingIdle = 0; }
    QObject *ShowBusyIndicator(QObject *frm) override;
    void HTTPWorkBegin(QObject *sender, TWorkMode mode, qint64 total) override;
    void HTTPWork(QObject *sender, TWorkMode mode, qint64 count) override;
    void HTTPWorkEnd(QObject *sender, TWorkMode mode) override;

    void acZamknijProgramExecute();
    void acPrzywrocProgramExecute();

signals:
    // The window really closed ("Zamknij program", or the close box without MinimizeOnClose).
    void ProgramClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateLists();
    void CreateListMenus();
    // Forgets the menus' entry before the lists let their entries go.
    void ClearLists();
    void CreateTray();
    void ConnectActions();
    void ReadWindowSettings();
    void PlaceOnScreen();
    void WriteWindowSettings();
    void ApplySkin();
    // A tab shown or hidden, the window's width left as it is.
    void ShowTab(int page, bool visible);
    // The window is never narrower than its visible tabs, so that each shows whole.
    void FitTabs();
    bool TrayAvailable() const;
    // Keys of this window, seen before its controls; true when the key is consumed.
    bool FormKeyDown(QKeyEvent *event);
    bool FormMouseWheel(QWheelEvent *event);
    bool ConfigBool(const QString &name, bool defaultValue) const;
    // A tabled text setting; its default when the value cannot be read.
    QString ConfigString(const QString &name) const;
    // The remembered login written after a login from the page (empty when not ticked).
    void RememberLogin(const QString &email, const QString &password);
    // An error of the database layer, shown as the program's default handler shows errors.
    void ShowDatabaseError(const EQamError &error);
    void SetUpLists();
    void RefreshIfAttached(TQamListItems *list);
    void RebuildRadioMenu();
    void ShowDueReminders();

    std::unique_ptr<Ui::TfGlowny> ui;
    TUserPrompt &fPrompt;
    const TQamSettings &fSettings;
    QSystemTrayIcon *fTray;
    QMenu *fTrayMenu;
    QMenu *popupCalendar;
    QTimer *fActionTimer;       // runs ActionListUpdate
    QPointer<TfCzekac> fCzekac; // the wait window while it exists (a child window of this one)
    bool fRealClose = false;    // "Zamknij program" asked for the close
    bool fShownOnce = false;    // the window has been shown (not only started in the tray)
    int fDesignMinimumWidth;    // the form's minimum width, before the tabs ask for more
    bool fSkin = true;
    QString fSkinName;
    bool fDrawNonClientArea = true; // kept for the settings dialog; the toolkit draws title bars
    bool fShowAnimations = true;
    bool fFormMagnet = true;
    bool fExtBorders = false;
    QString fLastLogin; // LastLogin and LastPass as read at creation
    QString fLastPass;
    TGlownyOptions fOptions;
    TPasswordVault fVault;
    std::unique_ptr<TResponseInterpreter> fInterpreter;
    std::unique_ptr<TCommandClient> fCommandClient;
    class TTabHostAdapter;
    std::unique_ptr<TTabHostAdapter> fTabHost;
    std::unique_ptr<TTabContents> fTabContents;
    int fPingIdle = 0;                // ping timer ticks since the last command sent online
    int fSystemTicks = 0;             // system timer ticks since the start, never reset
    bool fEmailTyped = false;         // a key was typed in the e-mail box since it took the focus
    bool fSendingLogout = false;      // Logout is sending "logout"
    bool fRefreshingForRight = false; // ShowErrorCode is refreshing the database after -300
    QSet<QString> fRaisedReminders;   // "id|pdata" of the reminders raised in this session
    // The lists' menus and the entries that are not actions of the window.
    QMenu *popupKontakty = nullptr, *popupProjekty = nullptr, *popupZadania = nullptr;
    QMenu *popupKalendarz = nullptr, *popupNotatki = nullptr;
    QAction *mnWyslijWiadomosc = nullptr;
    QAction *mnTylkoSwojeKontakty = nullptr;
    QList<QAction *> fSortEntries;              // "Sortuj według": their ORDER BY text as data
    QList<QAction *> fPriorityEntries;          // "Ustaw priorytet": the priority as data
    QList<QAction *> fHideEntries;              // completed, cancelled, planned projects hidden
    QHash<QAction *, TTabList> fRefreshEntries; // every "Odśwież listę" and its list
};

// The main window of the running program (set while it exists).
extern TfGlowny *fGlowny;
