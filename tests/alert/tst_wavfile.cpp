/*
 * Tests a WAV parser on RIFF files built in memory. The helpers in the unnamed namespace build a
 * file from the inside out: le16 and le32 give little-endian fields, chunk wraps a body with its
 * id and size, fmt and extensible build format chunks, and riff wraps the chunks in the RIFF/WAVE
 * header. The table-driven slots pass each built file to WavFile::parse. They compare the fields
 * it reports, or only whether it is valid for rows it must reject. everyCutOfAFile parses every
 * prefix of one file.
 */
#include <QtEndian>
#include <QtTest>

#include "wavfile.h"

namespace {

// Writes v as two little-endian bytes, the byte order of every integer field in a RIFF file.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The default 0xFFFFFFFF means the chunk declares the body's own size and an odd body gets one
// zero byte of padding, so chunk("LIST", "abc") is 4+4+3+1 = 12 bytes. Passing a size declares
// that size as given and adds no padding, which lets a row claim more data than follows.
QByteArray chunk(const QByteArray &id, const QByteArray &body, quint32 declared = 0xFFFFFFFF)
{
    QByteArray c = id + le32(declared == 0xFFFFFFFF ? quint32(body.size()) : declared) + body;
    if (declared == 0xFFFFFFFF && body.size() % 2)
        c += '\0';
    return c;
}

QByteArray fmt(quint16 format, quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes per frame. For mono 16-bit this is 2, giving a byte rate of 88200 at 44100 Hz. For
    // 4-bit mono it rounds down to 0.
    const quint16 align = quint16(channels * bits / 8);
    return chunk("fmt ", le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}

const QByteArray guidTail = QByteArray::fromHex("000000001000800000aa00389b71");

QByteArray extensible(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits, quint32 mask = 0,
                      const QByteArray &tail = guidTail)
{
    const quint16 align = quint16(channels * bits / 8);
    // The 22 counts the extension that follows: 2 bytes of valid bits, 4 of mask, 2 of sub-format
    // code and the 14-byte tail.
    return chunk("fmt ", le16(0xFFFE) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits)
                             + le16(22) + le16(bits) + le32(mask) + le16(subFormat) + tail);
}

QByteArray riff(const QByteArray &chunks)
{
    // The size field counts the four bytes of "WAVE" plus every chunk, but not the 8 bytes of
    // "RIFF" and the size field itself.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Eight bytes, read as four mono or two stereo 16-bit frames.
const QByteArray fourFrames16 = QByteArray::fromHex("0100020003000400");

} // namespace

class TestWavFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("samples");

        const int s16 = WavFile::Signed16LittleEndian;
        const int u8 = WavFile::Unsigned8;
        QTest::newRow("16-bit mono") << riff(fmt(1, 1, 44100, 16) + chunk("data", fourFrames16)) << true << s16 << 1
                                     << 44100 << fourFrames16;
        QTest::newRow("8-bit stereo") << riff(fmt(1, 2, 8000, 8) + chunk("data", "\x80\x7f\x81\x7e")) << true << u8
                                      << 2 << 8000 << QByteArray("\x80\x7f\x81\x7e");
        QTest::newRow("extensible PCM") << riff(extensible(1, 2, 48000, 16) + chunk("data", fourFrames16)) << true
                                        << s16 << 2 << 48000 << fourFrames16;
        // An odd-sized chunk is padded; the data after it must still be found.
        QTest::newRow("odd chunk before the data")
            << riff(chunk("LIST", "abc") + fmt(1, 1, 22050, 16) + chunk("fact", "x") + chunk("data", fourFrames16))
            << true << s16 << 1 << 22050 << fourFrames16;
        // The data chunk declares 1000 bytes but holds 7. With 4-byte stereo frames, only the
        // first whole frame, 4 bytes, is expected back.
        QTest::newRow("data cut short, half a frame at the end")
            << riff(fmt(1, 2, 44100, 16) + chunk("data", fourFrames16.left(7), 1000)) << true << s16 << 2 << 44100
            << fourFrames16.left(4);
        QTest::newRow("no samples") << riff(fmt(1, 1, 44100, 16) + chunk("data", {})) << true << s16 << 1 << 44100
                                    << QByteArray();

        // For rows expected to be invalid, parse() returns before it fetches the remaining
        // columns, so their values are never compared.
        QTest::newRow("float") << riff(fmt(3, 1, 44100, 32) + chunk("data", fourFrames16)) << false << 0 << 0 << 0
                               << QByteArray();
        QTest::newRow("IMA-ADPCM") << riff(fmt(0x11, 1, 44100, 4) + chunk("data", fourFrames16)) << false << 0 << 0
                                   << 0 << QByteArray();
        QTest::newRow("mu-law") << riff(fmt(7, 1, 8000, 8) + chunk("data", fourFrames16)) << false << 0 << 0 << 0
                                << QByteArray();
        // Two 3-byte frames of data, so this row differs from the accepted ones only in its sample
        // width.
        QTest::newRow("24-bit") << riff(fmt(1, 1, 44100, 24) + chunk("data", fourFrames16.left(6))) << false << 0 << 0
                                << 0 << QByteArray();
        QTest::newRow("extensible float") << riff(extensible(3, 1, 44100, 32) + chunk("data", fourFrames16)) << false
                                          << 0 << 0 << 0 << QByteArray();
        QTest::newRow("no channels") << riff(fmt(1, 0, 44100, 16) + chunk("data", fourFrames16)) << false << 0 << 0
                                     << 0 << QByteArray();
        QTest::newRow("no rate") << riff(fmt(1, 1, 0, 16) + chunk("data", fourFrames16)) << false << 0 << 0 << 0
                                 << QByteArray();
        QTest::newRow("data before format") << riff(chunk("data", fourFrames16) + fmt(1, 1, 44100, 16)) << false << 0
                                            << 0 << 0 << QByteArray();
        QTest::newRow("no data chunk") << riff(fmt(1, 1, 44100, 16)) << false << 0 << 0 << 0 << QByteArray();
        // left(16) keeps the 8-byte chunk header and only half of the 16-byte format body.
        QTest::newRow("format chunk cut short") << riff(fmt(1, 1, 44100, 16).left(16)) << false << 0 << 0 << 0
                                                << QByteArray();
        // Swaps the first four bytes of an otherwise whole file and keeps the rest of it.
        QTest::newRow("not RIFF") << QByteArray("RIFX") + riff(fmt(1, 1, 44100, 16)).mid(4) << false << 0 << 0 << 0
                                  << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 0 << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, valid);
        const WavFile wav = WavFile::parse(file);
        QCOMPARE(wav.isValid(), valid);
        if (!valid)
            return;
        QFETCH(int, encoding);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QByteArray, samples);
        QCOMPARE(int(wav.encoding), encoding);
        QCOMPARE(wav.channels, channels);
        QCOMPARE(wav.sampleRate, rate);
        QCOMPARE(wav.samples, samples);
    }

    // The extensible header names the speakers, and only the whole sub-format code means PCM.
    void extensibleHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("mask");

        const QByteArray data = chunk("data", fourFrames16);
        QTest::newRow("no speakers named") << riff(extensible(1, 2, 48000, 16) + data) << true << 0u;
        QTest::newRow("centre and LFE") << riff(extensible(1, 2, 48000, 16, 0x0C) + data) << true << 0x0Cu;
        // Six 16-bit channels make 12-byte frames, so the data repeats the eight bytes three times
        // to give 24 bytes, two whole frames.
        QTest::newRow("5.1") << riff(extensible(1, 6, 48000, 16, 0x3F) + chunk("data", fourFrames16.repeated(3)))
                             << true << 0x3Fu;
        QTest::newRow("ambisonic B-format PCM")
            << riff(extensible(1, 4, 48000, 16, 0, QByteArray::fromHex("00002107d3118644c8c1ca000000"))
                    + data)
            << false << 0u;
        // The tail has the same length as the default one, and the row is expected to be rejected
        // even though the two-byte sub-format code says PCM.
        QTest::newRow("zero tail") << riff(extensible(1, 2, 48000, 16, 0, QByteArray(14, '\0')) + data) << false << 0u;
        QTest::newRow("plain PCM names none") << riff(fmt(1, 2, 48000, 16) + data) << true << 0u;
    }
    void extensibleHeader()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, valid);
        QFETCH(quint32, mask);
        const WavFile wav = WavFile::parse(file);
        QCOMPARE(wav.isValid(), valid);
        QCOMPARE(wav.channelMask, mask);
    }

    // Every prefix of a good file: no read past the end, and whole frames only.
    void everyCutOfAFile()
    {
        // A 12-byte RIFF header, a 12-byte padded LIST chunk, a 24-byte fmt chunk and a 24-byte
        // data chunk make 72 bytes, so every length from 0 to 72 is parsed.
        const QByteArray file = riff(chunk("LIST", "abc") + fmt(1, 2, 44100, 16) + chunk("data", fourFrames16 + fourFrames16));
        for (int length = 0; length <= file.size(); ++length) {
            const WavFile wav = WavFile::parse(file.left(length));
            // A cut file may still parse as valid. Stereo 16-bit frames are 4 bytes, so any
            // samples it returns must be a multiple of 4.
            if (wav.isValid())
                QCOMPARE(wav.samples.size() % wav.bytesPerFrame(), 0);
        }
        // The uncut file must yield both copies of the eight bytes.
        QCOMPARE(WavFile::parse(file).samples.size(), 16);
    }
};

// Runs without a GUI application, since the parsing needs no display or event-driven widgets.
QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_wavfile.moc"
