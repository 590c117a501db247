// The message exchange without windows: display names, the conversation page and its message
// fragments, the "sendmessage" parameters and answer, the analysis that hands arrived messages to an
// open conversation or turns them into notification rows, and the answer to a notification. The main
// window and the conversation window call these; tests drive them against a local database alone.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TQamDatabase;

// The display name of a person: the firm, else "first name surname"; " <e-mail>" appended when
// withEmail is set and the address is not empty.
QString GenName(const QString &firm, const QString &firstName, const QString &surname, const QString &email,
                bool withEmail);

// ---- The conversation page ---------------------------------------------------------------------------

// The page's lines (styles and an empty body) for the skin's background and font colours (colour values
// as util's colour functions take them). Message boxes are darker than a white page, lighter otherwise.
QStringList ConversationPageLines(qint32 BackColor, qint32 FontColor);
// A message text as page HTML: every character that means markup is written as an entity, so a text
// holding tags shows them as text; line breaks (CR LF, LF, CR) become <BR />.
QString MessageTextHtml(const QString &text);
// One message box of class P (1: from the other party, 0: own) with its date text and HTML text.
QString MessageFragment(int P, const QString &date, const QString &textHtml);

// ---- Conversation identity ---------------------------------------------------------------------------

// What identifies a conversation: the other party's user id, the project id and the thread id ("0"
// each when not set).
struct TConversationKey {
    QString ID_NAD, IDP, FIRST_MSG;
    bool operator==(const TConversationKey &other) const = default;
};
// The index of the first open conversation with the key, -1 when none.
int FindConversation(const QList<TConversationKey> &open, const TConversationKey &key);

// ---- Sending -----------------------------------------------------------------------------------------

// The parameters of "sendmessage", in order; CR LF in the subject and the text travel as "#13#10".
QStringList SendMessageParams(const QString &Odbiorca, const QString &Tresc, const QString &FirstMSG,
                              const QString &IDP, const QString &PTEMAT, const QString &IDP_REL,
                              const QString &IDZ_REL);
// The answer's value "thread:user" split at its first ":"; both "0" without one.
struct TSendAnswer {
    QString ThreadId = QStringLiteral("0");
    QString UserId = QStringLiteral("0");
};
TSendAnswer SplitSendAnswer(const QString &ResultValue);

// ---- Local analysis of arrived messages --------------------------------------------------------------

// One arrived ordinary message as the analysis hands it to an open conversation.
struct TArrivedMessage {
    QString Id;
    TConversationKey Key; // sender, project, thread (the row's own id when first_msg is "0")
    QString Body, AddTime, SenderName;
};

class TConversationSink {
public:
    virtual ~TConversationSink() = default;
    // Appends the message to the first open conversation with its key; false when none is open.
    virtual bool DeliverToConversation(const TArrivedMessage &message) = 0;
    // A notification row was inserted with this title and description (simple HTML).
    virtual void NotificationAdded(const QString &title, const QString &description) = 0;
};

// Takes in the user's messages with odb_time 0, oldest first: an ordinary message goes to its open
// conversation (and is marked taken in at now) or becomes one notification per thread; an invitation
// becomes one notification per invitation. Nothing when the table zv_powiadomienia is missing.
void AnalyseArrivedMessages(TQamDatabase &db, const QString &userId, qint32 now, TConversationSink &sink);

// The sender of an invitation or message as shown: the display text with its address cut off.
QString SenderShown(const QString &idn_name);

// ---- Answering a notification ------------------------------------------------------------------------

// What answering a notification leaves to the caller, once the database part is done.
struct TNotificationAnswer {
    enum TKind { Nothing, OpenThread, Invitation };
    bool Handled = false; // the notification existed, was of a known kind and has been deleted
    TKind Kind = Nothing; // Nothing also when the notification's message is missing
    // OpenThread: the other party, the thread, its project and subject.
    QString OtherId, OtherName, FirstMsg, ProjectId, Subject;
    // Invitation: the Yes/No question, and the command to send with "pidw=" MessageId on Yes.
    QString Title, Question, Command, MessageId;
};

// Answers notification id in the database: marks its messages taken in at now and deletes it, and
// tells what to do next (open the thread, or ask about the invitation). Not handled when there is no
// such row or its kind is unknown (the row then stays).
TNotificationAnswer AnswerNotification(TQamDatabase &db, const QString &userId, const QString &id,
                                       qint32 now);
