// The main window's attachment store: its FTP connection (files/QamFtp) with the retries after a
// connection the server closed, the upload, download and deletion of attachment files, the
// download of web-stored attachments, and the progress of every transfer on the caller's bar.
#include "app/mGlowny.h"

#include "db/QamDatabases.h"
#include "files/QamFtp.h"
#include "files/WebDownload.h"
#include "util/QamError.h"

#include "ui_mGlowny.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QThread>

namespace {

// Failed connections are logged at info level, below this category's threshold, so they appear in
// the log only after a logging rule enables them.
Q_LOGGING_CATEGORY(lcFiles, "zorvek.files", QtWarningMsg)

// How often an operation is tried when the server ended the connection in an orderly way.
constexpr int FtpAttempts = 3;

// Compared with the ptype column exactly, letter case included; an attachment with another ptype
// is treated as stored on the web server.
const QString FtpType = QStringLiteral("ftp");
const QString NoConnectionText = QStringLiteral("Nie udało się połączyć z serwerem FTP.");
const QString FtpProblemTitle = QStringLiteral("Problem z serwerem FTP");
const QString AttachmentProblemTitle = QStringLiteral("Problem z załącznikiem");

// The pause before a new connection, with window messages running around it.
void RetryPause() {
    // Handling events here means other window code can run during a retry, including a close or a
    // cancel. The sleep itself blocks the window for 100 ms. Three attempts contain at most two
    // such pauses.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
}

// The columns of an attachment that its file operations need.
struct TAttachmentRow {
    // Tells a missing record from one whose columns are empty.
    bool Found = false;
    QString md5, pfile, ptype, pnazwa, ppath;
    bool OnFtp() const { return ptype == FtpType; }
};

// Reads one attachment record, with the id bound as a parameter and not joined to the SQL. A
// missing record comes back with Found false. A database error leaves as EQamError, which the
// callers catch and show.
TAttachmentRow ReadAttachment(TQamDatabase &db, const QString &id) {
    TAttachmentRow row;
    const auto table = db.GetTableBound(
        QStringLiteral("SELECT md5, pfile, ptype, pnazwa, ppath FROM zv_zalaczniki WHERE id=?"), {id});
    if (table->GetEOF())
        return row;
    row.Found = true;
    row.md5 = table->GetFieldByName(QStringLiteral("md5"));
    row.pfile = table->GetFieldByName(QStringLiteral("pfile"));
    row.ptype = table->GetFieldByName(QStringLiteral("ptype"));
    row.pnazwa = table->GetFieldByName(QStringLiteral("pnazwa"));
    row.ppath = table->GetFieldByName(QStringLiteral("ppath"));
    return row;
}

} // namespace

// One transfer's progress on the window's bars (HTTPWork*), at most every 50 ms, with window
// messages running; a cancel asked meanwhile stops an FTP transfer.
class TTransferScope {
public:
    // The cancel flag is cleared first, so a cancel left from an earlier transfer cannot stop this
    // one. The FTP client then receives a callback that holds this object's address, which ties
    // the callback to the scope's lifetime.
    TTransferScope(TfGlowny &window, TWorkMode mode, qint64 total) : fWindow(window), fMode(mode) {
        fWindow.fTransferCancelled = false;
        fWindow.HTTPWorkBegin(nullptr, mode, total);
        fClock.start();
        if (fWindow.FTP)
            fWindow.FTP->SetProgress([this](qint64 done, qint64 all) { return Report(done, all); });
    }
    // The callback is removed before the object goes, otherwise the FTP client would later call
    // into a destroyed scope. Ending in the destructor also closes the progress on every way out
    // of the block.
    ~TTransferScope() {
        if (fWindow.FTP)
            fWindow.FTP->SetProgress({});
        fWindow.HTTPWorkEnd(nullptr, fMode);
    }
    // A copy would end the progress a second time, and the FTP callback would still point at the
    // first object.
    TTransferScope(const TTransferScope &) = delete;
    TTransferScope &operator=(const TTransferScope &) = delete;

    // Passes progress on when 50 ms have gone by or the transfer is complete. With total 1000, a
    // report of done 1000 is shown even 5 ms after the last one, so the bar reaches its end. With
    // an unknown total of 0 the time rule alone applies.
    bool Report(qint64 done, qint64 total) {
        if (fClock.elapsed() >= 50 || (total > 0 && done == total)) {
            fClock.restart();
            fWindow.HTTPWork(nullptr, fMode, done);
        }
        // False asks the FTP client to stop. The web download's callback drops this value.
        return !fWindow.fTransferCancelled;
    }

private:
    TfGlowny &fWindow;
    TWorkMode fMode;
    QElapsedTimer fClock;
};

// Answers from the account settings and says nothing about an open connection: it can be true
// while FTP is still null.
bool TfGlowny::FTPInUse() {
    LoadAlLData();
    return FtpSettings.OwnServer;
}

// Makes sure there is a working connection, reusing an open one when it answers. On failure it has
// already shown the reason. True guarantees that FTP is not null, which the callers rely on.
bool TfGlowny::FTPPolacz() {
    LoadAlLData();
    if (FtpSettings.Address.isEmpty()) {
        MyShowMessage(QStringLiteral("Skonfiguruj połączenie FTP w ustawieniach konta."));
        return false;
    }
    // The client is created at the first use and kept after a disconnect, so later calls only
    // reconnect it.
    if (!FTP)
        FTP = std::make_unique<TQamFtp>();
    for (int attempt = 1;; ++attempt) {
        FTP->SetSettings(FtpSettings);
        // A connection left open is tested before it is used again.
        if (FTP->Connected() && FTP->Noop() != TFtpResult::Ok)
            FTP->Disconnect();
        // True here means that the open connection has just answered Noop. One that did not answer
        // was closed above and falls through to Connect().
        if (FTP->Connected())
            return true;
        const TFtpResult result = FTP->Connect();
        if (result == TFtpResult::Ok)
            return true;
        // An orderly close by the server is the one result worth another try. Closed at attempts 1
        // and 2 leads to a pause and a new round, closed at attempt 3 to the message; any other
        // failure is reported at once.
        if (result == TFtpResult::ClosedByServer && attempt < FtpAttempts) {
            RetryPause();
            continue;
        }
        qCInfo(lcFiles) << "ftp connection failed:" << FTP->ErrorText();
        MyShowMessage(FTP->ErrorText(),
                      FTP->DirectoryFailed() ? QStringLiteral("Uwaga! - 0x6fa3") : QStringLiteral("Uwaga! - 0xfc76"));
        return false;
    }
}

// Without Wymus the connection is left open, and the next FTPPolacz tests it before reuse.
void TfGlowny::FTPRozlacz(bool Wymus) {
    if (Wymus && FTP)
        FTP->Disconnect();
}

// Uploads a file and returns the name it got on the server, or an empty string when nothing was
// stored. It does not open the first connection: FTPPolacz has to succeed beforehand, and without
// a client the result is empty with no message.
QString TfGlowny::FTPSendFile(const QString &FileName) {
    if (!FTP)
        return QString();
    for (int attempt = 1;; ++attempt) {
        QCoreApplication::processEvents();
        TFtpResult result = TFtpResult::Failed;
        // The server name is asked for again in every attempt. It can differ from the local one,
        // so the caller has to keep the returned name.
        const QString name = FTP->FreeName(FileName);
        if (name.isEmpty()) {
            // An empty name has two causes, told apart by the connection. Still connected means a
            // final failure; disconnected means the server closed it, which allows a retry.
            result = FTP->Connected() ? TFtpResult::Failed : TFtpResult::ClosedByServer;
        } else {
            // The scope ends with this block, so the progress is finished before a message or a
            // reconnect follows.
            const TTransferScope scope(*this, wmWrite, QFileInfo(FileName).size());
            result = FTP->Upload(FileName, name);
        }
        if (result == TFtpResult::Ok)
            return name;
        // The user asked for the stop, so no message is shown.
        if (result == TFtpResult::Cancelled)
            return QString();
        if (result == TFtpResult::ClosedByServer && attempt < FtpAttempts) {
            RetryPause();
            FTP->Disconnect();
            // FTPPolacz counts its own attempts and reports its own failure, so giving up here
            // stays silent.
            if (!FTPPolacz())
                return QString();
            continue;
        }
        // Nothing was stored: the caller registers no attachment.
        MyShowMessage(FTP->ErrorText(), QStringLiteral("Uwaga! - 0xfc56"));
        return QString();
    }
}

// Chooses how an attachment reaches the user. One on the web server opens as a page when
// DownloadByWeb is set; otherwise a target file is asked for and DownloadAttachmentTo does the
// transfer. An empty ID or "0" stands for no attachment.
void TfGlowny::DownloadAttachment(const QString &ID) {
    if (ID.isEmpty() || ID == QLatin1String("0") || !QamDB)
        return;
    TAttachmentRow row;
    try {
        row = ReadAttachment(*QamDB, ID);
    } catch (const EQamError &error) {
        return ShowDatabaseError(error);
    }
    if (!row.Found)
        return;
    if (!row.OnFtp() && GetFromConfigBool(QStringLiteral("DownloadByWeb"), false))
        return OpenUrl(AttachmentUrl(ConfigString(QStringLiteral("WebAddress")), row.md5, row.pfile));
    // Checked before the file dialog, so nobody picks a target for a file that this account cannot
    // fetch.
    if (row.OnFtp() && !FTPInUse())
        return MyShowMessage(QStringLiteral("Załącznik znajduje się na serwerze FTP, a Twoje konto nie jest "
                                            "skonfigurowane z żadnym serwerem."),
                             AttachmentProblemTitle);
    // SaveFileChooser, when set, takes the place of the dialog. With either one, an empty answer
    // means that the user gave up.
    const QString target = SaveFileChooser ? SaveFileChooser(row.pnazwa)
                                           : QFileDialog::getSaveFileName(this, QString(), row.pnazwa,
                                                                          QStringLiteral("Wszystkie pliki (*)"));
    if (!target.isEmpty())
        DownloadAttachmentTo(ID, target);
}

// Fetches one attachment into target and reports failures itself. The result is true only after a
// complete download.
bool TfGlowny::DownloadAttachmentTo(const QString &ID, const QString &target) {
    if (!QamDB)
        return false;
    TAttachmentRow row;
    try {
        row = ReadAttachment(*QamDB, ID);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
        return false;
    }
    if (!row.Found)
        return false;
    // The connection is made before the panel, cursor and bar are changed, so this early return
    // has nothing to restore.
    if (row.OnFtp() && !FTPPolacz()) {
        MyShowMessage(NoConnectionText, FtpProblemTitle);
        return false;
    }
    // The bottom panel and the hourglass for the whole transfer; the panel's bar shows the progress
    // unless the caller named its own.
    ui->panelBottom->setVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QProgressBar *const callerBar = MProgress;
    if (!MProgress)
        MProgress = ui->pasek;
    QCoreApplication::processEvents();
    // Runs on every return below. Override cursors are stacked, so the one set above needs exactly
    // one restore, and MProgress goes back to the caller's value even when that was null.
    const auto restore = qScopeGuard([&] {
        MProgress = callerBar;
        QApplication::restoreOverrideCursor();
        ui->panelBottom->setVisible(false);
    });

    if (!row.OnFtp()) {
        const QUrl url = AttachmentUrl(ConfigString(QStringLiteral("WebAddress")), row.md5, row.pfile);
        QString error;
        bool done = false;
        {
            // The size is not known in advance, so the transfer begins with total 0; the later
            // reports carry the total that WebDownload passes. The inner block ends the progress
            // before an error message appears.
            TTransferScope scope(*this, wmRead, 0);
            done = WebDownload(url, target, [&scope](qint64 count, qint64 total) { scope.Report(count, total); },
                               error);
        }
        if (!done)
            MyShowMessage(error, AttachmentProblemTitle);
        return done;
    }

    bool done = false;
    for (int attempt = 1;; ++attempt) {
        const qint64 size = FTP->Size(row.ppath);
        // A negative size over a live connection means that the file is not there, and retrying
        // would not help. A negative size with the connection lost goes on to the retry below.
        if (size < 0 && FTP->Connected()) {
            MyShowMessage(QStringLiteral("Nie odnaleziono załącznika na serwerze FTP."), AttachmentProblemTitle);
            break;
        }
        // This starting value covers a connection lost during the size query, when no download is
        // tried. A size of 0 is a real, empty file and is still downloaded.
        TFtpResult result = TFtpResult::ClosedByServer;
        if (size >= 0) {
            const TTransferScope scope(*this, wmRead, size);
            result = FTP->Download(row.ppath, target);
        }
        if (result == TFtpResult::ClosedByServer && attempt < FtpAttempts) {
            RetryPause();
            FTP->Disconnect();
            // Leaving the loop here keeps done false and still passes through the disconnect at
            // the end.
            if (!FTPPolacz())
                break;
            continue;
        }
        done = result == TFtpResult::Ok;
        if (!done && result != TFtpResult::Cancelled)
            MyShowMessage(FTP->ErrorText(), FtpProblemTitle);
        break;
    }
    // A download closes the connection whatever its outcome, unlike FTPSendFile, which leaves it
    // open after a success.
    FTPRozlacz(true);
    return done;
}

// Removes the attachment's file from the FTP server when there is one. Every path returns true,
// failures included, so a server problem is shown to the user but does not hold back the caller.
bool TfGlowny::DeleteAttachment(const QString &ID) {
    if (ID.isEmpty() || !QamDB || !FTPInUse())
        return true;
    TAttachmentRow row;
    try {
        row = ReadAttachment(*QamDB, ID);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
        return true;
    }
    if (!row.Found || !row.OnFtp())
        return true;
    for (int attempt = 1;; ++attempt) {
        // Each attempt ends with a disconnect, so each one has to connect again.
        if (!FTPPolacz()) {
            MyShowMessage(NoConnectionText, FtpProblemTitle);
            return true;
        }
        // A file that is gone already is not an error: the record goes all the same.
        const qint64 size = FTP->Size(row.ppath);
        // Without a size, a live connection means the file is gone and counts as success, while a
        // lost one counts as closed by the server. With a size of 0 or more, the result of Delete
        // replaces this value.
        TFtpResult result = FTP->Connected() ? TFtpResult::Ok : TFtpResult::ClosedByServer;
        if (size >= 0)
            result = FTP->Delete(row.ppath);
        // The text is copied before the disconnect, so the message below tells of the deletion and
        // not of anything that follows it.
        const QString error = FTP->ErrorText();
        FTPRozlacz(true);
        if (result == TFtpResult::ClosedByServer && attempt < FtpAttempts) {
            RetryPause();
            continue;
        }
        if (result != TFtpResult::Ok)
            MyShowMessage(error, QStringLiteral("Uwaga! - 0xcc56"));
        return true;
    }
}

// Sets a flag that the running transfer reads at its next progress report. The next TTransferScope
// clears it, so a cancel with no transfer running has no later effect.
void TfGlowny::CancelTransfer() {
    fTransferCancelled = true;
}
