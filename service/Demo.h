// The demo data of --demo: when missing, the accounts demo@zorvek.local and
// anna.nowak@zorvek.local (password "demo" both, Anna working in the demo account's group) with
// contacts, projects with tasks and participants, reminders (one due in two minutes), notes and
// the year's public holidays, so that the client shows a living organiser.
#pragma once

#include "service/Store.h"

namespace zorvek::service {

// Returns false when the demo account was already there (nothing is changed then).
bool createDemoData(TStore &store);

} // namespace zorvek::service
