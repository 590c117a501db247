// The main window's project, task and participant editors: the openers (one window per project).
#include "app/mGlowny.h"

#include "ui/editors/QamEditor.h"

#include <QApplication>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcProjects, "zorvek.editors.projects", QtWarningMsg)
}

void TfGlowny::DodajEdytujProjekt(const QString &id) {
    // One window per project id ("0", a new project, included).
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *editor = qobject_cast<TQamEditor *>(window);
        if (editor && editor->Table() == QLatin1String("zv_projekty") && editor->ID == id) {
            editor->show();
            editor->raise();
            editor->activateWindow();
            return;
        }
    }
    qCInfo(lcProjects) << "project editor not available yet:" << id;
}

void TfGlowny::DodajEdytujZadanie(const QString &id) {
    if (AktywnyProjektID == QLatin1String("0")) {
        MyShowMessage(QStringLiteral("Musisz wybrać projekt, na którym chcesz pracować."),
                      QStringLiteral("Wybierz projekt"));
        return;
    }
    qCInfo(lcProjects) << "task editor not available yet:" << id << "project" << AktywnyProjektID;
}
