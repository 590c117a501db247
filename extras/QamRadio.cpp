// The internet radio on QMediaPlayer. Attempts run on the user-interface thread in a local event
// loop (the window keeps answering), each bounded by a time limit; a Stop or a new Play during a wait
// cancels it.
#include "extras/QamRadio.h"

#include "util/QamInlineUtils.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcRadio, "zorvek.radio", QtWarningMsg)

bool IsHttp(const QString &address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
} // namespace

TQamRadio::TQamRadio(QObject *parent) : QObject(parent), fNetwork(new QNetworkAccessManager(this)) {
    NewPlayer();
}

void TQamRadio::NewPlayer() {
    // A failed address may go on reporting errors for a while: they reach only its own player.
    if (fPlayer) {
        fPlayer->stop();
        fPlayer->deleteLater();
    }
    fPlayer = new QMediaPlayer(this);
    fPlayer->setAudioOutput(new QAudioOutput(fPlayer));
}

TQamRadio::~TQamRadio() {
    ++fRequest;
    fPlayer->stop();
}

QUrl TQamRadio::Resolve(const QString &address) const {
    const QUrl url(address);
    return url.scheme().isEmpty() ? fBaseUrl.resolved(url) : url;
}

QStringList TQamRadio::PlaylistStreams(const QString &text) {
    QStringList streams;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        if (IsHttp(value))
            streams.append(value);
    }
    return streams;
}

TQamRadio::TResult TQamRadio::Play(const QString &urls) {
    const quint64 request = ++fRequest;
    fPlayer->stop();
    QStringList candidates;
    QamRozbij(candidates, urls, QStringLiteral(";"), false);
    for (const QString &candidate : candidates) {
        const QUrl url = Resolve(candidate.trimmed());
        QStringList streams;
        if (url.toString().toLower().contains(QLatin1String(".pls")) && IsHttp(url.toString())) {
            // A playlist that cannot be downloaded is skipped silently.
            const QString playlist = DownloadPlaylist(url);
            if (request != fRequest)
                return TResult::Cancelled;
            streams = PlaylistStreams(playlist);
        } else {
            streams.append(url.toString());
        }
        for (const QString &stream : streams) {
            switch (TryStream(QUrl(stream))) {
            case TAttempt::Played:
                return TResult::Playing;
            case TAttempt::Cancelled:
                return TResult::Cancelled;
            case TAttempt::Failed:
                break;
            }
        }
    }
    return TResult::Failed;
}

void TQamRadio::Stop() {
    ++fRequest;
    if (fPlayer->playbackState() != QMediaPlayer::StoppedState || !fPlayer->source().isEmpty()) {
        fPlayer->stop();
        fPlayer->setSource(QUrl());
    }
}

bool TQamRadio::IsPlaying() const {
    return fPlayer->playbackState() == QMediaPlayer::PlayingState;
}

TQamRadio::TAttempt TQamRadio::TryStream(const QUrl &url) {
    const quint64 request = fRequest;
    NewPlayer();
    if (!url.isValid() || url.isEmpty())
        return TAttempt::Failed;
    qCInfo(lcRadio) << "trying" << url.toString();
    fPlayer->setSource(url);
    fPlayer->play();

    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    bool error = false;
    connect(fPlayer, &QMediaPlayer::errorOccurred, &wait, [&error, &wait] {
        error = true;
        wait.quit();
    });
    connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(fPlayer, &QMediaPlayer::mediaStatusChanged, &wait, &QEventLoop::quit);
    connect(fPlayer, &QMediaPlayer::playbackStateChanged, &wait, &QEventLoop::quit);
    connect(fPlayer, &QMediaPlayer::hasAudioChanged, &wait, &QEventLoop::quit);
    limit.start(fTimeoutMs);
    for (;;) {
        // A Stop or a new Play while waiting: the player belongs to them now.
        if (request != fRequest)
            return TAttempt::Cancelled;
        const QMediaPlayer::MediaStatus status = fPlayer->mediaStatus();
        if (!error && status == QMediaPlayer::BufferedMedia && fPlayer->hasAudio() &&
            fPlayer->playbackState() == QMediaPlayer::PlayingState)
            return TAttempt::Played;
        // A page that is no audio stream ends in an error or with a loaded source without audio.
        if (error || status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia ||
            !limit.isActive()) {
            qCInfo(lcRadio) << "no audio from" << url.toString() << fPlayer->errorString()
                            << (limit.isActive() ? "" : "(time limit)");
            fPlayer->stop();
            fPlayer->setSource(QUrl());
            return TAttempt::Failed;
        }
        wait.exec();
    }
}

QString TQamRadio::DownloadPlaylist(const QUrl &url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(fTimeoutMs);
    QNetworkReply *reply = fNetwork->get(request);
    QEventLoop wait;
    connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qCInfo(lcRadio) << "playlist" << url.toString() << "not downloaded:" << reply->errorString();
        return QString();
    }
    return QString::fromUtf8(reply->readAll());
}
