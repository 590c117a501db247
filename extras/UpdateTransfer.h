// One file of the update download fetched with libcurl on the calling thread: by HTTP(S) (a plain
// GET whose redirects are not followed) or by anonymous FTP (binary). The transfer blocks its thread
// except for the events, between which the program's window messages run.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QIODevice;

struct TTransferEvents {
    std::function<void(const QString &)> Step; // the phase, as the window shows it
    std::function<void(qint64 total)> WorkBegin; // total 0: not known
    std::function<void(qint64 count)> Work;
    std::function<void()> WorkEnd;
};

class TUpdateTransfer {
public:
    enum class TResult { Done, Failed, Aborted };

    // ftpPassword: the anonymous FTP login's password.
    explicit TUpdateTransfer(QString ftpPassword);

    // "ftp://HOST[:PORT]/PATH" by FTP (a missing "/" after the host fails), anything else by HTTP.
    // The bytes go to target as they arrive.
    TResult Fetch(const QString &address, QIODevice &target, const TTransferEvents &events = {});
    // Ends the transfer under way (within its next event) and every later one as aborted.
    void Abort() { fAbort = true; }
    bool Aborted() const { return fAbort; }
    // Why the last Fetch failed (for the log).
    QString ErrorText() const { return fError; }

private:
    TResult FetchFtp(const QString &address, QIODevice &target, const TTransferEvents &events);
    TResult FetchHttp(const QString &address, QIODevice &target, const TTransferEvents &events);

    QString fFtpPassword;
    std::atomic_bool fAbort = false;
    QString fError;
};
