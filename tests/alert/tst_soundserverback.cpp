#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "audiooutput.h"
#include "audioserver.h"
#include "sound.h"
#include "testsupport.h"
#include "wavwriter.h"

namespace {

constexpr int toneMs = 400;
constexpr int toneRate = 44100; // as WavWriter writes a tone

// Leaves a socket file that nobody listens on, as a server that ended without removing it.
bool makeStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    qstrcpy(address.sun_path, name.constData());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestSoundServerBack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WavWriter::writeTone(m_dir.filePath("tone.wav"), toneMs));
        const QString address = AudioServer::address();
        m_socket = address.startsWith(QLatin1String("unix:")) ? address.mid(5) : QString();
        ZENTOR3_REQUIRE_AUDIO(QFileInfo(m_socket).exists(), "no audio server at a local socket; run under script/test");
        m_sink = AudioServer::listeningSink();
        ZENTOR3_REQUIRE_AUDIO(!m_sink.name.isEmpty(), "no sink to listen to; run under script/test");
    }

    void cleanup()
    {
        AudioOutput::shutdown();
        qputenv("PULSE_SERVER", AudioServer::address().toLocal8Bit());
    }

    // The audio server restarts while the monitor runs. An alert while it is away learns
    // so at once; the next alert once it is back is heard, however soon it comes.
    void serverBackIsUsedAtTheNextAlert_data()
    {
        QTest::addColumn<bool>("staleSocket");
        QTest::newRow("no socket") << false;
        QTest::newRow("connection refused") << true;
    }
    void serverBackIsUsedAtTheNextAlert()
    {
        QFETCH(bool, staleSocket);
        // The server's address, at first with nothing or a dead socket behind it.
        const QString address = m_dir.filePath(QStringLiteral("native-%1").arg(staleSocket));
        if (staleSocket)
            QVERIFY(makeStaleSocket(address));
        AudioOutput::shutdown();
        qputenv("PULSE_SERVER", ("unix:" + address).toLocal8Bit());

        QVERIFY(!Sound::isAvailable());
        Sound away(m_dir.filePath("tone.wav"));
        away.play();
        QTRY_VERIFY(!away.isPlaying());
        QVERIFY(away.hasFailed());

        // The server is back at that address.
        QFile::remove(address);
        QVERIFY(QFile::link(m_socket, address));
        AudioServer::Recorder recorder(m_sink, toneRate);
        QVERIFY(recorder.start());
        QVERIFY(Sound::isAvailable());
        Sound back(m_dir.filePath("tone.wav"));
        back.play();
        QTRY_VERIFY_WITH_TIMEOUT(!back.isPlaying(), 20000);
        QVERIFY(!back.hasFailed());
        QVERIFY2(recorder.waitForSoundToEnd(), "the alert after the server came back was not heard");
        QVERIFY2(recorder.heardMs() >= toneMs - 30, qPrintable(QStringLiteral("heard for %1 ms").arg(recorder.heardMs())));
    }

private:
    QTemporaryDir m_dir;
    QString m_socket; // where the server the test run started listens
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestSoundServerBack)
#include "tst_soundserverback.moc"
