// The program's entry sequence before any window exists: the program's number formats, the
// folders, the diagnostic map file, a waiting installer, the single-instance lock and the "/min"
// switch. The prompt, the settings, the installer launcher and the folders are injected.
// The copy that holds the lock listens on a local socket next to it: a later start asks it there to
// bring its window to the front, then ends.
#pragma once

#include "util/QamSettings.h"

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class TUserPrompt;

// Fixes the formats every date and number of the program is written with: the "." decimal point
// whatever the desktop's locale says (Qt's default locale and the C library's numeric locale).
void SetProgramFormats();

// Starts a program file with elevated rights when the desktop has pkexec, else a plain detached
// start in the file's folder. Raises EQamError with the system's text when it cannot be started.
void RunAsAdmin(const QString &file, const QStringList &parameters);

// Hands a downloaded Debian package to the system's package installer: apt-get as root through
// pkexec (which asks for the administrator's password), else the desktop's package tool. The file's
// path is absolute. Raises EQamError when neither can be started.
void InstallPackage(const QString &file, const QStringList &parameters = {});

using TLauncher = std::function<void(const QString &file, const QStringList &parameters)>;

struct TStartUpFolders {
    QString Program; // the program's folder; empty: the folder of the running program file
    QString Lock;    // where the single-instance lock lives; empty: the user's runtime folder
};

class TStartUp {
public:
    enum TResult {
        ShowMainWindow, // create the main window and show it
        StartInTray,    // create the main window hidden ("/min")
        Quit            // end without a window (a second copy, or an installer was started)
    };

    TStartUp(TUserPrompt &prompt, const TQamSettings &settings, TLauncher launcher = InstallPackage,
             TStartUpFolders folders = {});
    ~TStartUp();

    // The whole sequence; `arguments` as QCoreApplication::arguments() (program first). Sets
    // _PATH, _PATHDB and _PATHTMP. Raises EQamError when the data folder cannot be determined.
    TResult Run(const QStringList &arguments);

    bool OnlyOneInstance() const { return fOnlyOneInstance; }
    // Runs in the copy that holds the lock whenever a later start asks for the window.
    void SetShowRequestHandler(std::function<void()> handler) { fShowRequested = std::move(handler); }

    static QString LockName() { return QStringLiteral("N:Zorvek:Tovrin:"); }

private:
    void WriteMapFile();
    void CreateDataFolders();
    // True when an installer was started and the program must end.
    bool OfferInstaller();
    bool VerifyInstaller(const QString &file) const;
    void RemoveLeftoverInstaller();
    // The folder of the lock and its socket; empty when the desktop has no runtime folder.
    QString LockFolder() const;
    // False when another copy holds the lock (or the lock cannot be taken).
    bool TakeInstanceLock();
    // The lock's holder: answers later starts on the socket.
    void ListenForLaterStarts();
    // A later start: asks the holder of the lock to show its window.
    void AskFirstCopyToShow();

    TUserPrompt &fPrompt;
    const TQamSettings &fSettings;
    TLauncher fLauncher;
    TStartUpFolders fFolders;
    bool fOnlyOneInstance = true;
    std::unique_ptr<QLockFile> fLock;      // held for the life of the process
    std::unique_ptr<QLocalServer> fServer; // the lock holder's socket, while it holds the lock
    std::function<void()> fShowRequested;
};
