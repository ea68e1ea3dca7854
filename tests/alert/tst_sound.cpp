#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include "audiooutput.h"
#include "audioserver.h"
#include "sound.h"
#include "testsupport.h"
#include "wavwriter.h"

namespace {

constexpr int toneMs = 400;
constexpr int toneRate = 44100; // as WavWriter writes a tone

} // namespace

class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before the first sound connects, so that every sound goes there.
        m_sink = AudioServer::listeningSink();
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("tone.wav"), toneMs));
        QVERIFY(WavWriter::writeGarbage(m_dir.filePath("garbage.wav")));
        QFile unreadable(m_dir.filePath("unreadable.wav"));
        QVERIFY(WavWriter::writeTone(unreadable.fileName(), 400));
        QVERIFY(unreadable.setPermissions(QFileDevice::WriteOwner));
    }

    // Whatever is wrong with the file, the sound ends by itself and says so once.
    void unplayableFileEndsQuietly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "missing.wav";
        QTest::newRow("not a sound") << "garbage.wav";
        QTest::newRow("folder") << ".";
        if (::geteuid() != 0) // root reads the file anyway
            QTest::newRow("unreadable") << "unreadable.wav";
    }
    void unplayableFileEndsQuietly()
    {
        QFETCH(QString, name);
        Sound sound(m_dir.filePath(name));
        QCOMPARE(sound.fileName(), m_dir.filePath(name));
        QSignalSpy finished(&sound, &Sound::finished);
        sound.play();
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 3000);
        QVERIFY(sound.hasFailed());
        QTRY_COMPARE(finished.size(), 1);
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!sound.isPlaying());
    }

    // A sound is played whole, judged by what the server's sink plays: the first of a
    // run, played while the connection is still being made, as well as a later one. When it
    // ends says nothing: the server reports the end once it has taken the last sample, which
    // can be before or long after it was heard.
    void soundPlaysInFull_data()
    {
        QTest::addColumn<bool>("firstOfARun");
        QTest::newRow("first of a run") << true;
        QTest::newRow("on an open connection") << false;
    }
    void soundPlaysInFull()
    {
        QFETCH(bool, firstOfARun);
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; run under script/test for a PulseAudio null sink");
        ZENTOR3_REQUIRE_AUDIO(!m_sink.name.isEmpty(), "no sink to listen to; run under script/test");
        // What the server still plays of an earlier sound would count as this one's.
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 0, 10000);
        AudioServer::Recorder recorder(m_sink, toneRate);
        QVERIFY(recorder.start());
        if (firstOfARun)
            AudioOutput::shutdown();

        Sound sound(m_dir.filePath("tone.wav"));
        QSignalSpy finished(&sound, &Sound::finished);
        sound.play();
        QVERIFY(sound.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 20000);
        QVERIFY(!sound.hasFailed());
        QCOMPARE(finished.size(), 1);
        QVERIFY2(recorder.waitForSoundToEnd(), "the tone was not heard to its end");

        // The sink's monitor can miss up to 20 ms of a tone's start.
        const QString heard = QStringLiteral("heard for %1 ms, %2 of a whole tone's energy, peak %3")
                                  .arg(recorder.heardMs())
                                  .arg(recorder.shareOfTone(toneMs), 0, 'f', 2)
                                  .arg(recorder.peak(), 0, 'f', 2);
        QVERIFY2(recorder.heardMs() >= toneMs - 30, qPrintable(heard));
        QVERIFY2(recorder.shareOfTone(toneMs) >= 0.8, qPrintable(heard));
        QCOMPARE(finished.size(), 1);
    }

    void stopEndsAtOnceAndCanPlayAgain()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; run under script/test for a PulseAudio null sink");
        Sound sound(m_dir.filePath("tone.wav"));
        QSignalSpy finished(&sound, &Sound::finished);
        sound.play();
        QTest::qWait(100);
        sound.stop();
        QVERIFY(!sound.isPlaying());
        QCOMPARE(finished.size(), 1);
        sound.stop();
        QCOMPARE(finished.size(), 1);

        sound.play();
        QVERIFY(sound.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 5000);
        QCOMPARE(finished.size(), 2);
    }

    // Deleting a sound that still plays is how the window replaces it.
    void deletedWhilePlaying()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; run under script/test for a PulseAudio null sink");
        auto *sound = new Sound(m_dir.filePath("tone.wav"));
        sound->play();
        QTest::qWait(50);
        delete sound;
        QTest::qWait(200);
    }

private:
    QTemporaryDir m_dir;
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
