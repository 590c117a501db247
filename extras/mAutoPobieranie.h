// The update window ("Pobieranie aktualizacji..."): downloads the installer the server names, with
// its detached signature next to it, into the data folder's "update" folder, checks the signature
// and starts the program again, whose start-up then offers to install it. exec() answers 1 when the
// program is being restarted (this process is to end), 0 when the update failed or was stopped.
#pragma once

#include "extras/UpdateTransfer.h"

#include <QDialog>
#include <QIcon>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class TfAutoPobieranie;
}

struct TAutoPobieranieOptions {
    QString URL;          // the installer's address as the server gave it
    QString UpdateFolder; // where it is stored: the data folder's "update"
    QString FtpPassword;  // the password of the anonymous FTP login
    QByteArray PublicKey; // the publisher's key (PEM) the signature must verify with
    QUrl ProducerPage;    // opened by a click on the logo
    QIcon Logo;
    std::function<void(const QUrl &)> OpenUrl;
    std::function<void(const QString &Body, const QString &Title)> ShowMessage; // the program's message window
    std::function<void()> Restart; // starts the program again, without arguments
};

class TfAutoPobieranie : public QDialog {
    Q_OBJECT

public:
    TfAutoPobieranie(TAutoPobieranieOptions options, QWidget *parent);
    ~TfAutoPobieranie() override;

    // The stored installer: the folder and the address's last component (after its last "/" or "\").
    static QString TargetFile(const QString &folder, const QString &url);
    // A file that is still arriving carries this suffix, so that it is never taken for a whole one.
    static QString PartialSuffix() { return QStringLiteral(".download"); }

    // "&Zamknij", Escape and the window's close box: stops the download; the result is 0.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Pobierz();
    TUpdateTransfer::TResult FetchInto(const QString &address, const QString &file,
                                       const TTransferEvents &events);
    // "Nie udało się dokonać aktualizacji.", then the window closes with 0.
    void Fail();
    void SetStep(const QString &text);

    std::unique_ptr<Ui::TfAutoPobieranie> ui;
    TAutoPobieranieOptions fOptions;
    TUpdateTransfer fTransfer;
    bool fStarted = false; // the download was started by the first show
    int fScale = 1;        // bytes per step of the progress bar (its range is an int)
};
