// The program's application object. An error that leaves an event handler (a database or XML error
// raised while a list refreshes from a key press, say) would end the process inside Qt's event
// loop; here it is shown as a plain message instead and the program goes on.
#pragma once

#include "util/QamUserPrompt.h"

#include <QApplication>

class TQamApplication : public QApplication {
    Q_OBJECT
public:
    TQamApplication(int &argc, char **argv);

    // Where errors are shown; none (the default) logs them only.
    void SetPrompt(TUserPrompt *prompt) { fPrompt = prompt; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void ShowError(const QString &text);

    TUserPrompt *fPrompt = nullptr; // borrowed
    bool fShowing = false;          // an error raised while one is shown is only logged
};

// Qt's own texts (context menus of edit boxes, key names, standard dialogs) in Polish, from Qt's
// translations installed on the system; false when they are not installed (the texts stay English).
bool InstallQtTranslation();
