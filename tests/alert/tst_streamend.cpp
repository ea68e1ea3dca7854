#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "audiooutput.h"
#include "audioserver.h"
#include "servertap.h"
#include "sound.h"
#include "testsupport.h"
#include "wavwriter.h"

// PipeWire's PulseAudio service (0.3.65) crashes, now and then, when a client ends a stream
// that it still plays: its main thread takes the stream's callbacks away while its audio
// thread calls them. Every stream the program ends must have been corked first, the cork
// answered, whether it ends by itself, because a sound was stopped, or with the program.
class TestStreamEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("long.wav"), 20000));
        QVERIFY(WavWriter::writeTone(m_dir.filePath("short.wav"), 100));
        const QString server = AudioServer::address();
        ZENTOR3_REQUIRE_AUDIO(QFileInfo(server.mid(5)).exists(), "no audio server at a local socket; run under script/test");
        m_tap = std::make_unique<ServerTap>(server);
        QVERIFY(m_tap->start());
        // Before the first sound connects, so that every sound goes through the tap.
        qputenv("PULSE_SERVER", m_tap->address().toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", m_tap->clientConfig().toLocal8Bit());
        const bool available = Sound::isAvailable();
        if (!available)
            qWarning("through the tap: %s", qPrintable(m_tap->events().join("; ")));
        ZENTOR3_REQUIRE_AUDIO(available, "no audio output device; run under script/test for a null sink");
    }

    // Each test function answers for the streams it ended.
    void cleanup()
    {
        const QStringList faults = m_tap->faults().mid(m_faultsSeen);
        m_faultsSeen += int(faults.size());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void streamEndsOnlyOnceCorked_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("stopAfterMs"); // -1: the sound plays to its end
        QTest::addColumn<bool>("remove");
        QTest::newRow("played to its end") << "short.wav" << -1 << false;
        QTest::newRow("stopped while playing") << "long.wav" << 300 << false;
        QTest::newRow("deleted while playing") << "long.wav" << 300 << true;
        QTest::newRow("stopped while the server creates it") << "long.wav" << 0 << false;
        QTest::newRow("deleted while the server creates it") << "long.wav" << 0 << true;
    }
    void streamEndsOnlyOnceCorked()
    {
        QFETCH(QString, file);
        QFETCH(int, stopAfterMs);
        QFETCH(bool, remove);
        const int created = m_tap->created();
        const int ended = m_tap->ended();
        auto sound = std::make_unique<Sound>(m_dir.filePath(file));
        sound->play();
        if (stopAfterMs < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!sound->isPlaying(), 20000);
            QVERIFY(!sound->hasFailed());
        } else if (stopAfterMs > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(m_tap->created(), created + 1, 20000);
            QTest::qWait(stopAfterMs);
        }
        if (remove)
            sound.reset();
        else
            sound->stop();
        // However the sound ended, the server gives up its stream.
        QTRY_COMPARE_WITH_TIMEOUT(m_tap->created(), created + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_tap->ended(), ended + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
    }

    // End reports held back by a dropped link come together: hundreds of sounds, each
    // replaced a moment after it started, many of them while the server creates them.
    void burstEndsOnlyCorkedStreams()
    {
        const int created = m_tap->created();
        const int ended = m_tap->ended();
        QRandomGenerator delays(30);
        std::vector<std::unique_ptr<Sound>> sounds;
        for (int i = 0; i < 200; ++i) {
            sounds.push_back(std::make_unique<Sound>(m_dir.filePath("long.wav")));
            sounds.back()->play();
            QTest::qWait(int(delays.bounded(21)));
            if (delays.bounded(2))
                sounds.back()->stop();
            else
                sounds.back().reset();
        }
        Sound probe(m_dir.filePath("short.wav"));
        probe.play();
        QTRY_VERIFY_WITH_TIMEOUT(!probe.isPlaying(), 60000);
        QVERIFY(!probe.hasFailed());
        probe.stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_tap->ended() - ended, m_tap->created() - created, 20000);
        QVERIFY2(m_tap->created() - created > 1, "the burst made no stream");
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
    }

    // The program ends while sounds play, one of them still being created: closing the
    // connection would end them all at once.
    void programEndsWhilePlaying()
    {
        const int created = m_tap->created();
        const int closed = m_tap->closed();
        Sound playing(m_dir.filePath("long.wav"));
        playing.play();
        QTRY_COMPARE_WITH_TIMEOUT(m_tap->created(), created + 1, 20000);
        QTest::qWait(200);
        Sound starting(m_dir.filePath("long.wav"));
        starting.play();
        AudioOutput::shutdown();
        QTRY_COMPARE_WITH_TIMEOUT(m_tap->closed(), closed + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerTap> m_tap;
    int m_faultsSeen = 0;
};

QTEST_MAIN(TestStreamEnd)
#include "tst_streamend.moc"
