// The main window's note editor: the opener.
#include "app/mGlowny.h"

#include "ui/editors/mNotatka.h"

#include <QPointer>

void TfGlowny::DodajEdytujNotatke(const QString &id) {
    // Records are edited within a session only: an editor reads the session database.
    if (!QamDB)
        return;
    QPointer<TfNotatka> frm(new TfNotatka(EditorHost(), this));
    if (frm->Load(id) && frm)
        frm->exec();
    delete frm.data();
}
