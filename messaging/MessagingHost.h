// What the conversation and web-page windows need of the main window, which owns the session: the
// "sendmessage" command, the program's questions, window registration, the logged-in user, the clock,
// the sounds and the ping interval that follows the open conversations. The main window implements
// it; the windows of this folder include nothing of app/.
#pragma once

#include <QString>

class QObject;
class QWidget;
class TUserPrompt;

class TMessagingHost {
public:
    virtual ~TMessagingHost() = default;

    // TfGlowny::SendMessage: the result code; codes outside 10..20 are reported there.
    virtual int SendMessage(QObject *Form, const QString &Odbiorca, const QString &Tresc,
                            QString &ResultValue, const QString &FirstMSG, const QString &IDP,
                            const QString &PTEMAT, const QString &IDP_REL, const QString &IDZ_REL) = 0;
    // The single place for Yes/No questions.
    virtual TUserPrompt &Prompt() const = 0;
    // RegisterCreateWindow / RegisterShowWindow of the main window.
    virtual void RegisterCreateWindow(QWidget *frm) = 0;
    virtual void RegisterShowWindow(QWidget *frm) = 0;
    // User.Name and User.Email.
    virtual QString UserName() const = 0;
    virtual QString UserEmail() const = 0;
    // Local-clock Unix seconds now.
    virtual qint32 UnixNow() const = 0;
    // A date-time text as the lists show it ("dziś, 10:00:00" ...).
    virtual QString DostosujDate(const QString &SD) const = 0;
    // Plays the program's sound number n ("data/sounds/<n>.wav"), when there is one.
    virtual void PlaySound(int n) = 0;
    // A conversation window was shown or is closing: the ping interval follows the open ones.
    virtual void ConversationsChanged() = 0;
};
