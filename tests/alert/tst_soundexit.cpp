#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "sinkevents.h"
#include "sound.h"
#include "wavwriter.h"

class TestSoundExit : public QObject
{
    Q_OBJECT
private slots:
    // The audio server sends events at any moment, also while a program ends; none of
    // them may find the program's connection half torn down.
    void endsCleanlyWhileTheServerSendsEvents()
    {
        if (!Sound::isAvailable())
            QSKIP("no audio output device; run under script/test for a PulseAudio null sink");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tone = dir.filePath("tone.wav");
        QVERIFY(WavWriter::writeTone(tone, 2000));

        SinkEvents events;
        QVERIFY2(events.isRunning(), "the audio server takes no volume changes");
        // A teardown without the server loop's lock failed about one end in ten here.
        const int rounds = 8;
        const int atOnce = 8;
        QStringList failures;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QProcess>> players;
            // One connects while the others play: the server queues only 5 connections
            // at a time, and one kept this busy refuses the rest.
            for (int i = 0; i < atOnce; ++i) {
                players.push_back(std::make_unique<QProcess>());
                QProcess &player = *players.back();
                player.setProcessChannelMode(QProcess::MergedChannels);
                player.start(QStringLiteral(SOUND_PLAYER), {tone});
                QVERIFY2(player.waitForStarted(-1), qPrintable(player.errorString()));
                while (!player.canReadLine() && player.state() == QProcess::Running)
                    player.waitForReadyRead(-1);
            }
            for (auto &player : players) {
                QVERIFY(player->state() == QProcess::NotRunning || player->waitForFinished(-1));
                if (player->exitStatus() != QProcess::NormalExit || player->exitCode() != 0)
                    failures << QStringLiteral("%1 %2:\n%3")
                                    .arg(player->exitStatus() == QProcess::NormalExit ? "exit code" : "died, signal")
                                    .arg(player->exitCode())
                                    .arg(QString::fromLocal8Bit(player->readAll().right(2000)));
            }
        }
        QVERIFY2(events.changes() > 0, "no volume change reached the server");
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 players did not end cleanly; first: %3")
                                                    .arg(failures.size())
                                                    .arg(rounds * atOnce)
                                                    .arg(failures.value(0))));
    }
};

QTEST_MAIN(TestSoundExit)
#include "tst_soundexit.moc"
