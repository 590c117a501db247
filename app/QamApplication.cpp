#include "app/QamApplication.h"

#include "util/QamError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApplication, "zorvek.app")

TQamApplication::TQamApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TQamApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EQamError &error) {
        ShowError(error.Message());
    } catch (const std::exception &error) {
        ShowError(QString::fromUtf8(error.what()));
    }
    return false;
}

void TQamApplication::ShowError(const QString &text) {
    qCWarning(lcApplication) << "error in an event handler:" << text;
    if (!fPrompt || fShowing)
        return;
    fShowing = true;
    fPrompt->ShowPlainMessage(text);
    fShowing = false;
}
