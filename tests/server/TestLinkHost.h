// A TLinkHost for the server link's tests: it owns a session the way the main window does and records,
// as short texts in Events, everything an answer or a command does to the windows.
#pragma once

#include "db/QamDatabases.h"
#include "server/LinkHost.h"
#include "util/QamUserPrompt.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

// Records messages as "plain:text" and "html:title|body" in the events of its host.
class TRecordingPrompt : public TUserPrompt {
public:
    // Keeps a reference to the list, not a copy, so the list must outlive the prompt.
    explicit TRecordingPrompt(QStringList &events) : fEvents(events) {}
    void ShowPlainMessage(const QString &text) override { fEvents << QStringLiteral("plain:") + text; }
    void ShowHtmlMessage(const QString &body, const QString &title) override {
        fEvents << QStringLiteral("html:") + title + QLatin1Char('|') + body;
    }
    // Answers No at once and records nothing, so code under test takes its declining path and the
    // question leaves no trace in the events.
    TAnswer Ask(const QString &, const QString &, bool = false) override { return No; }

private:
    QStringList &fEvents;
};

// The session and window state are plain public members: a test sets them up, hands the host to
// the code under test, then reads what changed. The overrides either serve those members or append
// to the records, and no real window is needed.
class TTestLinkHost : public TLinkHost {
public:
    std::unique_ptr<TQamDatabase> QamDB;
    QString Email, Password;
    QString AktywnyProjektID = QStringLiteral("0");
    qint32 AktywnyProjektCzas = 0;
    bool TrybOffline = false;
    QStringList StatusyA, StatusyB;
    QStringList ContactsWithLabel;      // contacts whose list entry has a "status" label
    QHash<QString, QString> LabelTexts; // the text each of those labels shows
    QStringList Events;                 // what happened, in order
    QStringList Progress;               // progress handler calls, in order
    int IdleResets = 0;
    int BusyShown = 0;
    // Writes into Events as well, so prompts and the host's own events stay in one common order.
    TRecordingPrompt Recorder{Events};

    // The host keeps ownership. The pointer is null until a test sets QamDB, and again after a
    // logout.
    TQamDatabase *SessionDatabase() override { return QamDB.get(); }
    QString SessionEmail() const override { return Email; }
    QString SessionPassword() const override { return Password; }
    QString ActiveProjectId() const override { return AktywnyProjektID; }
    qint32 ActiveProjectTime() const override { return AktywnyProjektCzas; }
    void SetActiveProjectTime(qint32 seconds) override { AktywnyProjektCzas = seconds; }
    bool OfflineMode() const override { return TrybOffline; }
    // Handed out by reference, so the caller's changes land directly in the lists a test inspects.
    QStringList &PresenceIds() override { return StatusyA; }
    QStringList &PresenceCodes() override { return StatusyB; }

    void RefreshList(TLinkList list) override {
        // Indexed by the value of TLinkList, so the names must follow the order of its
        // enumerators: value 1 is recorded as "refresh:Kontakty".
        static const char *const names[] = {"Projekty", "Kontakty", "Powiadomienia", "Notatki", "Zadania"};
        Events << QStringLiteral("refresh:") + QLatin1String(names[static_cast<int>(list)]);
    }
    // The result tells whether the contact has a label, not whether its text changed: a code
    // PresenceLook does not accept leaves the old text and still returns true.
    bool ShowContactPresence(const QString &contactId, const QString &code) override {
        if (!ContactsWithLabel.contains(contactId))
            return false;
        TPresenceLook look;
        if (PresenceLook(code, look))
            LabelTexts[contactId] = look.Text;
        return true;
    }
    void OdswiezKalendarz() override { Events << QStringLiteral("calendar"); }
    void AnalizaLokalnychWiadomosci() override { Events << QStringLiteral("analysis"); }
    void MyShowMessage(const QString &Body, const QString &Title) override {
        Events << QStringLiteral("message:") + Title + QLatin1Char('|') + Body;
    }
    // The method is const but must return a prompt that can be written to, hence the cast.
    // Recorder itself is not declared const.
    TUserPrompt &Prompt() const override { return const_cast<TRecordingPrompt &>(Recorder); }
    void acWylogujExecute() override {
        Events << QStringLiteral("logout");
        Email.clear();
        Password.clear();
        // Destroys the database, so a pointer obtained earlier from SessionDatabase must not be
        // used after this.
        QamDB.reset();
    }
    void OpenUrl(const QUrl &url) override { Events << QStringLiteral("open:") + url.toString(); }
    void PokazKomunikat(const QStringList &params) override {
        Events << QStringLiteral("showie:") + params.join(QLatin1Char('|'));
    }

    void ResetPingIdleCounter() override { ++IdleResets; }
    QObject *ShowBusyIndicator(QObject *frm) override {
        // Searches all descendants of frm, not just its direct children. A form without such a
        // panel gets no indicator and is not counted in BusyShown.
        QObject *panel = frm->findChild<QObject *>(QStringLiteral("panelTop"));
        if (!panel)
            return nullptr;
        ++BusyShown;
        // The panel owns the indicator and deletes it with itself, unless it is deleted sooner.
        auto *indicator = new QObject(panel);
        indicator->setObjectName(QStringLiteral("busy"));
        return indicator;
    }
    void HTTPWorkBegin(QObject *, TWorkMode mode, qint64 total) override {
        Progress << QStringLiteral("begin:%1:%2").arg(mode).arg(total);
    }
    void HTTPWork(QObject *, TWorkMode mode, qint64) override {
        const QString step = QStringLiteral("work:%1").arg(mode);
        // The amount done is left out, so the record does not depend on how many pieces a transfer
        // arrives in: a begin, three work calls and an end leave three entries. The empty check
        // must come first, as constLast needs an element.
        if (Progress.isEmpty() || Progress.constLast() != step) // consecutive steps recorded once
            Progress << step;
    }
    void HTTPWorkEnd(QObject *, TWorkMode mode) override { Progress << QStringLiteral("end:%1").arg(mode); }
};
