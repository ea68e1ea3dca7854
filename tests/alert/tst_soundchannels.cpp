#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <numeric>

#include "audioserver.h"
#include "sound.h"
#include "wavwriter.h"

namespace {

constexpr int rate = 48000;
// A 5.1 sink, its channels in the order a WAV file keeps them.
const QString surround = QStringLiteral("front-left,front-right,front-center,lfe,rear-left,rear-right");
const QStringList speakers = surround.split(',');

} // namespace

class TestSoundChannels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Made by script/test before the tests run: a sink that appears while others play
        // takes their sounds on a desktop server.
        m_sink.name = qEnvironmentVariable("ZENTOR3_SURROUND_SINK");
        if (m_sink.name.isEmpty())
            QSKIP("no 5.1 sink; run under script/test");
        m_sink.channels = 6;
        m_sink.channelMap = surround;
        // Read by the audio library when the program first connects.
        qputenv("PULSE_SINK", m_sink.name.toLocal8Bit());
        QVERIFY(Sound::isAvailable());
    }

    // Each channel of a file reaches the speaker the file means: by its place, or by the
    // speaker mask of an extensible header. Where the file's speakers are the sink's, the
    // server copies each channel as it is; where they are fewer, it may spread them over
    // their neighbours too (PipeWire does), but the named speaker stays the loudest.
    void channelReachesItsSpeaker_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<int>("toneChannel");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<double>("least");

        for (int c = 0; c < 6; ++c)
            QTest::addRow("6 channels, channel %d", c) << 6 << 0u << c << speakers[c] << 0.95;
        QTest::newRow("5.1 mask, LFE") << 6 << 0x3Fu << 3 << "lfe" << 0.95;
        QTest::newRow("5.1 mask, rear right") << 6 << 0x3Fu << 5 << "rear-right" << 0.95;
        QTest::newRow("centre and LFE, first") << 2 << 0x0Cu << 0 << "front-center" << 0.45;
        QTest::newRow("centre and LFE, second") << 2 << 0x0Cu << 1 << "lfe" << 0.45;
    }
    void channelReachesItsSpeaker()
    {
        QFETCH(int, channels);
        QFETCH(quint32, mask);
        QFETCH(int, toneChannel);
        QFETCH(QString, speaker);
        QFETCH(double, least);

        const QString file = m_dir.filePath(QStringLiteral("tone-%1.wav").arg(QTest::currentDataTag()));
        QVERIFY(WavWriter::writeChannelTone(file, 800, channels, toneChannel, mask, rate));
        // Nothing of the row before may still be played into this row's recording.
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
        AudioServer::Recorder recorder(m_sink, rate);
        QVERIFY(recorder.start());
        Sound sound(file);
        sound.play();
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 20000);
        QVERIFY(!sound.hasFailed());
        QVERIFY2(recorder.waitForSoundToEnd(), "the tone was not heard to its end");
        const QVector<double> energy = recorder.stop();

        const double total = std::accumulate(energy.begin(), energy.end(), 0.0);
        QVERIFY2(total > 0, "nothing was recorded");
        QStringList shares;
        for (int c = 0; c < energy.size(); ++c)
            shares << QStringLiteral("%1 %2").arg(speakers[c]).arg(energy[c] / total, 0, 'f', 2);
        const double loudest = *std::max_element(energy.begin(), energy.end());
        const double heard = energy[speakers.indexOf(speaker)];
        QVERIFY2(heard == loudest && heard / total >= least,
                 qPrintable(QStringLiteral("expected %1; heard %2").arg(speaker, shares.join(", "))));
    }

private:
    QTemporaryDir m_dir;
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestSoundChannels)
#include "tst_soundchannels.moc"
