// The main window's project, task and participant editors: the openers (one project window per
// project id, modeless; the task editor modal, for the active project).
#include "app/mGlowny.h"

#include "ui/editors/mProjekt.h"
#include "ui/editors/mZadanie.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {
Q_LOGGING_CATEGORY(lcProjects, "zorvek.editors.projects", QtWarningMsg)
}

void TfGlowny::DodajEdytujProjekt(const QString &id) {
    // One window per project id ("0", a new project, included) among this window's editors.
    for (TfProjekt *editor : findChildren<TfProjekt *>(Qt::FindDirectChildrenOnly)) {
        if (editor->ID == id) {
            editor->show();
            editor->raise();
            editor->activateWindow();
            return;
        }
    }
    // Records are edited within a session only: an editor reads the session database.
    if (!QamDB)
        return;
    QPointer<TfProjekt> frm(new TfProjekt(EditorHost(), this));
    if (!frm->Load(id)) {
        qCInfo(lcProjects) << "project" << id << "not opened";
        delete frm.data();
        return;
    }
    if (frm)
        frm->show(); // modeless: the window frees itself when closed
}

void TfGlowny::DodajEdytujZadanie(const QString &id) {
    if (AktywnyProjektID == QLatin1String("0")) {
        MyShowMessage(QStringLiteral("Musisz wybrać projekt, na którym chcesz pracować."),
                      QStringLiteral("Wybierz projekt"));
        return;
    }
    if (!QamDB)
        return;
    QPointer<TfZadanie> frm(new TfZadanie(EditorHost(), this));
    frm->ID_PROJEKT = AktywnyProjektID;
    if (frm->Load(id) && frm)
        frm->exec();
    delete frm.data();
}
