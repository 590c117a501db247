// The main window's record editors: the openers, the add, edit and delete actions of the lists
// and the services the editors call through the window.
#include "app/mGlowny.h"

#include "ui_mGlowny.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcEditors, "zorvek.editors", QtWarningMsg)

} // namespace

void TfGlowny::DodajEdytujZadanie(const QString &id) {
    qCInfo(lcEditors) << "task editor not available yet:" << id;
}

void TfGlowny::DodajEdytujKalendarz2(const QString &id) {
    qCInfo(lcEditors) << "reminder editor not available yet:" << id;
}

void TfGlowny::DodajEdytujNotatke(const QString &id) {
    qCInfo(lcEditors) << "note editor not available yet:" << id;
}

void TfGlowny::DodajEdytujProjekt(const QString &id) {
    qCInfo(lcEditors) << "project editor not available yet:" << id;
}
