#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "coredll.h"
#include "maindialog.h"
#include "reportline.h"
#include "testsupport.h"

// Reaches the window's replay members.
class MainDialogInspector
{
public:
    explicit MainDialogInspector(MainDialog &window) : w(window) {}

    void startDemo() { w.startDemo(); }
    void tick() { QVERIFY(QMetaObject::invokeMethod(&w, "demoTimer5sTick")); }
    void restart() { QVERIFY(QMetaObject::invokeMethod(&w, "demoTimer20sTick")); }
    QTimer *demoTimer() const { return w.demoTimer; }
    const QStringList &demoLines() const { return w.demoLines; }
    int demoIndex() const { return w.demoIndex; }
    bool &newProcess() { return w.newProcess; }
    QList<int> &probki() { return w.probki; }
    const Zentor3Data &data() const { return w.data; }
    QString status() const { return w.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(); }
    QStringList tabs() const
    {
        auto *tabWidget = w.findChild<QTabWidget *>(QStringLiteral("mainTabWidget"));
        QStringList titles;
        for (int i = 0; i < tabWidget->count(); ++i)
            titles << tabWidget->tabText(i);
        return titles;
    }
    int currentTab() const { return w.findChild<QTabWidget *>(QStringLiteral("mainTabWidget"))->currentIndex(); }

private:
    MainDialog &w;
};

namespace {

QString reportAt(int seconds, const QString &header = QStringLiteral("#04C07____B2"))
{
    return ReportLine().header(header).field(1, QStringLiteral("%1").arg(seconds, 5, 10, QLatin1Char('0')));
}

// Closes every end-of-process box as soon as it shows, noting its title and when it came.
class BoxCloser : public QObject
{
public:
    explicit BoxCloser(MainDialogInspector &in) : m_in(in)
    {
        connect(&m_poll, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            titles << box->windowTitle();
            atLine << m_in.demoIndex();
            box->button(QMessageBox::Close)->click();
        });
        m_poll.start(1);
    }
    QStringList titles;
    QList<int> atLine;

private:
    MainDialogInspector &m_in;
    QTimer m_poll;
};

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        QVERIFY(m_dir.isValid());
    }

    void cleanup()
    {
        CoreDll::setObserver({});
        QSettings().remove(QStringLiteral("test_data"));
        QSettings().remove(QStringLiteral("demo_mode"));
    }

    // A file named in the settings is replayed line by line, each tick calling export 837
    // before it hands on the next line; a line that does not parse still uses up its tick.
    void replaysFileLineByLine()
    {
        const QString path = m_dir.filePath(QStringLiteral("short.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("  " + reportAt(0) + " \r\n").toLatin1());
        file.write("\r\n");
        file.write((reportAt(5) + "\r\n").toLatin1());
        file.write(("\t" + reportAt(10) + "\r\n").toLatin1());
        file.close();
        QSettings().setValue(QStringLiteral("test_data"), path);

        MainDialog window;
        MainDialogInspector in(window);
        in.startDemo();
        in.demoTimer()->stop(); // the test drives the ticks
        QCOMPARE(in.demoLines(), QStringList({reportAt(0), QString(), reportAt(5), reportAt(10)}));
        QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
        QVERIFY(in.newProcess());
        QVERIFY(in.probki().isEmpty());

        QList<int> secondsAt837;
        CoreDll::setObserver([&](int ordinal, const QList<int> &) {
            if (ordinal == 837)
                secondsAt837 << in.data().seconds;
        });
        QList<int> seconds;
        QList<int> samples;
        for (int i = 0; i < 4; ++i) {
            in.tick();
            QCOMPARE(in.demoIndex(), i + 1);
            seconds << in.data().seconds;
            samples << in.probki().size();
            QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
        }
        QCOMPARE(seconds, QList<int>({0, 0, 5, 10}));
        QCOMPARE(samples, QList<int>({1, 1, 2, 3}));
        // Each call came before its line was handled.
        QCOMPARE(secondsAt837, QList<int>({0, 0, 0, 5}));
        QVERIFY(!in.newProcess());

        // Used up: the pause begins.
        in.tick();
        QCOMPARE(secondsAt837.size(), 5);
        QCOMPARE(in.status(), QStringLiteral("Not connected."));
        QVERIFY(!in.demoTimer()->isActive());
        QCOMPARE(in.data().seconds, 10);

        // The restart replays what was read, without reading the file again or
        // marking a new process; the falling time then starts one.
        QVERIFY(QFile::remove(path));
        in.restart();
        QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
        QVERIFY(in.demoTimer()->isActive());
        QCOMPARE(in.demoTimer()->interval(), 2000);
        QCOMPARE(in.demoIndex(), 0);
        QCOMPARE(in.demoLines().size(), 4);
        QVERIFY(!in.newProcess());
        QCOMPARE(in.probki().size(), 3);
        in.demoTimer()->stop();
        in.tick();
        QCOMPARE(in.data().seconds, 0);
        QCOMPARE(in.probki().size(), 1);
    }

    // A name that matches no recording exactly is taken as a file name.
    void unreadableChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("nothing-here.kvr"));
        QTest::newRow("recording name in lower case") << QStringLiteral("charge 4xLiFe");
        QTest::newRow("recording name with a blank") << QStringLiteral("Charge 4xLiFe ");
        QTest::newRow("empty") << QString();
    }
    void unreadableChoice()
    {
        QFETCH(QString, choice);
        QSettings().setValue(QStringLiteral("test_data"), choice);
        MainDialog window;
        MainDialogInspector in(window);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("nie można otworzyć pliku ") + choice));
        in.startDemo();
        in.demoTimer()->stop();
        QVERIFY(in.demoLines().isEmpty());
        QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
        int calls = 0;
        CoreDll::setObserver([&](int ordinal, const QList<int> &) { calls += ordinal == 837; });
        in.tick();
        QCOMPARE(calls, 1);
        QCOMPARE(in.status(), QStringLiteral("Not connected."));
        QVERIFY(!in.demoTimer()->isActive());
        QCOMPARE(in.data().batteryType, 12);
    }

    // Starting again, with the replay running or pausing, reads the choice afresh.
    void startAgainReadsNewChoice()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.txt"));
        const QString second = m_dir.filePath(QStringLiteral("second.txt"));
        for (const auto &[path, seconds] : {std::pair{first, 100}, std::pair{second, 200}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((reportAt(seconds) + "\r\n" + reportAt(seconds + 5) + "\r\n").toLatin1());
        }
        QSettings().setValue(QStringLiteral("test_data"), first);
        MainDialog window;
        MainDialogInspector in(window);
        in.startDemo();
        in.demoTimer()->stop();
        in.tick();
        in.tick();
        QCOMPARE(in.probki().size(), 2);
        QSettings().setValue(QStringLiteral("test_data"), second);
        in.startDemo();
        QVERIFY(in.demoTimer()->isActive());
        in.demoTimer()->stop();
        QCOMPARE(in.demoIndex(), 0);
        QVERIFY(in.newProcess());
        QVERIFY(in.probki().isEmpty());
        in.tick();
        QCOMPARE(in.data().seconds, 200);
        QCOMPARE(in.probki().size(), 1);
    }

    // The real timers: a line 2000 ms after the start, the end of the lines 2000 ms later,
    // and the first line again 10000 ms after that.
    void realIntervals()
    {
        const QString path = m_dir.filePath(QStringLiteral("one.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((reportAt(40) + "\r\n").toLatin1());
        file.close();
        QSettings().setValue(QStringLiteral("test_data"), path);
        MainDialog window;
        MainDialogInspector in(window);
        QList<qint64> ticks;
        QElapsedTimer clock;
        CoreDll::setObserver([&](int ordinal, const QList<int> &) {
            if (ordinal == 837)
                ticks << clock.elapsed();
        });
        // A tick can come late only by as long as the event loop was held, as a busy machine
        // holds it now and then; a second timer in the same loop measures that.
        qint64 lastBeat = 0;
        qint64 held = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            held = qMax(held, clock.elapsed() - lastBeat - 10);
            lastBeat = clock.elapsed();
        });
        clock.start();
        heartbeat.start(10);
        in.startDemo();
        QTRY_COMPARE_WITH_TIMEOUT(in.status(), QStringLiteral("Not connected."), 6000);
        QCOMPARE(in.data().seconds, 40);
        QTRY_COMPARE_WITH_TIMEOUT(in.status(), QStringLiteral("Zentor 3 demo mode"), 12000);
        QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 3, 4000);
        window.close();

        // Timed at the ticks themselves: a poll of the status line sees each change late, by
        // as much as a busy machine makes it.
        QVERIFY2(ticks.size() >= 3, "three ticks");
        const QString seen = QStringLiteral("ticks at %1, %2 and %3 ms; the event loop held up to %4 ms")
                                 .arg(ticks[0])
                                 .arg(ticks[1])
                                 .arg(ticks[2])
                                 .arg(held);
        QVERIFY2(ticks[0] >= 1990 && ticks[0] < 2600 + held, qPrintable(seen));
        QVERIFY2(ticks[1] - ticks[0] >= 1990 && ticks[1] - ticks[0] < 2600 + held, qPrintable(seen));
        // The tick that found no more lines, the pause, and a line's interval after it.
        QVERIFY2(ticks[2] - ticks[1] >= 11900 && ticks[2] - ticks[1] < 12800 + held, qPrintable(seen));
    }

    // Every recording through the whole road at full speed, twice over.
    void recordings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cellPages");
        QTest::addColumn<QString>("endBox");
        QTest::newRow("Balancing 4xLiFe") << "Balancing 4xLiFe" << 62 << true << "Aborted";
        QTest::newRow("Charge 4xLiFe") << "Charge 4xLiFe" << 770 << true << "End";
        QTest::newRow("Discharge 4xLiFe") << "Discharge 4xLiFe" << 62 << false << "Aborted";
        QTest::newRow("Charge 12xLiFe") << "Charge 12xLiFe" << 179 << true << QString();
        QTest::newRow("Charge 8xNiCd") << "Charge 8xNiCd" << 713 << false << "End";
        QTest::newRow("setting absent") << QString() << 62 << true << "Aborted";
    }
    void recordings()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, cellPages);
        QFETCH(QString, endBox);
        if (!name.isEmpty())
            QSettings().setValue(QStringLiteral("test_data"), name);

        MainDialog window;
        MainDialogInspector in(window);
        BoxCloser closer(in);
        in.startDemo();
        in.demoTimer()->stop();
        QCOMPARE(in.demoLines().size(), lines);

        const QStringList shownTabs = cellPages ? QStringList({"Data", "Graph", "Balancer", "Voltage"})
                                                : QStringList({"Data", "Graph"});
        for (int pass = 0; pass < 2; ++pass) {
            // The lost-data rule reports the falling time of a recording without an end.
            if (pass == 1 && endBox.isEmpty())
                QTest::ignoreMessage(QtDebugMsg, "zgubiona byla");
            for (int i = 0; i < lines; ++i) {
                in.tick();
                if (i == 0) {
                    QCOMPARE(in.tabs(), shownTabs);
                    QCOMPARE(in.currentTab(), 0);
                    QCOMPARE(in.probki().size(), 1); // a new process at every pass
                }
            }
            QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
            QCOMPARE(in.probki().size(), lines);
            QCOMPARE(in.tabs(), shownTabs);
            in.tick();
            QCOMPARE(in.status(), QStringLiteral("Not connected."));
            in.restart();
            in.demoTimer()->stop();
        }
        if (endBox.isEmpty()) {
            QVERIFY(closer.titles.isEmpty());
        } else {
            QCOMPARE(closer.titles, QStringList({endBox, endBox}));
            QCOMPARE(closer.atLine, QList<int>({lines, lines}));
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
