// The main window's note editor: the opener.
#include "app/mGlowny.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcNotes, "zorvek.editors.notes", QtWarningMsg)
}

void TfGlowny::DodajEdytujNotatke(const QString &id) {
    qCInfo(lcNotes) << "note editor not available yet:" << id;
}
