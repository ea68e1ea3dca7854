#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "sinkevents.h"
#include "sound.h"
#include "testsupport.h"
#include "wavwriter.h"

namespace {

// Each wait, for a start, a "playing" or an end, takes at most 2 s even with twelve busy loops
// on two cores, where the whole run takes 110 s: a player past the patience has hung. The budget
// ends the run with a message before ctest's 300 s, even if every player is slow but not hung.
constexpr int patienceMs = 30000;
constexpr int budgetMs = 240000;

// The players of one round; any still running when it ends, as after a failed check, are killed.
class Round
{
public:
    Round(int round, QDeadlineTimer budget) : m_round(round), m_budget(budget) {}
    ~Round()
    {
        for (auto &player : m_players)
            stop(*player);
    }

    QProcess &start(const QString &tone)
    {
        m_players.push_back(std::make_unique<QProcess>());
        QProcess &player = *m_players.back();
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QStringLiteral(SOUND_PLAYER), {tone});
        return player;
    }

    const std::vector<std::unique_ptr<QProcess>> &players() const { return m_players; }

    // A wait's deadline: its own patience, cut short by what is left of the run's budget.
    QDeadlineTimer deadline() const { return std::min(QDeadlineTimer(patienceMs), m_budget); }

    // Kills a player that has hung and says which one it was and what it had printed.
    QString hung(int index, const char *what)
    {
        QProcess &player = *m_players[index];
        const bool outOfBudget = m_budget.hasExpired();
        stop(player);
        const QByteArray output = player.readAll().right(2000);
        return QStringLiteral("round %1, player %2 %3 %4; %5")
            .arg(m_round)
            .arg(index)
            .arg(QLatin1String(what))
            .arg(outOfBudget ? QStringLiteral("before the test's %1 s ran out").arg(budgetMs / 1000)
                             : QStringLiteral("within %1 s").arg(patienceMs / 1000))
            .arg(output.isEmpty() ? QStringLiteral("it printed nothing")
                                  : QStringLiteral("it printed:\n") + QString::fromLocal8Bit(output));
    }

private:
    static void stop(QProcess &player)
    {
        if (player.state() == QProcess::NotRunning)
            return;
        player.kill();
        player.waitForFinished(patienceMs);
    }

    int m_round;
    QDeadlineTimer m_budget;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

} // namespace

class TestSoundExit : public QObject
{
    Q_OBJECT
private slots:
    // The audio server sends events at any moment, also while a program ends; none of
    // them may find the program's connection half torn down.
    void endsCleanlyWhileTheServerSendsEvents()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; run under script/test for a PulseAudio null sink");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tone = dir.filePath("tone.wav");
        QVERIFY(WavWriter::writeTone(tone, 2000));

        SinkEvents events;
        QVERIFY2(events.isRunning(), "the audio server takes no volume changes");
        // A teardown without the server loop's lock failed about one end in ten here.
        const int rounds = 8;
        const int atOnce = 8;
        const QDeadlineTimer budget(budgetMs);
        QStringList failures;
        for (int r = 0; r < rounds; ++r) {
            const long changesBefore = events.changes();
            Round round(r, budget);
            // One connects while the others play: the server queues only 5 connections
            // at a time, and one kept this busy refuses the rest.
            for (int i = 0; i < atOnce; ++i) {
                QProcess &player = round.start(tone);
                if (!player.waitForStarted(round.deadline().remainingTime()))
                    QFAIL(qPrintable(player.state() == QProcess::NotRunning
                                         ? QStringLiteral("round %1, player %2: %3").arg(r).arg(i).arg(player.errorString())
                                         : round.hung(i, "did not start")));
                const QDeadlineTimer playing = round.deadline();
                while (!player.canReadLine() && player.state() == QProcess::Running && !playing.hasExpired())
                    player.waitForReadyRead(playing.remainingTime());
                if (!player.canReadLine() && player.state() == QProcess::Running)
                    QFAIL(qPrintable(round.hung(i, "did not say it plays")));
            }
            for (int i = 0; i < atOnce; ++i) {
                QProcess &player = *round.players()[i];
                if (!player.waitForFinished(round.deadline().remainingTime()) && player.state() == QProcess::Running)
                    QFAIL(qPrintable(round.hung(i, "did not end")));
                if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0)
                    failures << QStringLiteral("round %1, player %2: %3 %4:\n%5")
                                    .arg(r)
                                    .arg(i)
                                    .arg(player.exitStatus() == QProcess::NormalExit ? "exit code" : "died, signal")
                                    .arg(player.exitCode())
                                    .arg(QString::fromLocal8Bit(player.readAll().right(2000)));
            }
            // Players that ended while no event arrived proved nothing.
            const long changesAfter = events.changes();
            QVERIFY2(changesAfter > changesBefore,
                     qPrintable(QStringLiteral("round %1: no volume change reached the server while its players ran "
                                               "(%2 changes before and after)")
                                    .arg(r)
                                    .arg(changesAfter)));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 players did not end cleanly; first: %3")
                                                    .arg(failures.size())
                                                    .arg(rounds * atOnce)
                                                    .arg(failures.value(0))));
    }
};

QTEST_MAIN(TestSoundExit)
#include "tst_soundexit.moc"
