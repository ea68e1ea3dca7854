#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "audioserver.h"
#include "sound.h"
#include "wavwriter.h"

class TestSoundStreams : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a null sink");
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("long.wav"), 20000));
        QVERIFY(WavWriter::writeTone(m_dir.filePath("short.wav"), 100));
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

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestSoundStreams)
#include "tst_soundstreams.moc"
