// What the calendar tab reads from the local database: the days that carry entries, by kind (the
// organisation calendar's and the user's own), the moment of the earliest reminder whose alarm is
// on, and the organisation calendar's name of a day. No widgets: the main window paints the month
// from the looks given here.
#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

class TQamDatabase;

// How one day cell of the month calendar is drawn.
struct TDayLook {
    bool Bold = true;                 // every day is drawn bold
    std::optional<QColor> Foreground; // none: the calendar's own text colour
    std::optional<QColor> Background; // none: the calendar's own background
    bool operator==(const TDayLook &) const = default;
};

class TCalendarMarks {
public:
    // The kinds a day can carry, one bit each: an entry of kind "1", of kind "2", of any other.
    enum TKind : quint8 { Kind1 = 1, Kind2 = 2, KindOther = 4 };

    // Reads zv_kalendarz_org and zv_kalendarz once each (pdata, typ, pstan only): the kinds of
    // every day and the next alarm. A table the database does not hold yet counts as empty; rows
    // whose pdata is no date-time are left out.
    void Refresh(TQamDatabase &db);
    void Clear();

    // The kinds of a day (0 for an ordinary day).
    quint8 Kinds(const QDate &day) const { return fDays.value(day, 0); }
    qsizetype MarkedDays() const { return fDays.size(); }
    // The earliest reminder (kind "3") whose alarm is on (pstan "1"), past ones included; invalid
    // when there is none.
    const QDateTime &NextAlarm() const { return fNextAlarm; }

    // A day's look: red for kind 1; else, for kind 2, the skin's selection colour behind it when a
    // skin gives one; blue for any other kind, over the red; bold in every case.
    TDayLook Look(const QDate &day, const std::optional<QColor> &selection) const;

    // The day's title above its reminders: the organisation calendar's name of the day, centred and
    // bold; none when the calendar does not name it.
    static std::optional<QString> DayTitle(TQamDatabase &db, const QDate &day);

private:
    void ReadTable(TQamDatabase &db, const QString &table, bool alarms);

    QHash<QDate, quint8> fDays; // day -> its kinds
    QDateTime fNextAlarm;
};
