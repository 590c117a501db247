// The attachment store's FTP client on libcurl: one control connection kept between operations
// (connect, NOOP, directory, SIZE, upload, download, delete), binary transfers, passive or active
// mode, a progress callback that can cancel. Uploads and downloads never leave a half-written file
// under its final name: an upload goes to a temporary name and is renamed when complete, a
// download is written beside its target and moved over it at the end. Qt Core only, no widgets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The FTP settings of the attachment store, from the user's own zv_users row.
struct TFtpSettings {
    bool OwnServer = false; // the account's own FTP server is used
    QString Address;
    int Port = 21;
    QString Login;
    QString Password;
    QString Dir; // the folder of all attachments; empty: the login folder
    bool Passive = false;
};

// How an operation ended.
enum class TFtpResult {
    Ok,
    ClosedByServer, // the server ended the connection in an orderly way: worth a new connection
    Cancelled,      // the progress callback said stop
    Failed,         // anything else; ErrorText() says what
};

class TQamFtp {
public:
    // Bytes done and expected of the transfer under way; false cancels it.
    using TProgress = std::function<bool(qint64 done, qint64 total)>;

    TQamFtp();
    ~TQamFtp();
    TQamFtp(const TQamFtp &) = delete;
    TQamFtp &operator=(const TQamFtp &) = delete;

    // Takes effect at the next Connect (a changed server closes the present connection).
    void SetSettings(const TFtpSettings &settings);
    const TFtpSettings &Settings() const { return fSettings; }
    void SetProgress(TProgress progress) { fProgress = std::move(progress); }

    // Logs in and changes to the configured folder. After a failure DirectoryFailed() tells a
    // folder that could not be entered from a login or connection that failed.
    TFtpResult Connect();
    bool DirectoryFailed() const { return fDirectoryFailed; }
    bool Connected() const { return fConnected; }
    // NOOP over the open connection.
    TFtpResult Noop();
    // Closes the connection; errors are ignored.
    void Disconnect();

    // Size of a file of the folder; -1 when it does not exist (or cannot be asked).
    qint64 Size(const QString &name);
    // The first free name for fileName (without folder): "a.pdf", "a-1.pdf", "a-2.pdf"...
    // Only the last path component of fileName counts. Empty when the server could not be asked.
    QString FreeName(const QString &fileName);
    // Stores the local file as name in the folder (from the start, never appended).
    TFtpResult Upload(const QString &localPath, const QString &name);
    // Fetches name of the folder into localPath, replacing that file.
    TFtpResult Download(const QString &name, const QString &localPath);
    TFtpResult Delete(const QString &name);

    // The last failure as text (the server's reply or libcurl's message).
    const QString &ErrorText() const { return fError; }

private:
    class TEasy;
    // One operation on the kept handle: the shared options, then setup's (it gets the CURL handle).
    TFtpResult Perform(const QString &url, const std::function<void(void *)> &setup);
    // The address of a file of the folder; an empty name gives the folder itself.
    QString Url(const QString &name) const;
    // Size, or -1 when the file is absent; the result tells whether the server could be asked.
    TFtpResult SizeOf(const QString &name, qint64 &size);
    // Raw commands run in the folder after an operation on it (DELE, RNFR and RNTO).
    TFtpResult RunInFolder(const QList<QByteArray> &commands);

    TFtpSettings fSettings;
    TProgress fProgress;
    std::unique_ptr<TEasy> fEasy; // the handle holding the connection
    bool fConnected = false;
    bool fDirectoryFailed = false;
    QString fError;
};
