// What the record editors need of the main window, which owns the session: commands on behalf of a
// window, the program's messages and questions, the settings, window registration, the logged-in
// user and the session database, and the refresh of whatever shows a table. The main window
// implements it; the editors include nothing of app/.
#pragma once

#include <QString>
#include <QStringList>

class QObject;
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
};
