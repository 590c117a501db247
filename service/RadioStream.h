// The demo radio's sample streams: short WAV tunes generated in code and served under /radio/, so
// that the demo stations play with no internet.
#pragma once

#include "service/Dispatcher.h"

namespace zorvek::service {

// "/radio/<name>.wav": the tune of that name; any other name: 404.
TPage radioStreamPage(const QString &path);

} // namespace zorvek::service
