// The program's sounds: "data/sounds/<n>.wav" in the program folder when present, else the built-in
// sound of that number when there is one (11 a received message, 6 a new notification). Played
// asynchronously; silence when the machine has no audio output.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QSoundEffect;

class TMessagingSounds : public QObject {
    Q_OBJECT

public:
    explicit TMessagingSounds(QObject *parent = nullptr);

    // Where sound n comes from; empty when there is none.
    static QUrl SoundSource(int n);
    void Play(int n);

private:
    QHash<int, QSoundEffect *> fEffects; // children, made on first use
};
