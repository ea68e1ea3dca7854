/*
 * Parses a RIFF WAVE file held in memory into its channels, rate, encoding and sample bytes. It
 * walks the chunks after the 12-byte header, checks the fmt chunk for plain or extensible PCM with
 * 8 or 16 bits, and at the data chunk keeps only whole frames. Any failed check returns an empty
 * WavFile.
 */
#include "wavfile.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as stored: other codes share its first bytes (ambisonic B-format).
const char subFormatPcm[16] = {'\x01', '\x00', '\x00', '\x00', '\x00', '\x00', '\x10', '\x00',
                               '\x80', '\x00', '\x00', '\xaa', '\x00', '\x38', '\x9b', '\x71'};
// What the audio server takes at most.
constexpr int maxChannels = 32;
constexpr int maxSampleRate = 768000;

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

WavFile WavFile::parse(const QByteArray &file)
{
    WavFile wav;
    const qsizetype size = file.size();
    const char *data = file.constData();
    if (size < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return {};

    qsizetype pos = 12;
    // Each chunk header is a 4-byte id and a little-endian 32-bit length; a partial header at the
    // end stops the loop.
    while (pos + 8 <= size) {
        const QByteArray id = file.mid(pos, 4);
        const quint32 declared = u32(data + pos + 4);
        pos += 8;
        const qsizetype available = size - pos;
        // A streamed or cut file says more than it holds; its samples end with the file.
        const qsizetype length = qMin<qsizetype>(declared, available);
        if (id == "fmt ") {
            if (length < 16)
                return {};
            const char *f = data + pos;
            const quint16 format = u16(f);
            if (format == formatExtensible) {
                // The extensible form needs 40 bytes, with its channel mask at offset 20 and its
                // sub-format at offset 24.
                if (length < 40 || std::memcmp(f + 24, subFormatPcm, sizeof subFormatPcm) != 0)
                    return {};
                wav.channelMask = u32(f + 20);
            } else if (format != formatPcm) {
                return {};
            }
            wav.channels = u16(f + 2);
            const quint32 rate = u32(f + 4);
            const quint16 bits = u16(f + 14);
            if (wav.channels < 1 || wav.channels > maxChannels || rate < 1 || rate > quint32(maxSampleRate))
                return {};
            wav.sampleRate = int(rate);
            if (bits == 8)
                wav.encoding = Unsigned8;
            else if (bits == 16)
                wav.encoding = Signed16LittleEndian;
            else
                return {};
        } else if (id == "data") {
            // A data chunk met before a valid fmt chunk fails the whole file.
            if (!wav.isValid())
                return {};
            // Drops a cut-off last frame: with 4-byte frames, 1003 bytes keep 250 frames, which is
            // 1000 bytes.
            const qsizetype frames = length / wav.bytesPerFrame();
            wav.samples = file.mid(pos, frames * wav.bytesPerFrame());
            return wav;
        }
        // Chunks are padded to an even length.
        pos += length + (length & 1);
    }
    return {};
}
