// The main window's extras: the settings and welcome dialogs, the radio, the update download and
// the about window.
#include "app/mGlowny.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcExtras, "zorvek.extras", QtWarningMsg)
}

void TfGlowny::ConnectExtrasActions() {}

void TfGlowny::PokazPowitanie() {
    // The welcome window, shown modally once for a new version.
}

void TfGlowny::RadioStationClick(const QString &id) {
    qCInfo(lcExtras) << "radio not available yet:" << id;
}

void TfGlowny::AutoPobieranie(const QString &address) {
    // It will download the address into _PATHDB + "update/" and restart the program.
    qCWarning(lcExtras) << "update download not available yet:" << address;
}
