// What the server link needs of the main window, which owns the session and every window: the
// session state that a command reads and writes, the lists, calendar and windows that an answer
// refreshes or opens, and the busy and progress displays around a command. The main window
// implements it; the link itself has no widgets, and tests implement it with recording doubles.
#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QUrl;
class TQamDatabase;
class TUserPrompt;

// The main window's lists that an import refreshes by the name of its table.
enum class TLinkList {
    Projekty,      // ListaProjekt, zv_projekty
    Kontakty,      // ListaKontakt, zv_kontakty
    Powiadomienia, // ListaPowiadomienia, zv_powiadomienia
    Notatki,       // ListaNotatek, zv_notatki
    Zadania,       // ListaZadan, zv_zadania
};

// Direction of a transfer reported to the progress handlers; the handlers treat both alike.
enum TWorkMode { wmRead, wmWrite };

class TLinkHost {
public:
    virtual ~TLinkHost() = default;

    // ---- Session state (owned by the host) ------------------------------------------------------------
    // The session database (QamDB); null while nobody is logged in. Asked again at every step, because
    // a directive can log the session out in the middle of an answer.
    virtual TQamDatabase *SessionDatabase() = 0;
    // User.Email and User.Password; both are sent with every command while both are set.
    virtual QString SessionEmail() const = 0;
    virtual QString SessionPassword() const = 0;
    // AktywnyProjektID ("0" for none) and AktywnyProjektCzas (local-clock seconds since 1970 of the
    // last report of work time).
    virtual QString ActiveProjectId() const = 0;
    virtual qint32 ActiveProjectTime() const = 0;
    virtual void SetActiveProjectTime(qint32 seconds) = 0;
    // TrybOffline: commands go to the offline simulator.
    virtual bool OfflineMode() const = 0;
    // StatusyA (contact ids) and StatusyB (their presence codes, same index).
    virtual QStringList &PresenceIds() = 0;
    virtual QStringList &PresenceCodes() = 0;

    // ---- What an answer does to the windows -----------------------------------------------------------
    // Refreshes the list when it exists.
    virtual void RefreshList(TLinkList list) = 0;
    // Finds the contacts list's entry of the contact; when it has a child label named "status", shows
    // the code on it (PresenceLook) and answers true. Otherwise nothing changes and the answer is false.
    virtual bool ShowContactPresence(const QString &contactId, const QString &code) = 0;
    // TfGlowny::OdswiezKalendarz: redraws the calendar from the session database.
    virtual void OdswiezKalendarz() = 0;
    // TfGlowny::AnalizaLokalnychWiadomosci: turns newly arrived messages into notifications.
    virtual void AnalizaLokalnychWiadomosci() = 0;
    // The program's modal message window (simple HTML, line breaks shown as breaks).
    virtual void MyShowMessage(const QString &Body, const QString &Title) = 0;
    // The single place for plain messages and questions.
    virtual TUserPrompt &Prompt() const = 0;
    // The action "Wyloguj się": logout, remembered login forgotten.
    virtual void acWylogujExecute() = 0;
    // Opens a web address with the desktop's default handler.
    virtual void OpenUrl(const QUrl &url) = 0;
    // The web-page window (TfKomunikat); params are url, width, height, sizeable, modal.
    virtual void PokazKomunikat(const QStringList &params) = 0;

    // ---- Around one command ---------------------------------------------------------------------------
    // Sets the ping timer's idle counter to 0.
    virtual void ResetPingIdleCounter() = 0;
    // Places the spinning busy indicator on frm's child panel "panelTop", when frm has one, and lets
    // pending window messages run. Answers the indicator (owned by the panel) or null; the link deletes
    // it when the command ends.
    virtual QObject *ShowBusyIndicator(QObject *frm) = 0;
    // Progress of a transfer, for MProgress and pasek; they do nothing while MProgress is not set.
    virtual void HTTPWorkBegin(QObject *sender, TWorkMode mode, qint64 total) = 0;
    virtual void HTTPWork(QObject *sender, TWorkMode mode, qint64 count) = 0;
    virtual void HTTPWorkEnd(QObject *sender, TWorkMode mode) = 0;
};

// How a presence code looks on a contact entry's label.
struct TPresenceLook {
    QString Text;                     // "online", "offline", "--"
    int Red = 0, Green = 0, Blue = 0; // font colour
};

// The look of code "1", "2" or "3"; false for any other code, which leaves the label unchanged.
bool PresenceLook(const QString &code, TPresenceLook &look);
