#include <QtTest>

#include <QSettings>

#include <memory>

#include "lineassembler.h"
#include "windowaccess.h"
#include "ptycharger.h"
#include "reportline.h"
#include "testsupport.h"

namespace {

// A report of one running 4-cell process; flag6 carries any byte the parser keeps as it is.
QByteArray report(int seconds, int voltage, char flag6 = '_')
{
    const QString header = QStringLiteral("#04C07") + QChar(QLatin1Char(flag6)) + QStringLiteral("___B2");
    return ReportLine()
        .header(header)
        .field(1, QString::number(seconds))
        .field(2, QString::number(voltage))
        .text()
        .toLatin1();
}

// Counts, while it lives, the events the GUI thread delivers and how often its event loop
// wakes. A wake-up is what an idle program pays for on a laptop's battery, however little it
// then does; a busy machine delays wake-ups but does not drop them.
class EventCounter : public QObject
{
public:
    EventCounter()
    {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { ++m_wakeUps; });
    }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }
    int wakeUps() const { return m_wakeUps; }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++m_count;
        return false;
    }

private:
    int m_count = 0;
    int m_wakeUps = 0;
};

} // namespace

// The window's link end to end over a pseudo-terminal standing in for the charger.
class TestLinkPty : public QObject
{
    Q_OBJECT

    std::unique_ptr<PtyCharger> charger;
    std::unique_ptr<MainDialog> window;

    MainDialogInspector in() { return MainDialogInspector(*window); }

    void connectTo(PtyCharger &c)
    {
        QSettings().setValue("bt_port", c.slavePath());
        in().invoke("onConnect");
    }

private slots:
    void initTestCase() { TestSupport::initApplication(); }

    void init()
    {
        QSettings().clear();
        charger = std::make_unique<PtyCharger>();
        QVERIFY(charger->isValid());
        window = std::make_unique<MainDialog>();
        connectTo(*charger);
        QVERIFY(in().port().isOpen());
    }

    void cleanup()
    {
        window.reset();
        charger.reset();
    }

    void connectShowsThePath()
    {
        QCOMPARE(in().status(), "Connected to " + charger->slavePath());
        QVERIFY(in().lostTimer()->isActive());
        QCOMPARE(in().lostTimer()->interval(), 1000);
        QCOMPARE(in().lostTimer()->timerType(), Qt::PreciseTimer);
    }

    void connectTwiceDoesNothing()
    {
        in().lostTicks() = 5;
        in().statusLabel()->setText("kept");
        QSettings().setValue("bt_port", "COM3");
        in().invoke("onConnect");
        QCOMPARE(in().status(), QString("kept"));
        QCOMPARE(in().lostTicks(), 5);
        QCOMPARE(in().portName(), charger->slavePath());
        QVERIFY(in().port().isOpen());
    }

    void chunksReachTheParserWholeAndInOrder()
    {
        // Three reports with line-end variants, control bytes inside and Latin-1 bytes
        // the parser keeps, then the start of a fourth line.
        QByteArray stream;
        QList<int> samples;
        const char latin[] = {'\xa0', '\xe9', '\xff'};
        for (int i = 0; i < 3; ++i) {
            QByteArray line = report(100 + 5 * i, 11578 + 4 * i, latin[i]);
            line.insert(20, "\x01\x1f");
            line.insert(40, "\x7f\x85\x9f\t");
            stream += line + (i == 1 ? "\n" : "\r\n");
            samples << 2894 + i;
        }
        const QByteArray partial("#04C07\xe9\xa0\xff\x85_B2,0");
        stream += partial;

        const int sizes[] = {1, 7, 13, 61, 2, 160, 37, 3};
        qsizetype pos = 0;
        int step = 0;
        while (pos < stream.size()) {
            const QByteArray chunk = stream.mid(pos, sizes[step++ % std::size(sizes)]);
            pos += chunk.size();
            charger->write(chunk);
            QVERIFY(charger->waitForWritten());

            // What the window must hold once it has taken this chunk.
            const QByteArray seen = stream.left(pos);
            const qsizetype lastFeed = seen.lastIndexOf('\n');
            QByteArray open;
            for (char c : seen.mid(lastFeed + 1))
                if (LineAssembler::isPrintable(static_cast<unsigned char>(c)))
                    open += c;
            const qsizetype lines = seen.count('\n');
            QTRY_COMPARE(in().probki().size(), lines);
            QTRY_COMPARE(in().rxBuffer(), open);
        }
        QCOMPARE(in().probki(), samples);
        QCOMPARE(in().data().flag6, '\xff');
        QCOMPARE(in().rxBuffer(), QByteArray("#04C07\xe9\xa0\xff_B2,0"));
    }

    void burstArrivesCompleteWithoutStarvingTheLoop()
    {
        constexpr int count = 2000;
        QByteArray burst;
        QList<int> samples;
        for (int i = 0; i < count; ++i) {
            burst += report(i, 12000 + 4 * i) + "\r\n";
            samples << 3000 + i;
        }

        // Another source of events must get its turn while the burst is worked off.
        int ticksDuringBurst = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, this, [&] {
            const qsizetype n = in().probki().size();
            if (n > 0 && n < count)
                ++ticksDuringBurst;
        });
        other.start(0);

        charger->write(burst);
        QTRY_COMPARE_WITH_TIMEOUT(in().probki().size(), qsizetype(count), 60000);
        other.stop();
        QCOMPARE(in().probki(), samples);
        QVERIFY2(ticksDuringBurst > 10, qPrintable(QString::number(ticksDuringBurst)));
    }

    void overlongLineIsDroppedAndTheNextOneHandled()
    {
        QTest::ignoreMessage(QtDebugMsg, "Received line longer than 4096 bytes dropped");
        // The report right after the noise is part of the over-long line.
        charger->write(QByteArray(10000, '7'));
        charger->writeLine(report(100, 11578));
        charger->writeLine(report(105, 11582));
        charger->writeLine(report(110, 11586));
        QTRY_COMPARE(in().probki().size(), 2);
        QCOMPARE(in().probki(), QList<int>({2895, 2896}));
    }

    void stopWritesTheCommand()
    {
        in().invoke("onStop");
        QVERIFY(charger->waitForReceived(7));
        QTest::qWait(100);
        QCOMPARE(charger->readAvailable(), QByteArray("#STOP\r\n"));
    }

    void droppedLinkStaysIdleThenReconnects()
    {
        charger->writeLine(report(100, 11578));
        QTRY_COMPARE(in().probki().size(), 1);

        {
            DebugLines debug;
            charger->closeMaster();
            QTRY_VERIFY(!debug.lines().filter("stopped reading").isEmpty()); // the kit has seen the end
        }
        // Idle for 2 s, the window's loop wakes 3 to 9 times (its watchdog's ticks, a first paint
        // that comes late on a busy machine); a timer left running at 10 ms wakes it about 200
        // times, busy machine or not. A spin delivers events by the hundred thousand even on the
        // sliver of a core a busy machine leaves it; one that delivers none, such as a poll that
        // returns at once, still takes its share of a core. Each bound is far from both sides.
        EventCounter events;
        const double before = TestSupport::processCpuSeconds();
        TestSupport::idleFor(2000);
        const double used = TestSupport::processCpuSeconds() - before;
        QVERIFY2(events.wakeUps() < 40, qPrintable(QString("%1 wake-ups").arg(events.wakeUps())));
        QVERIFY2(events.count() < 1000, qPrintable(QString("%1 events").arg(events.count())));
        QVERIFY2(used < 0.2, qPrintable(QString("CPU %1 s").arg(used)));

        // The port still counts as open; the watchdog reports the silence.
        QVERIFY(in().port().isOpen());
        for (int i = 0; i < 15; ++i)
            in().invoke("lostTimerTick");
        QCOMPARE(in().status(), QString("Lost connection to the BT."));

        const QString oldPath = charger->slavePath();
        in().invoke("onDisconnect");
        QCOMPARE(in().status(), "Disconnect from " + oldPath);
        QVERIFY(!in().port().isOpen());
        QVERIFY(!in().lostTimer()->isActive());

        auto fresh = std::make_unique<PtyCharger>();
        QVERIFY(fresh->isValid());
        connectTo(*fresh);
        QCOMPARE(in().status(), "Connected to " + fresh->slavePath());
        fresh->writeLine(report(105, 11582));
        QTRY_COMPARE(in().probki().size(), 2);
        QCOMPARE(in().probki().last(), 2895);
        in().invoke("onStop");
        QVERIFY(fresh->waitForReceived(7));
        QCOMPARE(fresh->readAvailable(), QByteArray("#STOP\r\n"));
        window.reset();
    }

    void disconnectThenStopSendsNothing()
    {
        in().invoke("onDisconnect");
        QCOMPARE(in().status(), "Disconnect from " + charger->slavePath());
        in().invoke("onStop");
        QTest::qWait(100);
        QVERIFY(charger->readAvailable().isEmpty());
        in().invoke("onDisconnect");
        QCOMPARE(in().status(), "Port " + charger->slavePath() + " is closed.");
    }
};

QTEST_MAIN(TestLinkPty)
#include "tst_linkpty.moc"
