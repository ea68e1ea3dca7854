#ifndef WAVFILE_H
#define WAVFILE_H

#include <QByteArray>

// The samples of a PCM WAV file, as the audio output takes them.
struct WavFile
{
    enum Encoding { Unsigned8, Signed16LittleEndian };

    Encoding encoding = Signed16LittleEndian;
    int channels = 0;
    int sampleRate = 0;
    // The speakers of the channels, one bit each in the order of the WAVE_FORMAT_EXTENSIBLE
    // mask (front left, front right, front centre, LFE, back left, back right, ...); 0 when
    // the file does not say, and then the channels are in that order.
    quint32 channelMask = 0;
    QByteArray samples; // whole frames only

    bool isValid() const { return channels > 0 && sampleRate > 0; }
    int bytesPerFrame() const { return channels * (encoding == Unsigned8 ? 1 : 2); }

    // An invalid result for anything but 8-bit or 16-bit PCM: other encodings
    // (ADPCM, mu-law, float, 24-bit), a broken header, no data chunk.
    static WavFile parse(const QByteArray &file);
};

#endif // WAVFILE_H
