// What the record editors need of the main window, which owns the session: commands on behalf of a
// window, the program's messages and questions, the settings, window registration, the logged-in
// user and the session database, and the refresh of whatever shows a table. The main window
// implements it; the editors include nothing of app/.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QObject;
class QProgressBar;
class QWidget;
class TQamDatabase;
class TUserPrompt;

class TEditorHost {
public:
    virtual ~TEditorHost() = default;

    // TfGlowny::SendCommand: the result code; Params come back holding the result lines.
    virtual int SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue) = 0;
    // TfGlowny::ShowErrorCode: reports a failed command with its parameter or result lines.
    virtual void ShowErrorCode(int Code, const QStringList *Lines) = 0;
    // The program's message window (simple HTML).
    virtual void MyShowMessage(const QString &Body, const QString &Title) = 0;
    // The single place for plain messages and Yes/No questions.
    virtual TUserPrompt &Prompt() const = 0;
    virtual qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const = 0;
    // RegisterCreateWindow / RegisterShowWindow of the main window.
    virtual void RegisterCreateWindow(QWidget *frm) = 0;
    virtual void RegisterShowWindow(QWidget *frm) = 0;
    // The logged-in user's id ("" while logged out) and the session database (null then).
    virtual QString UserID() const = 0;
    virtual TQamDatabase *SessionDatabase() = 0;
    // Refreshes from the local database whatever shows the table (a list, the calendar tab).
    virtual void RefreshTable(const QString &table) = 0;
    // Asks the server for the whole table, then refreshes what shows it ("Odśwież listę").
    virtual void OdswiezTabele(const QString &table) = 0;

    // ---- Project, task and participant editors ----
    // The search window as the contact picker, modal: the chosen contact's id, "" when none.
    virtual QString PickContact(QWidget *parent) = 0;
    // A conversation window (TfGlowny::WyslijWiadomosc): recipient, sender id and name, thread,
    // project, subject, related project and task, the history to load (0: none), modal or not.
    virtual void WyslijWiadomosc(const QString &ODBIORCA, const QString &ID_NADAWCA, const QString &NAZWA_NADAWCA,
                                 const QString &FIRST_MSG, const QString &IDP, const QString &PTEMAT,
                                 const QString &IDP_REL, const QString &IDZ_REL, qint64 WczytajWiadomosciID,
                                 bool Modal) = 0;
    // The colour of a section of the active skin ("SELECTION", "LRGN"); invalid while skins are off.
    virtual QColor SkinSectionColor(const QString &section) const = 0;
    // ---- End of project, task and participant editors ----

    // ---- Attachment store (the main window's FTP connection and the web store) ---------------------
    // The defaults stand for a window without a store: nothing is in use, nothing happens.
    // The account keeps its attachments on its own FTP server (its settings read again first).
    virtual bool FTPInUse() { return false; }
    // Connected and in the configured folder; false after the message was shown.
    virtual bool FTPPolacz() { return false; }
    virtual void FTPRozlacz(bool Wymus) { Q_UNUSED(Wymus); }
    // Uploads the local file under a free name of the folder and answers that name (errors shown).
    virtual QString FTPSendFile(const QString &FileName) { return FileName; }
    // Asks for a target file and downloads the attachment, or opens its address in the browser.
    virtual void DownloadAttachment(const QString &ID) { Q_UNUSED(ID); }
    // Deletes the attachment's FTP file when it has one and FTP is in use; always true.
    virtual bool DeleteAttachment(const QString &ID) {
        Q_UNUSED(ID);
        return true;
    }
    // MProgress: the bar that shows the transfers of commands and of the FTP store; none stops it.
    virtual void SetProgressTarget(QProgressBar *bar) { Q_UNUSED(bar); }
    // Stops the FTP transfer under way (it then fails as cancelled).
    virtual void CancelTransfer() {}
    // A byte count as text: "512 B", "1.50 KB", "8.00 MB".
    virtual QString DostosujSize(qint64 size) const { return QString::number(size) + QStringLiteral(" B"); }
};
