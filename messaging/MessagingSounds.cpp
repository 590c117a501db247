// The program's sounds (see the header).
#include "messaging/MessagingSounds.h"

#include "util/QamGlobals.h"

#include <QAudioDevice>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>

namespace {
// Turns a sound number into an address and plays it without blocking, keeping one effect object
// per number for reuse. SoundSource looks for the file again on each Play, but an effect that
// already exists keeps the source it was made with.
Q_LOGGING_CATEGORY(lcSounds, "zorvek.messaging.sounds", QtWarningMsg)
}

// The built-in sounds live in this static library; its resources are registered by hand.
static void InitMessagingResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it has this function at file level.
    Q_INIT_RESOURCE(messaging);
}

TMessagingSounds::TMessagingSounds(QObject *parent) : QObject(parent) {
    InitMessagingResources();
}

QUrl TMessagingSounds::SoundSource(int n) {
    InitMessagingResources();
    const QString name = QString::number(n) + QStringLiteral(".wav");
    const QString file = _PATH + QStringLiteral("data/sounds/") + name;
    if (QFile::exists(file))
        return QUrl::fromLocalFile(file);
    const QString builtIn = QStringLiteral(":/messaging/sounds/") + name;
    // The same resource has two spellings: QFile wants ":/messaging/sounds/11.wav", QUrl wants
    // "qrc:/messaging/sounds/11.wav".
    if (QFile::exists(builtIn))
        return QUrl(QStringLiteral("qrc") + builtIn);
    return {};
}

void TMessagingSounds::Play(int n) {
    const QUrl source = SoundSource(n);
    if (source.isEmpty())
        return;
    if (QMediaDevices::audioOutputs().isEmpty()) {
        qCDebug(lcSounds) << "no audio output for sound" << n;
        return;
    }
    // A number not yet in the hash gets a null entry; the reference lets the new effect be stored
    // there.
    QSoundEffect *&effect = fEffects[n];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(source);
    }
    effect->play();
}
