#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <utility>

#include "audioserver.h"
#include "sound.h"
#include "wavwriter.h"

namespace {

// Bounds for what the server does on a busy machine; it takes milliseconds when idle.
constexpr int serverTimeoutMs = 20000;
// The program waits a tenth of a second for the server; a window held longer shows it.
constexpr qint64 longestHoldMs = 500;

constexpr int toneMs = 400;
constexpr int recordingRate = 44100;

QStringList names(const QVector<AudioServer::Sink> &sinks)
{
    QStringList result;
    for (const AudioServer::Sink &sink : sinks)
        result << sink.name;
    return result;
}

} // namespace

// The server that script/test starts for this test has no sink at all. Outputs come and go
// while the program runs, as headphones are plugged in and out, and every alert plays to
// what is there then.
class TestSoundNoOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(tone(), toneMs));
        // Long enough that it cannot end by itself while the test unplugs its output.
        QVERIFY(WavWriter::writeTone(longTone(), 30000));
        const auto sinks = AudioServer::sinks();
        QVERIFY(sinks);
        QVERIFY2(sinks->isEmpty(), qPrintable("the server has sinks: " + names(*sinks).join(", ")));
    }

    // Leaves the server as the test found it, also after a failed check.
    void cleanup()
    {
        for (const int module : std::as_const(m_modules))
            AudioServer::unloadModule(module);
        m_modules.clear();
        m_longestHold = 0;
    }

    void noOutputPlaysNothing()
    {
        // The first sound of the run waits for the connection; then there is nowhere to play it.
        Sound first(tone());
        QSignalSpy firstEnded(&first, &Sound::finished);
        play(first);

        // A server that has just answered may still be listing its sinks: it is asked again.
        QTRY_VERIFY_WITH_TIMEOUT(!available(), serverTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!first.isPlaying(), serverTimeoutMs);
        QVERIFY(first.hasFailed());
        QCOMPARE(firstEnded.count(), 1);

        Sound next(tone());
        QSignalSpy nextEnded(&next, &Sound::finished);
        play(next);
        QTRY_VERIFY_WITH_TIMEOUT(!next.isPlaying(), serverTimeoutMs);
        QVERIFY(next.hasFailed());
        QCOMPARE(nextEnded.count(), 1);

        QCOMPARE(AudioServer::streamsOfThisProcess(), 0);
        verifyNeverHeld();
    }

    void outputThatAppearsIsUsed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!available(), serverTimeoutMs);
        const AudioServer::Sink sink = plugIn();
        QVERIFY(!sink.name.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(available(), serverTimeoutMs);

        AudioServer::Recorder recorder(sink, recordingRate);
        QVERIFY(recorder.start());
        Sound sound(tone());
        play(sound);
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), serverTimeoutMs);
        QVERIFY(!sound.hasFailed());
        // The sink may have taken the last samples before its monitor gives them out.
        QVERIFY2(recorder.waitForSoundToEnd(200, serverTimeoutMs), "the tone was not heard");
        QVERIFY2(recorder.shareOfTone(toneMs) >= 0.8,
                 qPrintable(QStringLiteral("%1 of the tone's energy").arg(recorder.shareOfTone(toneMs), 0, 'f', 2)));
        verifyNeverHeld();
    }

    void outputThatGoesIsNotUsed()
    {
        const AudioServer::Sink sink = plugIn();
        QVERIFY(!sink.name.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(available(), serverTimeoutMs);
        Sound playing(longTone());
        play(playing);
        QTRY_COMPARE_WITH_TIMEOUT(AudioServer::streamsOfThisProcess(), 1, serverTimeoutMs);

        // The server ends a stream that has nowhere else to go.
        QVERIFY(AudioServer::unloadModule(m_modules.takeLast()));
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isPlaying(), serverTimeoutMs);
        QVERIFY(playing.hasFailed());

        QTRY_VERIFY_WITH_TIMEOUT(!available(), serverTimeoutMs);
        Sound next(tone());
        play(next);
        QTRY_VERIFY_WITH_TIMEOUT(!next.isPlaying(), serverTimeoutMs);
        QVERIFY(next.hasFailed());
        QCOMPARE(AudioServer::streamsOfThisProcess(), 0);
        verifyNeverHeld();
    }

private:
    QString tone() const { return m_dir.filePath("tone.wav"); }
    QString longTone() const { return m_dir.filePath("long.wav"); }

    // Asks as the window does at an alert, noting how long the call held it.
    bool available()
    {
        QElapsedTimer clock;
        clock.start();
        const bool result = Sound::isAvailable();
        m_longestHold = qMax(m_longestHold, clock.elapsed());
        return result;
    }

    void play(Sound &sound)
    {
        QElapsedTimer clock;
        clock.start();
        sound.play();
        m_longestHold = qMax(m_longestHold, clock.elapsed());
    }

    void verifyNeverHeld()
    {
        const qint64 longest = std::exchange(m_longestHold, 0);
        QVERIFY2(longest < longestHoldMs, qPrintable(QStringLiteral("the window was held %1 ms").arg(longest)));
    }

    // A stereo output appears, as the server makes it for headphones plugged in.
    AudioServer::Sink plugIn()
    {
        const QString name = QStringLiteral("zentor3_plugged");
        const int module = AudioServer::loadModule("module-null-sink", {"sink_name=" + name});
        if (module < 0)
            return {};
        m_modules << module;
        const auto sinks = AudioServer::sinks();
        if (!sinks || names(*sinks) != QStringList {name})
            return {};
        return sinks->first();
    }

    QTemporaryDir m_dir;
    QList<int> m_modules;
    qint64 m_longestHold = 0;
};

int main(int argc, char *argv[])
{
    // Run by hand without script/test's server: counted as skipped, the code CMake is told.
    const QByteArray server = qgetenv("ZENTOR3_NOSINK_SERVER");
    if (server.isEmpty()) {
        std::puts("ZENTOR3_NOSINK_SERVER is not set; script/test starts a server without sinks and sets it");
        return 77;
    }
    // Before any sound: the audio library reads it when the program first connects, and
    // pactl and the recorder when the test asks the server.
    qputenv("PULSE_SERVER", server);
    QCoreApplication app(argc, argv);
    TestSoundNoOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundnooutput.moc"
