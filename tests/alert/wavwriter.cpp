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
    const quint32 rate = 44100;
    const quint32 samples = quint32(qint64(rate) * milliseconds / 1000);
    const quint32 dataSize = samples * 2;

    QByteArray out;
    out.append("RIFF");
    put32(out, 36 + dataSize);
    out.append("WAVEfmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.append("data");
    put32(out, dataSize);
    for (quint32 i = 0; i < samples; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        put16(out, quint16(qint16(std::lround(v * 32767.0))));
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
