// The main window's calendar tab and project work mode.
#include "app/mGlowny.h"

#include "ui_mGlowny.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcCalendar, "zorvek.calendar", QtWarningMsg)

} // namespace

void TfGlowny::OdswiezKalendarz() {
    // The calendar tab redraws the month and computes NextEvent; until then the day's list.
    RefreshIfAttached(ListaKalendarz.get());
}

void TfGlowny::PracujClick(qint64 projectId) {
    qCInfo(lcCalendar) << "work mode not available yet:" << projectId;
}
