/*
 * Builds 16-bit PCM WAV files in memory and writes each one to disk in a single call. The header
 * is the canonical 44-byte one, or a longer extensible one when a speaker mask is given.
 * Interleaved samples follow, with a sine on one channel and zero on every other. writeTone is the
 * mono 44.1 kHz case of writeChannelTone, and writeGarbage writes a file that is not RIFF/WAVE at
 * all.
 */
#include "wavwriter.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <cmath>

namespace {

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

namespace WavWriter {

bool writeTone(const QString &path, int milliseconds, double frequency, double amplitude)
{
    return writeChannelTone(path, milliseconds, 1, 0, 0, 44100, frequency, amplitude);
}

bool writeChannelTone(const QString &path, int milliseconds, int channels, int toneChannel, quint32 channelMask,
                      quint32 rate, double frequency, double amplitude)
{
    // The product is taken in 64 bits so that rate times length cannot overflow an int; 48000 Hz
    // for 250 ms gives 12000 frames.
    const quint32 frames = quint32(qint64(rate) * milliseconds / 1000);
    const quint16 frameSize = quint16(channels * 2);
    const quint32 dataSize = frames * frameSize;
    const bool extensible = channelMask != 0;

    QByteArray out;
    out.append("RIFF");
    // The RIFF size counts every byte after its own field: 36 header bytes plus the data, or 60
    // with the 40-byte extensible fmt chunk.
    put32(out, (extensible ? 60 : 36) + dataSize);
    out.append("WAVEfmt ");
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, quint16(channels));
    put32(out, rate);
    put32(out, rate * frameSize);
    put16(out, frameSize);
    put16(out, 16);
    if (extensible) {
        put16(out, 22);
        put16(out, 16);
        put32(out, channelMask);
        out.append(QByteArray::fromHex("0100000000001000800000aa00389b71")); // PCM
    }
    out.append("data");
    put32(out, dataSize);
    for (quint32 i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        // Each sample is rounded to 16 bits and cast through qint16, so negative values keep their
        // two's complement bits. A toneChannel outside 0..channels-1 leaves every channel silent.
        for (int c = 0; c < channels; ++c)
            put16(out, c == toneChannel ? quint16(qint16(std::lround(v * 32767.0))) : 0);
    }

    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

bool writeGarbage(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QByteArray("RIFX this is no sound at all").repeated(40)) > 0;
}

} // namespace WavWriter
