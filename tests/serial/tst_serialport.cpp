/*
 * Exercises the serial port class over pseudo terminals. A PtyCharger supplies a device path and
 * the far end that writes and reads bytes, and a port opened on that path goes through open,
 * close, reopen, reads, writes and a dropped link. Port names of the form COMn map to device paths
 * inside a folder taken from an environment variable, which DeviceFolder sets and restores around
 * a test. Reads follow readyRead with reads of at most 512 bytes, as Reader does. The tests check
 * that the signal keeps coming while bytes remain, reaches nested event loops and stops after
 * close, and read open failures from captured debug output.
 */
#include <QtTest>

#include <memory>

#include "ptycharger.h"
#include "testsupport.h"
#include "tnxserialport.h"

namespace {

// Every byte value, control bytes and line ends included, in a pattern that shows reordering.
QByteArray pattern(int size)
{
    // Uninitialized is enough because every byte is written below.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

void setUpAsTheLink(TNX::QSerialPort &port)
{
    // Every test applies these settings before open, so all of them run the port as the link does.
    port.setBaudRate(TNX::BAUD57600);
    port.setCommTimouts(TNX::CtScheme_NonBlockingRead, 0);
}

// Reads like the main window: at most 512 bytes on each readyRead().
class Reader : public QObject
{
public:
    explicit Reader(TNX::QSerialPort &port, qint64 chunk = 512) : m_port(port), m_chunk(chunk)
    {
        // The Reader is the connection's context, so the connection ends when it is destroyed.
        // Tests create one late to count only the signals that follow.
        connect(&port, &TNX::QSerialPort::readyRead, this, [this] { readOnce(); });
    }
    void readOnce()
    {
        ++signalCount;
        const QByteArray chunk = m_port.read(m_chunk);
        // Lets tests check that read() never handed back more than was asked.
        largestRead = qMax(largestRead, chunk.size());
        bytes += chunk;
    }
    QByteArray bytes;
    int signalCount = 0;
    qsizetype largestRead = 0;

private:
    TNX::QSerialPort &m_port;
    qint64 m_chunk;
};

// Points the "COMn" devices at another folder (none when empty) while it lives.
class DeviceFolder
{
public:
    // Records whether the variable was set, and its value, before changing it.
    explicit DeviceFolder(const QString &folder)
        : m_wasSet(qEnvironmentVariableIsSet(name)), m_kept(qgetenv(name))
    {
        if (folder.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, folder.toLocal8Bit());
    }
    // Restores the prior state exactly: an unset variable is unset again, and a set one gets its
    // old value back even if that was empty.
    ~DeviceFolder()
    {
        if (m_wasSet)
            qputenv(name, m_kept);
        else
            qunsetenv(name);
    }
    // Not copyable, so one saved state can never be restored twice.
    DeviceFolder(const DeviceFolder &) = delete;
    DeviceFolder &operator=(const DeviceFolder &) = delete;

private:
    static constexpr const char *name = "ZENTOR3_DEVICE_DIR";
    bool m_wasSet;
    QByteArray m_kept;
};

// The message handler is a plain function pointer and cannot capture, so it appends here. Tests
// clear the list before installing it.
QStringList g_debugLines;

// Collects messages of every type, not only debug output.
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_debugLines.append(message);
}

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void opensAPseudoTerminalByItsPath()
    {
        PtyCharger charger;
        QVERIFY(charger.isValid());
        TNX::QSerialPort port(charger.slavePath());
        setUpAsTheLink(port);
        QVERIFY(!port.isOpen());
        // A name that is already a path passes through devicePath() unchanged.
        QCOMPARE(TNX::QSerialPort::devicePath(port.portName()), charger.slavePath());

        QVERIFY(port.open(QIODevice::ReadWrite));
        QVERIFY(port.isOpen());
        port.close();
        QVERIFY(!port.isOpen());

        // Disconnect and Connect again on the same device.
        QVERIFY(port.open(QIODevice::ReadWrite));
        QVERIFY(port.isOpen());
        // Created after the reopen, so it sees only bytes of the second session.
        Reader reader(port);
        charger.write("after reopen");
        QTRY_COMPARE(reader.bytes, QByteArray("after reopen"));
    }

    void namesThatCannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        // A null string and an empty one are tried as separate rows.
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QString("");
        QTest::newRow("past COM10") << QString("COM11");
        QTest::newRow("negative") << QString("COM-1");
        QTest::newRow("lower case") << QString("com2");
        QTest::newRow("word") << QString("foo");
        QTest::newRow("missing device") << QString("/dev/zentor3-no-such-device");
        QTest::newRow("not a terminal") << QString("/dev/null");
    }

    void namesThatCannotOpen()
    {
        QFETCH(QString, name);
        TNX::QSerialPort port(QStringLiteral("COM2"));
        setUpAsTheLink(port);
        port.setPortName(name);

        // The handler is installed only around open(), so the captured lines come from the failing
        // open alone.
        g_debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        const bool opened = port.open(QIODevice::ReadWrite);
        qInstallMessageHandler(previous);

        QVERIFY(!opened);
        QVERIFY(!port.isOpen());
        // A port that never opened rejects each call: an empty read, -1 from write() and false
        // from waitForBytesWritten().
        QVERIFY(port.read(512).isEmpty());
        QCOMPARE(port.write("#STOP\r\n"), qint64(-1));
        QVERIFY(!port.waitForBytesWritten(500));
        // The reason goes to the debug output.
        QCOMPARE(g_debugLines.size(), 1);
        QVERIFY2(g_debugLines.first().contains("cannot open"), qPrintable(g_debugLines.first()));
        // Names with a slash are used as the path, so the message must quote them; for the other
        // names only the fixed text is checked.
        if (name.contains('/'))
            QVERIFY2(g_debugLines.first().contains(name), qPrintable(g_debugLines.first()));
    }

    void devicePathOfEachName_data()
    {
        QTest::addColumn<QString>("folder"); // ZENTOR3_DEVICE_DIR, unset when empty
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        // With the variable unset, COMn maps into /dev for n from 0 to 10. The name must have
        // exact case, no leading zero, no blanks and no suffix, or the path is empty.
        QTest::newRow("COM0") << "" << "COM0" << "/dev/rfcomm0";
        QTest::newRow("COM2") << "" << "COM2" << "/dev/rfcomm2";
        QTest::newRow("COM9") << "" << "COM9" << "/dev/rfcomm9";
        QTest::newRow("COM10") << "" << "COM10" << "/dev/rfcomm10";
        QTest::newRow("COM11") << "" << "COM11" << "";
        QTest::newRow("COM") << "" << "COM" << "";
        QTest::newRow("leading zero") << "" << "COM02" << "";
        QTest::newRow("lower case") << "" << "com2" << "";
        QTest::newRow("blank around") << "" << " COM2 " << "";
        QTest::newRow("colon") << "" << "COM2:" << "";
        QTest::newRow("empty") << "" << "" << "";
        // A name with a slash is kept as written, relative ones included, even when it ends like a
        // port name.
        QTest::newRow("absolute path") << "" << "/dev/pts/3" << "/dev/pts/3";
        QTest::newRow("relative path") << "" << "pts/3" << "pts/3";
        QTest::newRow("path named like a port") << "" << "/dev/COM2" << "/dev/COM2";
        // For example, COM7 with the folder /tmp/devices gives /tmp/devices/rfcomm7; COM11 stays
        // empty whatever the folder.
        QTest::newRow("COM7, devices elsewhere") << "/tmp/devices" << "COM7" << "/tmp/devices/rfcomm7";
        QTest::newRow("path, devices elsewhere") << "/tmp/devices" << "/dev/pts/3" << "/dev/pts/3";
        QTest::newRow("COM11, devices elsewhere") << "/tmp/devices" << "COM11" << "";
    }

    void devicePathOfEachName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        // DeviceFolder lives until the row ends, so the next row starts from the variable's
        // earlier state.
        const DeviceFolder devices(folder);
        QCOMPARE(TNX::QSerialPort::devicePath(name), path);
    }

    // A port name opens the device of that number in the device folder.
    void portNameOpensItsDevice()
    {
        QTemporaryDir devices;
        QVERIFY(devices.isValid());
        PtyCharger charger;
        QVERIFY(charger.isValid());
        // A link named rfcomm4 in the temporary folder points at the pseudo terminal, so COM4
        // resolves to it.
        QVERIFY(QFile::link(charger.slavePath(), devices.filePath("rfcomm4")));
        // Set before the port is made and opened. Declared after the charger and temporary folder,
        // so it is restored before they go away.
        const DeviceFolder folder(devices.path());
        TNX::QSerialPort port(QStringLiteral("COM4"));
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        Reader reader(port);
        charger.write("#04C07");
        QTRY_COMPARE(reader.bytes, QByteArray("#04C07"));
    }

    void bytesArriveWholeAndInOrder_data()
    {
        QTest::addColumn<QList<int>>("chunkSizes");
        QTest::addColumn<int>("total");
        QTest::newRow("single bytes") << QList<int>{1} << 300;
        QTest::newRow("odd sizes") << QList<int>{1, 7, 13, 61, 509, 3, 160, 511, 2} << 3000;
        QTest::newRow("beyond one read") << QList<int>{513, 1024, 4097} << 12000;
    }

    void bytesArriveWholeAndInOrder()
    {
        QFETCH(QList<int>, chunkSizes);
        QFETCH(int, total);
        PtyCharger charger;
        TNX::QSerialPort port(charger.slavePath());
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        Reader reader(port);

        const QByteArray payload = pattern(total);
        // Sizes are used in turn and the last one is clipped. For "beyond one read", 513, 1024,
        // 4097, 513, 1024, 4097 and 513 reach 11781, then 1024 is cut to 219 to end at 12000.
        for (int at = 0, i = 0; at < total; ++i) {
            const int size = qMin(chunkSizes[i % chunkSizes.size()], total - at);
            charger.write(payload.mid(at, size));
            at += size;
            // Waiting for each write and processing events lets the port read between writes, so
            // the data reaches the Reader over many signals.
            QVERIFY(charger.waitForWritten());
            QCoreApplication::processEvents();
        }

        QTRY_COMPARE(reader.bytes.size(), payload.size());
        QCOMPARE(reader.bytes, payload);
        // Even with 4097 bytes queued, read(512) must never return more than 512.
        QVERIFY(reader.largestRead <= 512);
    }

    void readyReadComesAgainWhileBytesRemain()
    {
        PtyCharger charger;
        TNX::QSerialPort port(charger.slavePath());
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QSignalSpy arrived(&port, &TNX::QSerialPort::readyRead);

        charger.write(pattern(2000));
        QVERIFY(charger.waitForWritten());
        QTRY_VERIFY(arrived.size() >= 1);
        QTest::qWait(200); // all of it received; no further input from here on

        // This read happens outside any signal and leaves 1488 bytes queued with no new input, so
        // any further signal has to come from the port itself.
        QCOMPARE(port.read(512).size(), 512);
        Reader reader(port);
        QTRY_COMPARE(reader.bytes.size(), 1488);
        // 1488 = 512 + 512 + 464: three reads of at most 512, one per signal.
        QCOMPARE(reader.signalCount, 3);
        QCOMPARE(reader.bytes, pattern(2000).mid(512));

        // Nothing queued, so no further signal.
        QTest::qWait(100);
        QCOMPARE(reader.signalCount, 3);
    }

    // An end-of-process box runs a nested event loop inside the handler; the port must keep
    // signalling there, for bytes left queued and for new bytes alike.
    void readyReadReachesANestedEventLoop_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("duringLoop");
        QTest::newRow("bytes left by the outer read") << pattern(1500) << QByteArray();
        QTest::newRow("new bytes") << QByteArray("first line\n") << QByteArray("second line\n");
        QTest::newRow("both") << pattern(700) << QByteArray("second line\n");
    }

    void readyReadReachesANestedEventLoop()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, duringLoop);
        PtyCharger charger;
        TNX::QSerialPort port(charger.slavePath());
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));

        const QByteArray expected = first + duringLoop;
        QByteArray bytes;
        int depth = 0;
        bool nestedRead = false;
        QEventLoop box;
        connect(&port, &TNX::QSerialPort::readyRead, this, [&] {
            bytes += port.read(512);
            // Nested calls only read and return, so the box is entered at most once. With
            // pattern(1500), the outer call reads 512, then nested calls read 512 and 476 and
            // reach 1500, which quits the box.
            if (depth > 0) {
                nestedRead = true;
                if (bytes.size() >= expected.size())
                    box.quit();
                return;
            }
            ++depth;
            if (!duringLoop.isEmpty())
                QTimer::singleShot(20, &charger, [&] { charger.write(duringLoop); });
            // A fallback quit, so a row whose nested signal never comes fails instead of hanging.
            QTimer::singleShot(5000, &box, &QEventLoop::quit);
            box.exec();
            --depth;
        });

        charger.write(first);
        QTRY_VERIFY(nestedRead);
        QTRY_COMPARE(bytes.size(), expected.size());
        QCOMPARE(bytes, expected);
        QCOMPARE(depth, 0);
    }

    void writesReachTheChargerExactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("stop command") << QByteArray("#STOP\r\n");
        QTest::newRow("every byte value") << pattern(256);
    }

    void writesReachTheChargerExactly()
    {
        QFETCH(QByteArray, bytes);
        PtyCharger charger;
        TNX::QSerialPort port(charger.slavePath());
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));

        // The whole buffer must be accepted in one call.
        QCOMPARE(port.write(bytes), qint64(bytes.size()));
        QVERIFY(port.waitForBytesWritten(500));
        QVERIFY(charger.waitForReceived(bytes.size()));
        // A short wait lets any stray extra bytes arrive too, so the comparison below would catch
        // them.
        QTest::qWait(50);
        QCOMPARE(charger.readAvailable(), bytes);
    }

    void droppedLinkLeavesTheProcessIdle()
    {
        // Held by pointer so the charger can be replaced later while the same port lives on.
        auto charger = std::make_unique<PtyCharger>();
        TNX::QSerialPort port(charger->slavePath());
        setUpAsTheLink(port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QSignalSpy arrived(&port, &TNX::QSerialPort::readyRead);
        charger->write("tail");
        // "tail" is left unread across the drop.
        QTRY_VERIFY(arrived.size() >= 1); // received, not yet read

        const double before = TestSupport::processCpuSeconds();
        // Closing the far end hangs up the device under the still-open port.
        charger->closeMaster();
        TestSupport::idleFor(2000);
        const double used = TestSupport::processCpuSeconds() - before;
        // Less than 0.1 s of CPU over two idle seconds shows the port is not spinning on the
        // hung-up device.
        QVERIFY2(used < 0.1, qPrintable(QString("%1 s of CPU in two idle seconds").arg(used)));

        // Still open until closed; what came before the drop is still there.
        QVERIFY(port.isOpen());
        // A few signals are allowed after the drop, but not a steady stream.
        QVERIFY(arrived.size() < 5);
        QCOMPARE(port.read(512), QByteArray("tail"));
        QVERIFY(port.read(512).isEmpty());
        // The result of this write is not checked; what matters is that no further signals follow
        // it.
        port.write("#STOP\r\n");
        port.waitForBytesWritten(500);
        const int signalsSoFar = arrived.size();
        QTest::qWait(100);
        QCOMPARE(arrived.size(), signalsSoFar);

        port.close();
        QVERIFY(!port.isOpen());

        // Nothing reconnects by itself; a new open on a fresh device works.
        charger = std::make_unique<PtyCharger>();
        port.setPortName(charger->slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        Reader reader(port);
        charger->write("fresh");
        QTRY_COMPARE(reader.bytes, QByteArray("fresh"));
        port.write("#STOP\r\n");
        // 7 is the length of "#STOP\r\n".
        QVERIFY(charger->waitForReceived(7));
        QCOMPARE(charger->readAvailable(), QByteArray("#STOP\r\n"));
    }

    void noReadyReadAfterClose_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }

    void noReadyReadAfterClose()
    {
        QFETCH(bool, destroy);
        PtyCharger charger;
        auto port = std::make_unique<TNX::QSerialPort>(charger.slavePath());
        setUpAsTheLink(*port);
        QVERIFY(port->open(QIODevice::ReadWrite));
        int signalCount = 0;
        // The counter is the connection's context. In the destroyed row, the connection also ends
        // with the port.
        QObject counter;
        connect(port.get(), &TNX::QSerialPort::readyRead, &counter, [&] { ++signalCount; });

        charger.write(pattern(2000));
        QTRY_VERIFY(signalCount >= 1);
        QTest::qWait(100);
        QCOMPARE(port->read(512).size(), 512); // leaves bytes queued: a new signal is due
        const int signalsBefore = signalCount;
        if (destroy) {
            // Destroys the port while 1488 bytes are still queued for it.
            port.reset();
        } else {
            port->close();
            QVERIFY(!port->isOpen());
            QVERIFY(port->read(512).isEmpty());
            QCOMPARE(port->write("#STOP\r\n"), qint64(-1));
        }

        QTest::qWait(50);
        // New input after close or destruction would bring a signal if the port still watched the
        // device.
        charger.write("more");
        QTest::qWait(100);
        QCOMPARE(signalCount, signalsBefore);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
