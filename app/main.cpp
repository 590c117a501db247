// The zorvek program: the start-up sequence, then the main window and the event loop.
#include "app/QamApplication.h"
#include "app/StartUp.h"
#include "app/WidgetUserPrompt.h"
#include "app/mGlowny.h"
#include "util/QamError.h"

#include <QSystemTrayIcon>

int main(int argc, char *argv[]) {
    TQamApplication application(argc, argv);
    // The name only: a display name would be appended to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Zorvek"));
    // Hidden in the tray the program has no visible window; it ends only when the main window
    // really closes.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslation();

    TWidgetUserPrompt prompt;
    application.SetPrompt(&prompt);
    const TQamSettings settings;
    TStartUp startUp(prompt, settings);
    TStartUp::TResult result = TStartUp::Quit;
    try {
        result = startUp.Run(QApplication::arguments());
    } catch (const EQamError &error) {
        prompt.ShowPlainMessage(error.Message());
        return 1;
    }
    if (result == TStartUp::Quit)
        return 0;

    TfGlowny window(prompt, settings);
    prompt.SetParentWidget(&window);
    // A later start of the program brings this window to the front, also from the tray.
    startUp.SetShowRequestHandler([&window] { window.acPrzywrocProgramExecute(); });
    QObject::connect(&window, &TfGlowny::ProgramClosed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (result == TStartUp::ShowMainWindow)
        window.show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        window.showMinimized(); // without a tray a window started hidden could not be reached

    return QApplication::exec();
}
