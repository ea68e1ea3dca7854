#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sound.h"
#include "wavwriter.h"

namespace {

// An audio server that has hung: it takes every connection and never says a word.
class SilentServer
{
public:
    explicit SilentServer(const QString &path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (m_listener < 0 || size_t(name.size()) >= sizeof address.sun_path || ::pipe(m_stop) != 0)
            return;
        qstrcpy(address.sun_path, name.constData());
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 16) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~SilentServer()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (const int fd : m_clients)
            ::close(fd);
        for (const int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool isListening() const { return m_thread.joinable(); }
    int connections() const { return m_connections; }

private:
    void run()
    {
        for (;;) {
            pollfd fds[] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                m_clients.push_back(client); // held open, never read, never answered
                ++m_connections;
            }
        }
    }

    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::vector<int> m_clients;
    std::atomic<int> m_connections {0};
};

} // namespace

class TestSoundSilentServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("tone.wav"), 400));
        m_server = std::make_unique<SilentServer>(m_dir.filePath("native"));
        QVERIFY(m_server->isListening());
        // Read by the audio library when the program first connects.
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath("native")).toLocal8Bit());
    }

    void cleanupTestCase() { m_server.reset(); }

    // A hung server must not freeze the window at every alert: the window's thread waits a
    // moment, the sound fails by the program's own timeout of 5 s, well before the audio
    // library's own 30 s, and the server is not asked again at once.
    void hungServerNeverHoldsTheWindow()
    {
        QElapsedTimer connected;
        connected.start();
        QElapsedTimer held;
        held.start();
        // Nothing is known yet: the sound may be played and waits for the server.
        QVERIFY(Sound::isAvailable());
        qint64 longest = held.restart();
        QTRY_COMPARE(m_server->connections(), 1);

        Sound sound(m_dir.filePath("tone.wav"));
        held.restart();
        sound.play();
        longest = qMax(longest, held.elapsed());
        QVERIFY(sound.isPlaying());

        // Meanwhile the window goes on; then the sound ends, failed, as the server never answered.
        int ticks = 0;
        QTimer window;
        connect(&window, &QTimer::timeout, this, [&ticks] { ++ticks; });
        window.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 40000);
        const qint64 failedAfter = connected.elapsed();
        QVERIFY(sound.hasFailed());
        QVERIFY(ticks > 0);
        QVERIFY2(failedAfter < 15000, qPrintable(QStringLiteral("the sound failed %1 ms after connecting").arg(failedAfter)));

        // The next alerts learn it at once, without a new connection each.
        for (int alert = 0; alert < 5; ++alert) {
            held.restart();
            const bool available = Sound::isAvailable();
            Sound next(m_dir.filePath("tone.wav"));
            next.play();
            longest = qMax(longest, held.elapsed());
            QVERIFY(!available);
            QTRY_VERIFY(!next.isPlaying());
            QVERIFY(next.hasFailed());
        }
        QCOMPARE(m_server->connections(), 1);
        // The program waits a tenth of a second at most; the rest is a busy machine's.
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("the window's thread was held for %1 ms").arg(longest)));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SilentServer> m_server;
};

QTEST_MAIN(TestSoundSilentServer)
#include "tst_soundsilentserver.moc"
