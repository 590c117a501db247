// The calendar tab's marks: one pass over each calendar table reading three columns, so that a
// refresh stays short with thousands of reminders; the month is painted from the day table in memory.
#include "ui/lists/CalendarMarks.h"

#include "db/QamDatabases.h"
#include "util/QamInlineUtils.h"

#include <memory>

void TCalendarMarks::Clear() {
    fDays.clear();
    fNextAlarm = QDateTime();
}

void TCalendarMarks::Refresh(TQamDatabase &db) {
    Clear();
    ReadTable(db, QStringLiteral("zv_kalendarz_org"), false);
    ReadTable(db, QStringLiteral("zv_kalendarz"), true);
}

void TCalendarMarks::ReadTable(TQamDatabase &db, const QString &table, bool alarms) {
    // A cache that has not been synchronised yet may lack the table.
    if (!db.TableExists(table))
        return;
    const std::unique_ptr<TQamTable> rows =
        db.GetTable(QStringLiteral("SELECT pdata, typ, pstan FROM ") + table);
    // The earliest alarm is kept as date and time apart: a QDateTime per row would ask the time
    // zone every time.
    QDate alarmDate;
    QTime alarmTime;
    for (; !rows->GetEOF(); rows->Next()) {
        QDate date;
        QTime time;
        if (!QamReadDateTime(rows->GetFields(0), date, time))
            continue;
        const QString typ = rows->GetFields(1);
        const quint8 kind = typ == QLatin1String("1") ? Kind1 : typ == QLatin1String("2") ? Kind2 : KindOther;
        fDays[date] |= kind;
        if (alarms && typ == QLatin1String("3") && rows->GetFields(2) == QLatin1String("1") &&
            (!alarmDate.isValid() || date < alarmDate || (date == alarmDate && time < alarmTime))) {
            alarmDate = date;
            alarmTime = time;
        }
    }
    if (alarmDate.isValid())
        fNextAlarm = QDateTime(alarmDate, alarmTime);
}

TDayLook TCalendarMarks::Look(const QDate &day, const std::optional<QColor> &selection) const {
    TDayLook look;
    const quint8 kinds = Kinds(day);
    if (kinds & Kind1)
        look.Foreground = QColor(Qt::red);
    else if ((kinds & Kind2) && selection)
        look.Background = selection;
    if (kinds & KindOther)
        look.Foreground = QColor(Qt::blue);
    return look;
}

std::optional<QString> TCalendarMarks::DayTitle(TQamDatabase &db, const QDate &day) {
    if (!db.TableExists(QStringLiteral("zv_kalendarz_org")))
        return std::nullopt;
    const std::unique_ptr<TQamTable> row =
        db.GetTable(QStringLiteral("SELECT pnazwa FROM zv_kalendarz_org WHERE idu=0 AND pdata=\"") +
                    day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00\""));
    if (row->GetEOF())
        return std::nullopt;
    return QStringLiteral("<P ALIGN=\"CENTER\"><B>") + row->GetFields(0) + QStringLiteral("</B></P>");
}
