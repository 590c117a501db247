// The main window's messaging: opening conversations and sending, the analysis of arrived messages,
// the notifications tab and its answers, and the web-page window of the server's directives. The
// logic without windows is messaging/MessageExchange; the windows are messaging/mWiadomosc and
// mKomunikat, which reach this window through TMessagingHost.
#include "app/mGlowny.h"

#include "db/QamDatabases.h"
#include "messaging/MessageExchange.h"
#include "messaging/MessagingHost.h"
#include "messaging/MessagingSounds.h"
#include "messaging/mKomunikat.h"
#include "messaging/mWiadomosc.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "ui_mGlowny.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {
// Web-page messages are logged at debug level, under this category's warning threshold, and need a
// logging rule to appear.
Q_LOGGING_CATEGORY(lcMessaging, "zorvek.messaging", QtWarningMsg)

constexpr int PingInterval = 1000;            // ms, no conversation open
// ConversationsChanged switches the timer between the two intervals. Both poll figures match a
// poll at every 60th tick: 60 times 100 ms is 6 s, and 60 times 1000 ms is 60 s.
constexpr int PingIntervalConversation = 100; // ms: the status poll every 6 s instead of every 60
// Passed to WyslijWiadomosc as the message id to stop before, so the history query becomes
// id<9999999. It limits ids, not the number of messages.
constexpr qint64 WholeThread = 9999999;       // history limit of a thread opened from a notification

// "0" stands for "none" in the ids of a conversation, and the code compares with it, so empty
// values are brought to that form first.
QString ZeroIfEmpty(const QString &value) {
    return value.isEmpty() ? QStringLiteral("0") : value;
}
} // namespace

// The conversation windows' way back to the main window. It is created once and stays as a child
// of the window, because modeless conversations hold on to it long after the call that opened
// them.
class TfGlowny::TMessagingHostAdapter : public QObject, public TMessagingHost {
public:
    explicit TMessagingHostAdapter(TfGlowny &window)
        : QObject(&window), fWindow(window), fSounds(new TMessagingSounds(this)) {}
    // The conversation windows have no parent (each has its own task-bar button); they go with the
    // main window.
    ~TMessagingHostAdapter() override {
        // A conversation that was already destroyed has left a null QPointer here, and deleting
        // null does nothing.
        for (const QPointer<TfWiadomosc> &conversation : std::as_const(fConversations))
            delete conversation.data();
    }

    int SendMessage(QObject *Form, const QString &Odbiorca, const QString &Tresc, QString &ResultValue,
                    const QString &FirstMSG, const QString &IDP, const QString &PTEMAT,
                    const QString &IDP_REL, const QString &IDZ_REL) override {
        return fWindow.SendMessage(Form, Odbiorca, Tresc, ResultValue, FirstMSG, IDP, PTEMAT, IDP_REL,
                                   IDZ_REL);
    }
    TUserPrompt &Prompt() const override { return fWindow.Prompt(); }
    void RegisterCreateWindow(QWidget *frm) override { fWindow.RegisterCreateWindow(frm); }
    void RegisterShowWindow(QWidget *frm) override { fWindow.RegisterShowWindow(frm); }
    QString UserName() const override { return fWindow.User.Name; }
    QString UserEmail() const override { return fWindow.User.Email; }
    qint32 UnixNow() const override { return fWindow.UnixNow(); }
    // The leading :: is needed. Inside this class the plain name finds this one-argument member
    // and hides the global function with two arguments.
    QString DostosujDate(const QString &SD) const override {
        return ::DostosujDate(SD, QDate::currentDate());
    }
    void PlaySound(int n) override { fSounds->Play(n); }
    // Conversations that are closing are not counted, so closing the last one returns the timer to
    // the slow interval even before its window is destroyed.
    void ConversationsChanged() override {
        fWindow.PingTimer->setInterval(fWindow.ConversationWindows().isEmpty() ? PingInterval
                                                                               : PingIntervalConversation);
    }

    void Add(TfWiadomosc *conversation) { fConversations.append(conversation); }
    // The windows still open, oldest first.
    QList<TfWiadomosc *> Open() {
        // Destroyed windows have turned to null and are dropped first, as the loop below uses each
        // pointer without a check.
        fConversations.removeAll(nullptr);
        QList<TfWiadomosc *> open;
        for (const QPointer<TfWiadomosc> &conversation : std::as_const(fConversations))
            if (!conversation->Closing())
                open.append(conversation.data());
        return open;
    }

private:
    TfGlowny &fWindow;
    TMessagingSounds *fSounds;
    QList<QPointer<TfWiadomosc>> fConversations;
};

// Creates the adapter at the first request. The window owns it as its QObject parent, so the raw
// pointer needs no delete.
TMessagingHost &TfGlowny::MessagingHost() {
    if (!fMessagingHost)
        fMessagingHost = new TMessagingHostAdapter(*this);
    return *fMessagingHost;
}

// Does not create the adapter: without one no conversation has been opened, and the list is empty.
QList<TfWiadomosc *> TfGlowny::ConversationWindows() const {
    return fMessagingHost ? fMessagingHost->Open() : QList<TfWiadomosc *>();
}

void TfGlowny::ConnectMessagingActions() {
    if (fTray)
        connect(fTray, &QSystemTrayIcon::messageClicked, this, &TfGlowny::acPrzywrocProgramExecute);
}

// Conversations -----------------------------------------------------------------------------------------

TfWiadomosc *TfGlowny::WyslijWiadomosc(const QString &ODBIORCA, const QString &ID_NADAWCA,
                                       const QString &NAZWA_NADAWCA, const QString &FIRST_MSG,
                                       const QString &IDP, const QString &PTEMAT, const QString &IDP_REL,
                                       const QString &IDZ_REL, qint64 WczytajWiadomosciID, bool Modal) {
    // Opens a conversation in one of three ways, chosen below, and fills in earlier messages on
    // request. The result is null without a database, after a modal run, or when the window
    // vanished while events were handled, so callers have to check it.
    if (!QamDB)
        return nullptr;
    const QString idNadawca = ZeroIfEmpty(ID_NADAWCA);
    const QString recipient = cLTGT(ODBIORCA);
    bool isNumber = false;
    const qint64 contactId = recipient.trimmed().toLongLong(&isNumber);

    // Called for its side effect of creating the adapter. The lines below use fMessagingHost
    // directly, because Add() belongs to the adapter and not to the TMessagingHost interface.
    MessagingHost();
    // A guarded pointer, since the event handling further down can destroy the window before this
    // method is done with it.
    QPointer<TfWiadomosc> window = new TfWiadomosc(*fMessagingHost, QamDB.get());
    fMessagingHost->Add(window);
    window->FIRST_MSG = ZeroIfEmpty(FIRST_MSG);
    window->IDP = ZeroIfEmpty(IDP);
    window->IDP_REL = ZeroIfEmpty(IDP_REL);
    window->IDZ_REL = ZeroIfEmpty(IDZ_REL);
    window->SetSubject(PTEMAT, true);

    // A sender id other than "0" continues that person's thread, and ODBIORCA then plays no part.
    // Otherwise a positive number such as "15" is looked up as a contact, while any other text,
    // and also "0" or "-3", is taken as the recipient itself.
    if (idNadawca != QLatin1String("0")) {
        window->ContinueThread(idNadawca, NAZWA_NADAWCA);
    } else if (!isNumber || contactId <= 0) {
        window->SetRecipient(recipient, false);
        if (!PTEMAT.isEmpty() || window->IDP != QLatin1String("0"))
            window->SetSubject(PTEMAT, false);
    } else {
        const auto contact = QamDB->GetTable(QStringLiteral("SELECT * FROM zv_kontakty WHERE id=") +
                                             QString::number(contactId));
        // A contact that is no longer in the table leaves the recipient empty, and the window
        // still opens.
        const bool found = contact && !contact->GetEOF();
        window->SetRecipient(found ? GenName(contact->GetFieldByName(QStringLiteral("pfirma")),
                                             contact->GetFieldByName(QStringLiteral("pimie")),
                                             contact->GetFieldByName(QStringLiteral("pnazwisko")),
                                             contact->GetFieldByName(QStringLiteral("pemail")), true)
                                   : QString(),
                             true);
    }

    // Loads the thread's earlier messages when a limit is given; 0 skips this whole part.
    if (WczytajWiadomosciID > 0) {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        // The events just handled may have closed the window or the database, so both are checked
        // before use.
        if (!window || !QamDB)
            return nullptr;
        // Oldest first, and the limit itself is left out: with FIRST_MSG 120 and limit 135, the
        // thread's messages up to id 134 are read.
        const auto rows =
            QamDB->GetTable(QStringLiteral("SELECT * FROM zv_wiadomosci WHERE first_msg=%1 AND id<%2 "
                                           "ORDER BY id")
                                .arg(KorektaIS2S(window->FIRST_MSG))
                                .arg(WczytajWiadomosciID));
        for (; rows && !rows->GetEOF(); rows->Next()) {
            const QString id = rows->GetFieldByName(QStringLiteral("id"));
            // A message marked in deln or delo is shown again with its thread, so both marks are
            // cleared in the database as well.
            if (rows->GetFieldByName(QStringLiteral("deln")) == QLatin1String("1") ||
                rows->GetFieldByName(QStringLiteral("delo")) == QLatin1String("1"))
                QamDB->ExecSQL(QStringLiteral("UPDATE zv_wiadomosci SET deln=0, delo=0 WHERE id=") +
                               KorektaIS2S(id));
            // The first argument is 1 for a message from the other side and 0 for the user's own,
            // decided by comparing the sender with User.ID.
            window->AddMessageToWindow(rows->GetFieldByName(QStringLiteral("idn")) != User.ID ? 1 : 0,
                                       rows->GetFieldByName(QStringLiteral("body")),
                                       rows->GetFieldByName(QStringLiteral("add_time")),
                                       rows->GetFieldByName(QStringLiteral("idn_name")));
        }
        QCoreApplication::processEvents();
        if (!window)
            return nullptr;
    }

    // exec() returns when the conversation is over, so there is no open window left to hand to the
    // caller.
    if (Modal) {
        window->exec();
        return nullptr;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Opens a new conversation without subject, project or history. The id can be a contact number or
// a recipient's text, which WyslijWiadomosc tells apart.
void TfGlowny::WyslijWiadomosc2(const QString &id) {
    const QString zero = QStringLiteral("0");
    WyslijWiadomosc(id, zero, zero, zero, zero, QString(), zero, zero, 0, false);
}

void TfGlowny::mnWyslijWiadomoscClick() {
    // popupPopup set this entry when the menu opened; null means the menu was opened beside the
    // entries.
    if (popupOnItem)
        WyslijWiadomosc2(popupOnItem->fID);
}

// Sends one message through the server and returns its answer code. Errors have already been shown
// here, so the caller uses the code to decide what to do next and need not report it.
int TfGlowny::SendMessage(QObject *Form, const QString &Odbiorca, const QString &Tresc, QString &ResultValue,
                          const QString &FirstMSG, const QString &IDP, const QString &PTEMAT,
                          const QString &IDP_REL, const QString &IDZ_REL) {
    QStringList params = SendMessageParams(Odbiorca, Tresc, FirstMSG, IDP, PTEMAT, IDP_REL, IDZ_REL);
    const int code = SendCommand(Form, QStringLiteral("sendmessage"), &params, ResultValue);
    // Codes 10 to 20, both ends included, count as accepted; 9 or 21 brings the error message.
    if (code < 10 || code > 20)
        ShowErrorCode(code, &params);
    return code;
}

// Arrived messages ---------------------------------------------------------------------------------------

namespace {

// The analysis' view of the main window: its open conversations, the notifications tab and the tray.
class TWindowSink : public TConversationSink {
public:
    TWindowSink(TfGlowny &window, std::function<void(const QString &, const QString &)> notify)
        : fWindow(window), fNotify(std::move(notify)) {}

    // Puts an arrived message into a matching open conversation. False means that none matched and
    // the message was not shown.
    bool DeliverToConversation(const TArrivedMessage &message) override {
        QList<TConversationKey> keys;
        const QList<TfWiadomosc *> open = fWindow.ConversationWindows();
        // The keys are gathered in the order of the open windows, so the index found among them
        // also selects the window. They are read anew for each message, because a delivery can
        // change a window's FIRST_MSG.
        for (const TfWiadomosc *conversation : open)
            keys.append(conversation->Key());
        const int found = FindConversation(keys, message.Key);
        if (found < 0)
            return false;
        TfWiadomosc *conversation = open.at(found);
        fWindow.MessagingHost().PlaySound(11);
        // A conversation opened as new has FIRST_MSG "0". Taking over the thread number from the
        // arrived message lets what follows be matched to the same thread.
        conversation->FIRST_MSG = message.Key.FIRST_MSG;
        conversation->AddMessageToWindow(1, message.Body, message.AddTime, message.SenderName);
        return true;
    }
    void NotificationAdded(const QString &title, const QString &description) override {
        fNotify(title, description);
    }

private:
    TfGlowny &fWindow;
    std::function<void(const QString &, const QString &)> fNotify;
};

} // namespace

void TfGlowny::AnalizaLokalnychWiadomosci() {
    // An analysis can show windows and handle events, from which this method could be called
    // again. The flag turns such a nested call away.
    if (!QamDB || CloseRun || isRunningAnalizaLokalnychWiadomosci)
        return;
    // Sets the flag back on every way out, an exception included; a flag left true would stop all
    // later analyses.
    const QScopedValueRollback<bool> running(isRunningAnalizaLokalnychWiadomosci, true);
    TWindowSink sink(*this, [this](const QString &title, const QString &description) {
        // Read before the refresh, which itself switches to the notifications tab. The sound is
        // left out when the user was already looking at that tab.
        const bool wasActive = ui->PC->currentIndex() == pgPowiadomienia;
        OdswiezPowiadomienia(true, !wasActive);
        // Hidden in the tray, the window shows nothing: the desktop tells of the message.
        if (fTray && fTray->isVisible() && !isVisible())
            fTray->showMessage(title, QTextDocumentFragment::fromHtml(description).toPlainText());
    });
    // The sink lives on this stack frame and is used during the call, so it must not be kept by
    // the analysis.
    AnalyseArrivedMessages(*QamDB, User.ID, UnixNow(), sink);
}

// Notifications -------------------------------------------------------------------------------------------

void TfGlowny::OdswiezPowiadomienia() {
    OdswiezPowiadomienia(true, true);
}

// Refreshes the notifications and shows or hides their tab to match. Change moves to the tab and
// Sound plays the signal, both only when entries are left.
void TfGlowny::OdswiezPowiadomienia(bool Change, bool Sound) {
    if (!ListaPowiadomienia)
        return;
    // The refresh comes first, since VisItems() has to count the new rows.
    ListaPowiadomienia->Refresh();
    if (ListaPowiadomienia->VisItems() > 0) {
        SetPageVisible(pgPowiadomienia, true);
        if (Change)
            ui->PC->setCurrentIndex(pgPowiadomienia);
        if (Sound)
            MessagingHost().PlaySound(6);
        return;
    }
    // The view moves to the projects before the tab is hidden, so the hidden page is never the
    // current one.
    if (ui->PC->currentIndex() == pgPowiadomienia)
        ui->PC->setCurrentIndex(pgProjekty);
    SetPageVisible(pgPowiadomienia, false);
}

// Answers a click on a notification. AnswerNotification does the database part and says what
// remains: a thread to open, an invitation to ask about, or nothing more than the refresh. An
// unhandled id ends the method without a refresh.
void TfGlowny::PowiadomienieClick(const QString &id) {
    if (!QamDB)
        return;
    const TNotificationAnswer answer = AnswerNotification(*QamDB, User.ID, id, UnixNow());
    if (!answer.Handled)
        return;
    if (answer.Kind == TNotificationAnswer::OpenThread) {
        const QString zero = QStringLiteral("0");
        // The recipient is "0" because OtherId already names the other person, which leads
        // WyslijWiadomosc to continue the thread. WholeThread makes it load the earlier messages
        // too.
        WyslijWiadomosc(zero, answer.OtherId, answer.OtherName, answer.FirstMsg, answer.ProjectId,
                        answer.Subject, zero, zero, WholeThread, false);
    } else if (answer.Kind == TNotificationAnswer::Invitation &&
               Prompt().Ask(answer.Title, answer.Question) == TUserPrompt::Yes) {
        // Reached only after the user answered Yes; any other answer sends nothing to the server.
        // Code 10 is the one success code for this command.
        QStringList params{QStringLiteral("pidw=") + answer.MessageId};
        QString value;
        const int code = SendCommand(nullptr, answer.Command, &params, value);
        if (code != 10)
            ShowErrorCode(code, &params);
    }
    // The question, the command and the opening of a conversation may have run other code, so the
    // database is checked again. The quiet refresh neither changes the tab nor plays a sound, but
    // it still hides the tab once the last entry is gone.
    if (QamDB)
        OdswiezPowiadomienia(false, false);
}

// Web pages -----------------------------------------------------------------------------------------------

void TfGlowny::PokazKomunikat(const QStringList &params) {
    if (params.isEmpty())
        return;
    QPointer<TfKomunikat> window = new TfKomunikat(MessagingHost(), this);
    // The parameters are applied before Modal() is asked below, so the answer reflects them.
    window->Apply(params);
    qCDebug(lcMessaging) << "web page" << params.value(0) << (window->Modal() ? "modal" : "modeless");
    if (window->Modal()) {
        window->exec();
        // The modal window is deleted by hand. If it was destroyed during exec(), the guarded
        // pointer is null and the delete does nothing.
        delete window.data();
        return;
    }
    // A modeless window outlives this method, so it deletes itself on closing. If it is still open
    // when the main window goes, its parent deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}
