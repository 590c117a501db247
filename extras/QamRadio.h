// The internet radio: plays a station through Qt Multimedia. A station's address list (";"-separated)
// is tried in order until one plays; an address with ".pls" is a playlist whose stream addresses are
// tried first. The wait for the first buffered audio has a time limit and keeps the window's messages
// running, so that the window stays responsive while a station connects.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMediaPlayer;
class QNetworkAccessManager;

class TQamRadio : public QObject {
    Q_OBJECT

public:
    enum class TResult {
        Playing,  // one address plays
        Failed,   // no address played
        Cancelled // Stop or another Play came before any address played
    };

    explicit TQamRadio(QObject *parent);
    ~TQamRadio() override;

    // Addresses without a scheme ("/radio/ton-440.wav") are taken relative to this one.
    void SetBaseUrl(const QUrl &base) { fBaseUrl = base; }
    // The limit of one address's connection and buffering, and of a playlist's download.
    void SetTimeout(int milliseconds) { fTimeoutMs = milliseconds; }

    // Stops what plays and tries the station's addresses in order.
    TResult Play(const QString &urls);
    // Stops and forgets the stream; nothing happens when nothing plays.
    void Stop();
    bool IsPlaying() const;
    // The player of the last address tried; each attempt makes a new one.
    QMediaPlayer &Player() const { return *fPlayer; }

    // The stream addresses of a playlist's text: the value after the first "=" of each line, when it
    // is an http(s) address (titles and counts are skipped).
    static QStringList PlaylistStreams(const QString &text);

private:
    enum class TAttempt { Played, Failed, Cancelled };
    TAttempt TryStream(const QUrl &url);
    // The playlist's text, or a null string when it cannot be downloaded.
    QString DownloadPlaylist(const QUrl &url);
    QUrl Resolve(const QString &address) const;

    void NewPlayer();

    QMediaPlayer *fPlayer = nullptr; // a new one for every address tried
    QNetworkAccessManager *fNetwork;
    QUrl fBaseUrl;
    int fTimeoutMs = 15000;
    quint64 fRequest = 0; // counts Play and Stop calls: an attempt whose number is stale was cancelled
};
