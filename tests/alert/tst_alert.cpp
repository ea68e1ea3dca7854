#include <QSettings>
#include <QtTest>

#include "alerttest.h"
#include "audioserver.h"
#include "testsupport.h"
#include "wavwriter.h"

using namespace AlertTest;

namespace {

struct Sample
{
    qint64 at;
    QString file; // empty: no sound object
    bool playing;
};

QString baseName(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

class TestAlert : public QObject
{
    Q_OBJECT
private slots:
    // Qt loads sound files on a thread of its own; a load still running at exit leaks.
    void cleanupTestCase() { QTest::qWait(500); }

    void initTestCase()
    {
        TestSupport::initApplication();
        // Before the first sound connects, so that every sound goes there.
        m_sink = AudioServer::listeningSink();
        m_dir = QCoreApplication::applicationDirPath();
        QVERIFY(WavWriter::writeTone(m_dir + "/end.wav", 6000, 440));
        QVERIFY(WavWriter::writeTone(m_dir + "/aborted.wav", 6000, 440));
        QVERIFY(WavWriter::writeTone(m_dir + "/error.wav", 6000, 440));
        QVERIFY(WavWriter::writeTone(m_dir + "/z3_mp3.wav", 6000, 660));
    }

    void cleanup() { QSettings().remove(QStringLiteral("user_wave")); }

    // What plays over time: the end sound from the start, the user's sound from 3.5 s on
    // when it is switched on, whether or not the box is still open then.
    void userSound_data()
    {
        QTest::addColumn<QVariant>("userWave");
        QTest::addColumn<int>("closeAfter");
        QTest::addColumn<bool>("expectUserSound");
        QTest::newRow("off, box left open") << QVariant(false) << 4200 << false;
        QTest::newRow("not stored, box left open") << QVariant() << 4200 << false;
        QTest::newRow("on, box left open") << QVariant(true) << 4500 << true;
        QTest::newRow("on, box closed after 1 s") << QVariant(true) << 1000 << true;
    }
    void userSound()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; script/test starts a PulseAudio null sink");
        QFETCH(QVariant, userWave);
        QFETCH(int, closeAfter);
        QFETCH(bool, expectUserSound);
        if (userWave.isValid())
            QSettings().setValue(QStringLiteral("user_wave"), userWave);

        MainDialog window;
        MainDialogInspector in(window);
        QList<Sample> samples;
        QElapsedTimer clock;
        QTimer sampler;
        sampler.setInterval(50);
        connect(&sampler, &QTimer::timeout, [&]() {
            Sound *s = in.sound();
            samples.append({clock.elapsed(), s ? baseName(s->fileName()) : QString(), s && s->isPlaying()});
        });
        qint64 closedAt = -1;
        whenBoxShown([&](QMessageBox *box) {
            QTimer::singleShot(closeAfter, box, [&, box]() {
                closedAt = clock.elapsed();
                clickClose(box);
            });
        });
        clock.start();
        sampler.start();
        in.processEnded(2);
        const qint64 returnedAt = clock.elapsed();
        QVERIFY(!in.sound());
        QTest::qWait(qMax<qint64>(0, 5200 - clock.elapsed()));
        sampler.stop();
        const Sound *last = in.sound();
        const bool userSoundPlaysOn = last && baseName(last->fileName()) == "z3_mp3.wav" && last->isPlaying();
        in.stopSound();

        QVERIFY(closedAt >= 0);
        QVERIFY(samples.size() > 50);
        QCOMPARE(samples.first().file, QStringLiteral("end.wav"));
        qint64 userFrom = -1;
        for (const Sample &s : samples) {
            if (s.file == "z3_mp3.wav") {
                if (userFrom < 0)
                    userFrom = s.at;
                QVERIFY2(s.playing, qPrintable(QString("user sound silent at %1 ms").arg(s.at)));
            } else if (s.at < closedAt) {
                QCOMPARE(s.file, QStringLiteral("end.wav"));
                QVERIFY2(s.playing, qPrintable(QString("end sound silent at %1 ms").arg(s.at)));
            } else if (s.at > returnedAt) {
                // After the close the end sound is gone; only the user's sound may follow.
                QCOMPARE(s.file, QString());
            }
        }
        if (!expectUserSound) {
            QCOMPARE(userFrom, qint64(-1));
            return;
        }
        QVERIFY2(userFrom >= 3500 && userFrom <= 4300, qPrintable(QString::number(userFrom)));
        QVERIFY(userSoundPlaysOn || closeAfter > 3500);
        if (closeAfter > 3500) {
            // The box's close stops the user's sound too.
            QVERIFY(closedAt > userFrom);
            QVERIFY(!userSoundPlaysOn);
        }
    }

    // Every end gets a single shot of its own, also when the window is closed and the
    // next end comes before the first one's shot.
    void userSoundTimerIsNeverCancelled()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; script/test starts a PulseAudio null sink");
        QSettings().setValue(QStringLiteral("user_wave"), true);
        MainDialog window;
        MainDialogInspector in(window);
        int userSoundsStarted = 0;
        QString lastFile;
        QTimer watch;
        watch.setInterval(20);
        QPointer<Sound> seen;
        connect(&watch, &QTimer::timeout, [&]() {
            Sound *s = in.sound();
            if (s && s != seen) {
                seen = s;
                if (baseName(s->fileName()) == "z3_mp3.wav")
                    ++userSoundsStarted;
            }
        });
        watch.start();
        for (int kind : {1, 2}) {
            whenBoxShown([](QMessageBox *box) { QTimer::singleShot(300, box, [box]() { clickClose(box); }); });
            in.processEnded(kind);
        }
        QTRY_COMPARE_WITH_TIMEOUT(userSoundsStarted, 2, 5000);
        in.stopSound();
        QVERIFY(!in.sound());
    }

    // The end sound reaches the audio server: record the sink while it plays.
    void endSoundIsAudible()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; script/test starts a PulseAudio null sink");
        ZENTOR3_REQUIRE_AUDIO(!m_sink.name.isEmpty(), "no sink to listen to; run under script/test");
        AudioServer::Recorder recorder(m_sink, 44100);
        QVERIFY(recorder.start());

        MainDialog window;
        MainDialogInspector in(window);
        bool playing = false;
        whenBoxShown([&](QMessageBox *box) {
            playing = in.sound() && in.sound()->isPlaying();
            QTimer::singleShot(1500, box, [box]() { clickClose(box); });
        });
        in.processEnded(2);
        QVERIFY(playing);
        QVERIFY2(recorder.waitForSoundToEnd(), "the end sound was not heard");
        // The tone is written at half of full scale.
        QVERIFY2(recorder.peak() > 0.2, qPrintable(QString::number(recorder.peak())));
    }

    // An end that comes while a box is open takes that box over: the call returns at once,
    // the box shows the newer end and plays its sound, and no second box opens.
    void secondEndWhileBoxOpen()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output");
        MainDialog window;
        MainDialogInspector in(window);
        QStringList events;
        QPointer<QMessageBox> first;
        int boxes = 0;
        whenBoxShown([&](QMessageBox *box) {
            first = box;
            events << box->windowTitle() + ": " + baseName(in.sound()->fileName());
            in.processEnded(0);
            events << "second returned";
            events << (in.msgBox() == first && first->isVisible() ? "same box open" : "box changed");
            events << box->windowTitle() + ", " + box->text() + ": " + baseName(in.sound()->fileName());
            boxes = visibleBoxes();
            clickClose(first);
        });
        in.processEnded(1);
        events << "first returned";
        QCOMPARE(events, QStringList({"Aborted: aborted.wav", "second returned", "same box open",
                                      "Error, Error in process !: error.wav", "first returned"}));
        QCOMPARE(boxes, 1);
        QVERIFY(!first);
        QVERIFY(!in.msgBox());
        QVERIFY(!in.sound());
    }

private:
    QString m_dir;
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
