// The conversation window: the history of one conversation as an HTML page (built here, no page
// scripts, nothing fetched), a box for the next message and the send. Each window is a top-level
// window of its own with its own task-bar button; the main window creates and fills it, and hands it
// the messages that arrive for it.
#pragma once

#include "messaging/MessageExchange.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class TMessagingHost;
class TQamDatabase;
class QWebEngineView;

namespace Ui {
class TfWiadomosc;
}

class TfWiadomosc : public QDialog {
    Q_OBJECT

public:
    // Borrows host and db (the session database), which outlive the window. The window has no parent,
    // so that it gets its own task-bar button; it deletes itself when closed.
    TfWiadomosc(TMessagingHost &host, TQamDatabase *db);
    ~TfWiadomosc() override;

    TQamDatabase *QamDB;                     // the local database (borrowed)
    QString ID_NAD = QStringLiteral("0");    // user id of the other party
    QString FIRST_MSG = QStringLiteral("0"); // thread id; "0" for a new thread
    QString IDP = QStringLiteral("0");       // project of the conversation
    QString IDP_REL = QStringLiteral("0");   // related project
    QString IDZ_REL = QStringLiteral("0");   // related task

    TConversationKey Key() const { return {ID_NAD, IDP, FIRST_MSG}; }
    // True from the moment the window begins to close.
    bool Closing() const { return fClosing; }

    // The recipient box: its text, and whether it can be edited. ContinueThread shows the other
    // party of a continued thread as sender, with both boxes locked and the caption set.
    void SetRecipient(const QString &text, bool editable);
    void ContinueThread(const QString &idNad, const QString &name);
    void SetSubject(const QString &text, bool editable);
    QString Recipient() const;
    QString Subject() const;

    // Appends one message: P 1 from the other party, 0 own; DT Unix seconds as text (now when not
    // above 0); Autor is accepted, not shown.
    void AddMessageToWindow(int P, const QString &Tresc, const QString &DT, const QString &Autor);
    // Sends the message box's text; fromButton asks afterwards whether to close the window.
    void btnOKClick(bool fromButton);

    // The page's lines as built at creation, and the message boxes appended since (for the copy on
    // disk and for those who check what the page holds).
    const QStringList &Page() const { return fPage; }
    const QStringList &Fragments() const { return fFragments; }
    QWebEngineView *View() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void AutoRunTimer();
    // Sends the appended boxes that the page has not shown yet, then scrolls to the bottom.
    void FlushFragments();

    std::unique_ptr<Ui::TfWiadomosc> ui;
    TMessagingHost &fHost;
    QStringList fPage;
    QStringList fFragments;
    qsizetype fShown = 0;     // fragments already in the page
    bool fPageLoaded = false; // the page's first load has finished
    bool fClosing = false;
};
