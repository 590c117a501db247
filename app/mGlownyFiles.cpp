// The main window's attachment store: its FTP connection and the web store of the server.
#include "app/mGlowny.h"

#include "files/QamFtp.h"

bool TfGlowny::FTPInUse() {
    LoadAlLData();
    return FtpSettings.OwnServer;
}

bool TfGlowny::FTPPolacz() {
    return false;
}

void TfGlowny::FTPRozlacz(bool Wymus) {
    if (Wymus && FTP)
        FTP->Disconnect();
}

QString TfGlowny::FTPSendFile(const QString &FileName) {
    return FileName;
}

void TfGlowny::DownloadAttachment(const QString &ID) {
    Q_UNUSED(ID);
}

bool TfGlowny::DeleteAttachment(const QString &ID) {
    Q_UNUSED(ID);
    return true;
}

void TfGlowny::CancelTransfer() {
    fTransferCancelled = true;
}
