#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include "audiooutput.h"
#include "sound.h"
#include "wavwriter.h"

class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("tone.wav"), 400));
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

    // The first sound of a run is played while the connection is still being made; it
    // waits for it and is played whole, not cut or failed.
    void firstSoundOfARunPlaysInFull()
    {
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a PulseAudio null sink");
        AudioOutput::shutdown();
        Sound sound(m_dir.filePath("tone.wav"));
        QElapsedTimer played;
        played.start();
        sound.play();
        QVERIFY(sound.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 20000);
        QVERIFY(!sound.hasFailed());
        QVERIFY2(played.elapsed() >= 400, qPrintable(QString("ended after %1 ms").arg(played.elapsed())));
    }

    void toneEndsByItself()
    {
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a PulseAudio null sink");
        Sound sound(m_dir.filePath("tone.wav"));
        QSignalSpy finished(&sound, &Sound::finished);
        sound.play();
        QVERIFY(sound.isPlaying());
        QTest::qWait(150);
        QVERIFY(sound.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 5000);
        QVERIFY(!sound.hasFailed());
        QCOMPARE(finished.size(), 1);
    }

    void stopEndsAtOnceAndCanPlayAgain()
    {
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a PulseAudio null sink");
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
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a PulseAudio null sink");
        auto *sound = new Sound(m_dir.filePath("tone.wav"));
        sound->play();
        QTest::qWait(50);
        delete sound;
        QTest::qWait(200);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
