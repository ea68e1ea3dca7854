#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "audioserver.h"
#include "sound.h"
#include "testsupport.h"
#include "wavwriter.h"

namespace {

constexpr int toneMs = 400;

} // namespace

class TestSoundStreams : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before the first sound connects, so that every sound goes there.
        m_sink = AudioServer::listeningSink();
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; run under script/test for a null sink");
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("long.wav"), 20000));
        QVERIFY(WavWriter::writeTone(m_dir.filePath("short.wav"), 100));
        QVERIFY(WavWriter::writeTone(m_dir.filePath("tone.wav"), toneMs));
        QCOMPARE(AudioServer::streamsOfThisProcess(), 0);
    }

    // A box closed by the report that opened it stops its sound within a millisecond, while
    // the server is still creating the stream; an unattended monitor does that for days, and
    // the server takes only so many streams.
    void stoppedSoundLeavesNothingOnTheServer_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<int>("delay");
        for (const bool remove : {false, true}) {
            for (const int delay : {0, 1, 2, 5, 20, 50, 100})
                QTest::addRow("%s after %d ms", remove ? "deleted" : "stopped", delay) << remove << delay;
        }
    }
    void stoppedSoundLeavesNothingOnTheServer()
    {
        QFETCH(bool, remove);
        QFETCH(int, delay);
        std::vector<std::unique_ptr<Sound>> stopped;
        for (int i = 0; i < 12; ++i) {
            auto sound = std::make_unique<Sound>(m_dir.filePath("long.wav"));
            sound->play();
            QVERIFY(sound->isPlaying());
            if (delay > 0)
                QTest::qWait(delay);
            if (remove) {
                sound.reset();
            } else {
                sound->stop();
                QVERIFY(!sound->isPlaying());
                stopped.push_back(std::move(sound));
            }
        }
        // The server answers one connection in order: once a later sound has played to its
        // end, it has answered every stream asked for before it.
        Sound probe(m_dir.filePath("short.wav"));
        probe.play();
        QTRY_VERIFY_WITH_TIMEOUT(!probe.isPlaying(), 20000);
        QVERIFY(!probe.hasFailed());
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 5000);
    }

    // End reports held back while the link was down arrive together, and under an open box
    // each replaces the sound of the one before: hundreds of sounds played as fast as the
    // event loop goes, each stopped a moment after it was played. The server keeps no stream
    // of them, and the sound after them is heard.
    void burstLeavesNothingOnTheServer()
    {
        ZENTOR3_REQUIRE_AUDIO(!m_sink.name.isEmpty(), "no sink to listen to; run under script/test");
        constexpr int burst = 500;
        QRandomGenerator delays(27);
        std::vector<std::unique_ptr<Sound>> sounds(burst);
        int played = 0;
        int stopped = 0;
        std::function<void()> next = [&] {
            const int index = played++;
            sounds[index] = std::make_unique<Sound>(m_dir.filePath("tone.wav"));
            sounds[index]->play();
            QTimer::singleShot(int(delays.bounded(51)), this, [&, index] {
                sounds[index].reset();
                ++stopped;
            });
            if (played < burst)
                QTimer::singleShot(0, this, next);
        };
        next();
        QTRY_COMPARE_WITH_TIMEOUT(stopped, burst, 120000);

        AudioServer::Recorder recorder(m_sink, 44100);
        QVERIFY(recorder.start());
        Sound after(m_dir.filePath("tone.wav"));
        after.play();
        QTRY_VERIFY_WITH_TIMEOUT(!after.isPlaying(), 20000);
        QVERIFY(!after.hasFailed());
        QVERIFY2(recorder.waitForSoundToEnd(), "the sound after the burst was not heard");
        QVERIFY2(recorder.heardMs() >= toneMs - 30, qPrintable(QStringLiteral("heard for %1 ms").arg(recorder.heardMs())));
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
    }

private:
    QTemporaryDir m_dir;
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestSoundStreams)
#include "tst_soundstreams.moc"
