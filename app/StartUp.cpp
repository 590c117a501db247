// The entry sequence in its fixed order. Failures of the map file, the folders and the installer
// hand-over are swallowed (logged in the "zorvek.startup" category for whoever enables it).
#include "app/StartUp.h"

#include "extras/AesLib.h"
#include "extras/InstallerSignature.h"
#include "util/QamError.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <clocale>

namespace {

Q_LOGGING_CATEGORY(lcStartUp, "zorvek.startup", QtWarningMsg)

constexpr qsizetype MapBufferSize = 262144;
const QString MapSource = QStringLiteral("Zorvek.xmp");
const QString MapTarget = QStringLiteral("Zorvek.map");
// On this platform the installer is the program's Debian package.
const QString Installer = QStringLiteral("update/SetupZorvek.deb");
const QString RunningInstaller = QStringLiteral("update/SetupZorvekRun.deb");
const QString SignatureSuffix = QStringLiteral(".sig");
// What a later start sends to the holder of the lock.
const QByteArray ShowRequest = QByteArrayLiteral("show\n");
constexpr int SocketWaitMs = 1000;

void RemoveIfPresent(const QString &file) {
    if (QFile::exists(file) && !QFile::remove(file))
        qCDebug(lcStartUp) << "could not remove" << file;
}

QString WithSeparator(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

void SetProgramFormats() {
    // The C locale writes "1234.5" (no grouping); dates go through the program's own patterns.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
}

void RunAsAdmin(const QString &file, const QStringList &parameters) {
    QProcess process;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        process.setProgram(file);
        process.setArguments(parameters);
    } else {
        process.setProgram(pkexec);
        process.setArguments(QStringList{file} + parameters);
    }
    process.setWorkingDirectory(QFileInfo(file).absolutePath());
    if (!process.startDetached())
        throw EQamError(process.errorString());
}

void InstallPackage(const QString &file, const QStringList &parameters) {
    Q_UNUSED(parameters);
    const QString aptGet = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
    if (!aptGet.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
        return RunAsAdmin(aptGet, {QStringLiteral("install"), QStringLiteral("--yes"), file});
    // Without them the desktop's package tool takes the file.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {file}))
        throw EQamError(QStringLiteral("Nie można uruchomić instalatora pakietu."));
}

TStartUp::TStartUp(TUserPrompt &prompt, const TQamSettings &settings, TLauncher launcher,
                   TStartUpFolders folders)
    : fPrompt(prompt), fSettings(settings), fLauncher(std::move(launcher)), fFolders(std::move(folders)) {}

TStartUp::~TStartUp() = default;

TStartUp::TResult TStartUp::Run(const QStringList &arguments) {
    SetProgramFormats();

    _PATH =
        WithSeparator(fFolders.Program.isEmpty() ? QCoreApplication::applicationDirPath() : fFolders.Program);
    _PATHTMP = GetTempDir();
    WriteMapFile();

    _PATHDB = GetAppData() + QStringLiteral("/Zorvek");
    CreateDataFolders();
    _PATHDB += u'/';

    if (OfferInstaller())
        return Quit;
    RemoveLeftoverInstaller();

    try {
        fOnlyOneInstance = fSettings.GetBool(QStringLiteral("OnlyOneInstance"));
    } catch (const EQamError &error) {
        qCDebug(lcStartUp) << error.Message();
    }
    const bool minimised = arguments.value(1) == QLatin1String("/min");
    if (TakeInstanceLock()) {
        ListenForLaterStarts();
    } else if (fOnlyOneInstance) {
        // A start in the tray (the desktop's autostart) has nothing to show.
        if (!minimised)
            AskFirstCopyToShow();
        return Quit;
    }
    return minimised ? StartInTray : ShowMainWindow;
}

void TStartUp::WriteMapFile() {
    try {
        QFile source(_PATH + MapSource);
        if (!source.exists())
            return;
        if (!source.open(QIODevice::ReadOnly))
            return;
        QFile target(_PATHTMP + MapTarget);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        // Whatever was decrypted stays, also when the code at the end does not match.
        TEncryption(fSettings.GetString(QStringLiteral("MapPassPhrase")), MapBufferSize)
            .DecryptStream(source, target, source.size());
    } catch (const std::exception &error) {
        qCDebug(lcStartUp) << "map file:" << error.what();
    }
}

void TStartUp::CreateDataFolders() {
    // Only the user may read the cache of his data.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // A new account may not have the desktop's data folder yet.
    QDir().mkpath(QFileInfo(_PATHDB).absolutePath());
    for (const QString &folder : {_PATHDB, _PATHDB + QStringLiteral("/update")})
        if (!QFileInfo::exists(folder) && !QDir().mkdir(folder, ownerOnly))
            qCDebug(lcStartUp) << "could not create" << folder;
}

bool TStartUp::OfferInstaller() {
    const QString installer = _PATHDB + Installer;
    if (!QFile::exists(installer))
        return false;
    if (fPrompt.Ask(
            QStringLiteral("Aktualizacja programu"),
            QStringLiteral("Dostępna jest aktualizacja programu. Czy chcesz ją teraz zainstalować?")) !=
        TUserPrompt::Yes)
        return false;

    // The installer and its signature move to the name under which it is started.
    const QString running = _PATHDB + RunningInstaller;
    for (const QString &suffix : {QString(), SignatureSuffix}) {
        RemoveIfPresent(running + suffix);
        if (!QFile::rename(installer + suffix, running + suffix))
            qCDebug(lcStartUp) << "could not rename" << installer + suffix;
    }
    if (!VerifyInstaller(running)) {
        qCWarning(lcStartUp) << "the downloaded installer is not signed by the publisher; removed";
        RemoveIfPresent(running);
        RemoveIfPresent(running + SignatureSuffix);
        return false;
    }
    try {
        QFile::setPermissions(running, QFile::permissions(running) | QFile::ExeOwner);
        fLauncher(running, {});
    } catch (const std::exception &error) {
        qCDebug(lcStartUp) << "installer:" << error.what();
    }
    return true;
}

bool TStartUp::VerifyInstaller(const QString &file) const {
    try {
        return VerifyDetachedSignature(file, file + SignatureSuffix,
                                       fSettings.GetString(QStringLiteral("InstallerPublicKey")).toUtf8());
    } catch (const EQamError &error) {
        qCDebug(lcStartUp) << error.Message();
        return false;
    }
}

void TStartUp::RemoveLeftoverInstaller() {
    RemoveIfPresent(_PATHDB + RunningInstaller);
    RemoveIfPresent(_PATHDB + RunningInstaller + SignatureSuffix);
}

QString TStartUp::LockFolder() const {
    const QString folder = fFolders.Lock.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                               : fFolders.Lock;
    return folder.isEmpty() ? folder : WithSeparator(folder);
}

bool TStartUp::TakeInstanceLock() {
    const QString folder = LockFolder();
    if (folder.isEmpty())
        return false;
    fLock = std::make_unique<QLockFile>(folder + LockName() + QStringLiteral(".lock"));
    // Only a lock whose process is gone counts as stale, however old it is.
    fLock->setStaleLockTime(0);
    return fLock->tryLock(0);
}

void TStartUp::ListenForLaterStarts() {
    const QString name = LockFolder() + LockName() + QStringLiteral(".socket");
    // Holding the lock, a socket file left there belongs to a copy that has gone.
    QLocalServer::removeServer(name);
    fServer = std::make_unique<QLocalServer>();
    // The runtime folder is the user's alone, and so is the socket in it.
    if (!fServer->listen(name)) {
        qCWarning(lcStartUp) << "later starts cannot reach this copy at" << name << fServer->errorString();
        fServer.reset();
        return;
    }
    QLocalServer *server = fServer.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == ShowRequest && fShowRequested)
                    fShowRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

void TStartUp::AskFirstCopyToShow() {
    QLocalSocket socket;
    socket.connectToServer(LockFolder() + LockName() + QStringLiteral(".socket"));
    if (!socket.waitForConnected(SocketWaitMs)) {
        qCDebug(lcStartUp) << "the running copy does not answer:" << socket.errorString();
        return;
    }
    socket.write(ShowRequest);
    socket.waitForBytesWritten(SocketWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(SocketWaitMs);
}
