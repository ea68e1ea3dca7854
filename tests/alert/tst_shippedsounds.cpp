// The sounds that the build puts beside zentor3, played as the program plays them.
#include <QtEndian>
#include <QtTest>

#include "alerttest.h"
#include "audioserver.h"
#include "testsupport.h"

using namespace AlertTest;

namespace {

struct WavInfo
{
    QString error; // empty when the file could be read
    quint16 format = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 blockAlign = 0;
    quint16 bits = 0;
    double seconds = 0;
    double peak = 0; // of full scale, 16-bit PCM only
};

quint16 le16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

WavInfo readWav(const QByteArray &b)
{
    WavInfo info;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") {
        info.error = QStringLiteral("no RIFF/WAVE header");
        return info;
    }
    if (le32(b, 4) != quint32(b.size() - 8))
        info.error = QStringLiteral("RIFF size does not match the file");
    bool haveFormat = false;
    qsizetype at = 12;
    while (info.error.isEmpty() && at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = le32(b, at + 4);
        const qsizetype body = at + 8;
        if (body + qsizetype(size) > b.size()) {
            info.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            break;
        }
        if (id == "fmt " && size >= 16) {
            info.format = le16(b, body);
            info.channels = le16(b, body + 2);
            info.rate = le32(b, body + 4);
            info.blockAlign = le16(b, body + 12);
            info.bits = le16(b, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || info.blockAlign == 0 || info.rate == 0) {
                info.error = QStringLiteral("data before a usable fmt chunk");
                break;
            }
            info.seconds = double(size / info.blockAlign) / info.rate;
            if (info.format == 1 && info.bits == 16) {
                int peak = 0;
                for (qsizetype i = 0; i + 1 < qsizetype(size); i += 2)
                    peak = qMax(peak, qAbs(int(qint16(le16(b, body + i)))));
                info.peak = peak / 32768.0;
            }
            return info;
        }
        at = body + size + (size & 1);
    }
    if (info.error.isEmpty())
        info.error = haveFormat ? QStringLiteral("no data chunk") : QStringLiteral("no fmt chunk");
    return info;
}

} // namespace

class TestShippedSounds : public QObject
{
    Q_OBJECT
private slots:
    // Qt loads sound files on a thread of its own; a load still running at exit leaks.
    void cleanupTestCase()
    {
        QTest::qWait(500);
        for (const char *base : {"error", "aborted", "end"})
            QFile::remove(m_dir + '/' + base + ".wav");
    }

    void initTestCase()
    {
        TestSupport::initApplication();
        // Before the first sound connects, so that every sound goes there.
        m_sink = AudioServer::listeningSink();
        const QString binary = QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY"));
        QVERIFY(!binary.isEmpty());
        m_shipped = QFileInfo(binary).absolutePath();
        m_dir = QCoreApplication::applicationDirPath();
        QVERIFY(QFileInfo(m_dir) != QFileInfo(m_shipped));
    }

    void shippedFile_data()
    {
        QTest::addColumn<QString>("base");
        for (const char *base : {"error", "aborted", "end"})
            QTest::newRow(base) << base;
    }
    // Only 16-bit (or 8-bit) PCM plays; any other WAV ends at once without a sound.
    void shippedFile()
    {
        QFETCH(QString, base);
        QFile file(m_shipped + '/' + base + ".wav");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        const WavInfo info = readWav(bytes);
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QCOMPARE(info.format, quint16(1));
        QCOMPARE(info.bits, quint16(16));
        QCOMPARE(info.channels, quint16(1));
        QVERIFY2(info.rate >= 8000 && info.rate <= 48000, qPrintable(QString::number(info.rate)));
        QVERIFY2(info.seconds >= 0.5 && info.seconds <= 2.5, qPrintable(QString::number(info.seconds)));
        QVERIFY2(info.peak > 0.2 && info.peak < 0.95, qPrintable(QString::number(info.peak)));

        QFile committed(TestSupport::sourcePath("resources/sounds/" + base + ".wav"));
        QVERIFY2(committed.open(QIODevice::ReadOnly), qPrintable(committed.fileName()));
        // A stale copy beside the program would play an old sound.
        QVERIFY(bytes == committed.readAll());
    }

    void shippedSoundIsHeard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("base");
        QTest::newRow("error") << 0 << "error";
        QTest::newRow("aborted") << 1 << "aborted";
        QTest::newRow("completed") << 2 << "end";
    }
    // Each end plays its shipped sound through the audio server: record the null sink.
    void shippedSoundIsHeard()
    {
        ZENTOR3_REQUIRE_AUDIO(Sound::isAvailable(), "no audio output device; script/test starts a PulseAudio null sink");
        QFETCH(int, kind);
        QFETCH(QString, base);

        // Beside this test is where the program's lookup finds it.
        const QString path = m_dir + '/' + base + ".wav";
        QFile::remove(path);
        QVERIFY(QFile::copy(m_shipped + '/' + base + ".wav", path));

        ZENTOR3_REQUIRE_AUDIO(!m_sink.name.isEmpty(), "no sink to listen to; run under script/test");
        AudioServer::Recorder recorder(m_sink, 44100);
        QVERIFY(recorder.start());

        MainDialog window;
        MainDialogInspector in(window);
        QString soundFile;
        bool playing = false;
        bool endedByItself = false;
        bool failed = true;
        bool timedOut = false;
        whenBoxShown([&](QMessageBox *box) {
            Sound *sound = in.sound();
            if (!sound) {
                clickClose(box);
                return;
            }
            soundFile = sound->fileName();
            playing = sound->isPlaying();
            // Closed once the sound is over; queued, as closing deletes the sound.
            connect(sound, &Sound::finished, box, [&, sound, box]() {
                endedByItself = !timedOut;
                failed = sound->hasFailed();
                QMetaObject::invokeMethod(box, [box]() { clickClose(box); }, Qt::QueuedConnection);
            });
            QTimer::singleShot(20000, box, [&, box]() {
                timedOut = true;
                clickClose(box);
            });
        });
        in.processEnded(kind);

        QCOMPARE(soundFile, path);
        QVERIFY(playing);
        QVERIFY(endedByItself);
        QVERIFY(!failed);
        QVERIFY2(recorder.waitForSoundToEnd(), "the sound was not heard");
        // The files peak at half of full scale.
        QVERIFY2(recorder.peak() > 0.2, qPrintable(QString::number(recorder.peak())));
    }

private:
    QString m_shipped; // the folder of the built program
    QString m_dir;
    AudioServer::Sink m_sink;
};

QTEST_MAIN(TestShippedSounds)
#include "tst_shippedsounds.moc"
