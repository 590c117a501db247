/*
 * Keeps exceptions thrown in event handlers from leaving Qt's event delivery, and loads Qt's
 * Polish texts. Events pass through notify, which hands the text of a caught error to ShowError;
 * that logs it and, when a prompt is set and no message is open, shows it.
 */
#include "app/QamApplication.h"

#include "util/QamError.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <memory>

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
    // The event counts as not handled once its handler has thrown.
    return false;
}

void TQamApplication::ShowError(const QString &text) {
    qCWarning(lcApplication) << "error in an event handler:" << text;
    if (!fPrompt || fShowing)
        return;
    // Set before the prompt opens, because an error raised meanwhile would come back here through
    // notify.
    fShowing = true;
    fPrompt->ShowPlainMessage(text);
    fShowing = false;
}

bool InstallQtTranslation() {
    auto translator = std::make_unique<QTranslator>();
    // "qt" gathers the catalogues of every Qt module (qtbase, qtmultimedia, qtwebengine ...).
    if (!translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qt"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCWarning(lcApplication) << "Qt's Polish texts are not installed";
        return false;
    }
    // The application object owns it from here.
    translator->setParent(QCoreApplication::instance());
    // installTranslator takes no ownership; the parent set above deletes the translator, so the
    // unique_ptr must let go.
    return QCoreApplication::installTranslator(translator.release());
}
