#ifndef WAVWRITER_H
#define WAVWRITER_H

#include <QString>

namespace WavWriter {

// Writes a 16-bit mono 44.1 kHz sine tone; amplitude 0..1 of full scale.
bool writeTone(const QString &path, int milliseconds, double frequency = 440.0, double amplitude = 0.5);

// Writes a 16-bit file of `channels` channels, silent but for a sine tone in toneChannel.
// A channel mask other than 0 writes the extensible header that names the speakers.
bool writeChannelTone(const QString &path, int milliseconds, int channels, int toneChannel, quint32 channelMask,
                      quint32 rate = 48000, double frequency = 1000.0, double amplitude = 0.5);

// Writes bytes that no WAV reader accepts.
bool writeGarbage(const QString &path);

} // namespace WavWriter

#endif
