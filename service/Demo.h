// The demo data of --demo: when missing, the accounts demo@zorvek.local and
// anna.nowak@zorvek.local (password "demo" both, Anna working in the demo account's group) with
// contacts, projects with tasks and participants, reminders (one due in two minutes), notes and
// the year's public holidays (movable feasts included), so that the client shows a living organiser.
#pragma once

#include "service/Store.h"

#include <QDate>
#include <QString>

#include <utility>
#include <vector>

namespace zorvek::service {

QDate easterSunday(int year); // Gregorian
// Poland's public holidays of a year in date order, with their names: the fixed ones and the
// movable feasts of Easter (Easter Sunday and Monday, Pentecost Sunday, Corpus Christi).
std::vector<std::pair<QDate, QString>> polishHolidays(int year);

// Returns false when the demo account was already there (nothing is changed then).
bool createDemoData(TStore &store);
// The demo radio stations (the server's own sample streams) when there is no station yet; false when
// there was one.
bool addDemoRadioStations(TStore &store);

} // namespace zorvek::service
