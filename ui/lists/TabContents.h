// What the six lists of the main window show: their queries, orders and search columns, the fill
// handlers that build one entry per row (contacts, projects, tasks, reminders, notes,
// notifications), and the relative-day wording of dates. The main window delegates to
// TTabContents and gives it what it needs of itself through TTabHost.
#pragma once

#include "ui/lists/QamEntryBuilder.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class TQamDatabase;
class TQamListItem;
class TQamListItems;
class TQamTable;

// The six lists of the main window's tabs.
enum class TTabList { Kontakty, Projekty, Zadania, Kalendarz, Notatki, Powiadomienia };

// What the tab contents need of the main window.
class TTabHost {
public:
    virtual ~TTabHost() = default;

    virtual QString UserID() const = 0;           // the logged-in user's id
    virtual QString AktywnyProjektID() const = 0; // the active project, "0" for none
    // Presence of contacts: ids and their last codes, index-aligned; the ids only ever grow.
    virtual const QStringList &StatusyA() const = 0;
    virtual const QStringList &StatusyB() const = 0;
    // The colour of a section of the active skin ("EDIT", "SELECTION", "LRGN"); no value while
    // skins are off.
    virtual std::optional<QColor> SkinSectionColor(const QString &section) const = 0;
    // The active skin's text colour; no value while skins are off (labels keep the toolkit's).
    virtual std::optional<QColor> SkinTextColor() const = 0;
    // The popup menu of a list and its entries (popupKontakty ...); none for a list without one.
    virtual QMenu *ListPopupMenu(TTabList list) const = 0;
    // "Pracuj" on a project entry; projectId is the button's tag, the entry's id as integer.
    virtual void PracujClick(qint64 projectId) = 0;
    // Double clicks on entries, with the entry's id.
    virtual void WyslijWiadomosc2(const QString &id) = 0;
    virtual void DodajEdytujProjekt(const QString &id) = 0;
    virtual void DodajEdytujZadanie(const QString &id) = 0;
    virtual void DodajEdytujKalendarz2(const QString &id) = 0;
    virtual void DodajEdytujNotatke(const QString &id) = 0;
    virtual void PowiadomienieClick(const QString &id) = 0;
};

// The relative day word of a date or date-and-time text ("dziś", "wczoraj, 10:00:00" ...) for the
// given today; any text that is no such date comes back unchanged.
QString DostosujDate(const QString &SD, const QDate &today);
// S trimmed, or D when that is empty.
QString IfNoEmpty(const QString &S, const QString &D);
// The presence label of a contact for a code: "1" online in yellow, "2" offline in grey, "3" "--"
// in grey; any other code leaves the label as it is.
void ShowPresence(QLabel *label, const QString &code);

// The deadline text of a project or task entry for pdata_termin at the moment now.
struct TDeadline {
    QString fText;
    bool fOverdue = false; // at least one whole day past: shown red
};
TDeadline DeadlineText(const QString &pdata_termin, const QDateTime &now);

class TTabContents {
public:
    using TClock = std::function<QDateTime()>;

    // host must outlive the lists configured here; now tells the current date and time.
    explicit TTabContents(TTabHost &host, TClock now = &QDateTime::currentDateTime);

    // Gives a list, at login, its database, query, order, search columns, handlers, popup menu
    // and empty-list text. The standing conditions are the list commands' business.
    void Configure(TTabList which, TQamListItems *list, TQamDatabase *db);
    // The queries of the tasks list for a project and of the reminders list for a day.
    static QString ZadaniaQuery(const QString &projektID);
    static QString KalendarzQuery(const QString &userID, const QDate &day);

    // Fill handlers: one entry per row of their table.
    void AddContact(TQamListItem *item, TQamTable *table);
    void AddProject(TQamListItem *item, TQamTable *table);
    void AddZadanie(TQamListItem *item, TQamTable *table);
    void AddKalendarz(TQamListItem *item, TQamTable *table);
    void AddNotatka(TQamListItem *item, TQamTable *table);
    void AddPowiadomienia(TQamListItem *item, TQamTable *table);

    // DostosujDate for today by the clock.
    QString DostosujDate(const QString &SD) const;

    // The two contact pictures, 56 x 56: for light skins and for dark ones.
    const QPixmap &ContactPicture(bool darkSkin);

private:
    void AddProjectOrTask(TQamListItem *item, TQamTable *table, bool project);
    QString PresenceCode(const QString &contactId);

    TTabHost &fHost;
    TClock fNow;
    QHash<QString, qsizetype> fStatusIndex; // contact id -> its first index in StatusyA
    qsizetype fStatusIndexed = 0;           // how many entries of StatusyA the index covers
    QPixmap fPictureLight;
    QPixmap fPictureDark;
    TQamEntryBuilder fBuild;
};
