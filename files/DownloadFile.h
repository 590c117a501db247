// The local file a download writes: bytes go to a new file beside the target, which replaces the
// target in one rename only when the whole download arrived, so a broken transfer never leaves a
// file that looks whole under the target's name (the target keeps what it had).
#pragma once

#include <QFile>
#include <QString>

class TDownloadFile {
public:
    explicit TDownloadFile(QString target) : fTarget(std::move(target)) {}
    ~TDownloadFile(); // anything not committed is removed
    TDownloadFile(const TDownloadFile &) = delete;
    TDownloadFile &operator=(const TDownloadFile &) = delete;

    // Creates the new file; false (errorString()) when the target's folder takes no file.
    bool open();
    bool write(const char *data, qint64 size);
    // Moves the written file over the target; false (errorString()) when that failed.
    bool commit();
    // Removes the written file; the target stays as it was.
    void cancel();
    QString errorString() const { return fError; }

private:
    QString fTarget; // the file replaced by commit (a link's target)
    QFile fFile;     // the new file beside the target, until committed
    QString fError;
};
