// Sample tunes for the demo radio: a melody of plucked notes (a sine with two overtones and a
// decaying envelope) rendered once to 16-bit mono PCM and wrapped as a WAV file.
#include "service/RadioStream.h"

#include <QtEndian>

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace zorvek::service {

namespace {

constexpr int sampleRate = 22050;

struct TTune {
    const char *name;
    double beatSeconds;
    std::span<const int> notes; // MIDI note numbers, 0 for a rest
    int repeats;
};

// "Zorvek FM": a bright arpeggio in C major; "Klasyka": a slow minuet-like line in A minor.
constexpr int fmNotes[] = {60, 64, 67, 72, 67, 64, 62, 65, 69, 74, 69, 65,
                           64, 67, 71, 76, 71, 67, 65, 69, 72, 77, 72, 0};
constexpr int classicNotes[] = {69, 72, 76, 74, 72, 71, 69, 0, 64, 68, 71, 69, 68, 66, 64, 0,
                                69, 71, 72, 74, 76, 77, 76, 74, 72, 71, 69, 68, 69, 0, 0, 0};
constexpr TTune tunes[] = {
    {"zorvek-fm", 0.18, fmNotes, 7},
    {"klasyka", 0.35, classicNotes, 3},
};

void appendLe32(QByteArray &out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QByteArray renderWav(const TTune &tune) {
    const int beat = int(tune.beatSeconds * sampleRate);
    const qsizetype samples = qsizetype(beat) * qsizetype(tune.notes.size()) * tune.repeats;
    QByteArray wav;
    wav.reserve(44 + samples * 2);
    wav.append("RIFF");
    appendLe32(wav, quint32(36 + samples * 2));
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1); // PCM
    appendLe16(wav, 1); // mono
    appendLe32(wav, sampleRate);
    appendLe32(wav, sampleRate * 2);
    appendLe16(wav, 2);
    appendLe16(wav, 16);
    wav.append("data");
    appendLe32(wav, quint32(samples * 2));
    constexpr double twoPi = 2 * std::numbers::pi;
    for (int round = 0; round < tune.repeats; ++round)
        for (const int note : tune.notes)
            for (int i = 0; i < beat; ++i) {
                double value = 0;
                if (note > 0) {
                    const double t = double(i) / sampleRate;
                    const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                    // A short attack against clicks, then an exponential decay.
                    const double envelope = std::min(1.0, t * 200) * std::exp(-t * 4.5);
                    value = envelope * (std::sin(twoPi * frequency * t) + 0.3 * std::sin(twoPi * 2 * frequency * t) +
                                        0.1 * std::sin(twoPi * 3 * frequency * t));
                }
                appendLe16(wav, quint16(qint16(std::lround(value * 7000))));
            }
    return wav;
}

} // namespace

TPage radioStreamPage(const QString &path) {
    // Rendered together on the first request; the static initialisation is thread-safe.
    static const std::array<QByteArray, std::size(tunes)> rendered = {renderWav(tunes[0]), renderWav(tunes[1])};
    TPage page;
    page.contentType = "text/plain; charset=utf-8";
    page.body = "Nie ma takiej stacji.\n";
    for (std::size_t i = 0; i < std::size(tunes); ++i)
        if (path == QStringLiteral("/radio/%1.wav").arg(QLatin1String(tunes[i].name))) {
            page.status = 200;
            page.contentType = "audio/wav";
            page.body = rendered[i];
        }
    return page;
}

} // namespace zorvek::service
