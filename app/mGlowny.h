// The program's main window: owner of the session state, the frame of tabs, menus, actions and
// tray, and the services every other window uses (messages and questions, result codes, settings,
// window registration, skins, the wait window).
// The session logic (login, synchronisation, ping, commands) lives in the methods marked as hooks.
#pragma once

#include "app/LoginUser.h"
#include "util/QamSettings.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class TfCzekac;
class TQamDatabase;
class TQamListItems;
class TUserPrompt;
class TXMLBuffers;
struct TQamSkin;

namespace Ui {
class TfGlowny;
}

class TfGlowny : public QMainWindow {
    Q_OBJECT

public:
    // Pages of PC, in their order.
    enum TPage { pgStart, pgKontakty, pgProjekty, pgZadania, pgKalendarz, pgNotatki, pgPowiadomienia };

    // The prompt answers every message and question of the program; the settings are the
    // user's store. Both are borrowed and outlive the window. The window starts hidden and
    // logged out.
    TfGlowny(TUserPrompt &prompt, const TQamSettings &settings, QWidget *parent = nullptr);
    ~TfGlowny() override;

    // Settings of the user's store, opened on every call (see TQamSettings).
    qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const;
    bool GetFromConfigBool(const QString &name, bool defaultValue) const;
    QString GetFromConfigString(const QString &name, const QString &defaultValue) const;
    void SetToConfigInt(const QString &name, qint32 value) const;
    void SetToConfigBool(const QString &name, bool value) const;
    void SetToConfigString(const QString &name, const QString &value) const;
    const TQamSettings &Settings() const { return fSettings; }
    TUserPrompt &Prompt() const { return fPrompt; }

    // Services for every window of the program.
    void RegisterCreateWindow(QWidget *frm);
    void RegisterShowWindow(QWidget *frm);
    void SetSkinColors(QWidget *frm);
    void DostosujKolory();
    // A byte count as text: "512 B", "1.50 KB", "2.00 MB".
    static QString DostosujSize(qint64 size);
    // The program's message window; line breaks of Body become <BR />.
    void MyShowMessage(const QString &Body, const QString &Title = QString());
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
    QTimer *SystemTimer; // 500 ms, from start to end
    QTimer *PingTimer;   // 1000 ms, on while logged in

    // The list of a page, or none; the add action of a page, or none.
    TQamListItems *PageList(int page) const;
    QAction *PageAddAction(int page) const;

    // Session operations.
    void Logout();
    void cbOfflineClick(QObject *Sender);
    void OdswiezListeBazDanych();
    void CloseAlLWindows();
    void ActionListUpdate();
    void OpcjeClick(QObject *Sender);
    void HideToTray();

    // Hooks of the session logic.
    void btnZalogujClick();
    void btnPrzypomnijHasloClick();
    void acWylogujExecute();
    void acOdswiezBazeDanychExecute(QObject *Sender);
    void acWyslijPingExecute();
    void SystemTimerTimer();
    void PingTimerTimer();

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
    void CreateTray();
    void ConnectActions();
    void ReadWindowSettings();
    void PlaceOnScreen();
    void WriteWindowSettings();
    void ApplySkin();
    // Keys of this window, seen before its controls; true when the key is consumed.
    bool FormKeyDown(QKeyEvent *event);
    bool FormMouseWheel(QWheelEvent *event);
    bool ConfigBool(const QString &name, bool defaultValue) const;
    // A tabled text setting; its default when the value cannot be read.
    QString ConfigString(const QString &name) const;
    // The remembered password as stored in LastPass (hook of the session logic).
    QString DecodeLastPass(const QString &stored) const;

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
    bool fSkin = true;
    QString fSkinName;
    bool fDrawNonClientArea = true; // kept for the settings dialog; the toolkit draws title bars
    bool fShowAnimations = true;
    bool fFormMagnet = true;
    bool fExtBorders = false;
    QString fLastLogin; // LastLogin and LastPass as read at creation
    QString fLastPass;
};

// The main window of the running program (set while it exists).
extern TfGlowny *fGlowny;
