/*
 * Drives the main window's link slots through MainDialogInspector with no port that opens,
 * checking the status text they write and the lost-tick counter. Settings are cleared before each
 * test, so a "bt_port" stored in one row or test never reaches the next. The CoreDll observer is
 * removed after each test, so the watchdog's recorder cannot log calls in a later test. The
 * watchdog tests invoke lostTimerTick by hand instead of waiting on the timer, so every count they
 * check is exact.
 */
#include <QtTest>

#include <QSettings>

#include "coredll.h"
#include "windowaccess.h"
#include "testsupport.h"

// The link's texts and its watchdog, with ports that do not open.
class TestLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }
    void init() { QSettings().clear(); }
    void cleanup() { CoreDll::setObserver({}); }

    void disconnectBeforeConnect()
    {
        MainDialog window;
        MainDialogInspector in(window);
        // The counter is set nonzero so that disconnecting with no port ever opened visibly resets
        // it; the port name in the text is empty, hence the double space.
        in.lostTicks() = 7;
        in.invoke("onDisconnect");
        QCOMPARE(in.status(), QString("Port  is closed."));
        QCOMPARE(in.lostTicks(), 0);
    }

    void portThatFails_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("name");
        QTest::newRow("never stored opens COM2") << QVariant() << "COM2";
        QTest::newRow("not a port name") << QVariant("nonsense") << "nonsense";
        QTest::newRow("missing device path") << QVariant("/nonexistent/tty") << "/nonexistent/tty";
        // An empty stored string is used as it stands, not replaced by COM2, so the failure text
        // ends right after "port ".
        QTest::newRow("empty") << QVariant("") << "";
    }

    void portThatFails()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, name);
        // An invalid QVariant marks the row that leaves the key unset, so the window falls back to
        // COM2.
        if (stored.isValid())
            QSettings().setValue("bt_port", stored);

        MainDialog window;
        MainDialogInspector in(window);
        in.invoke("onConnect");
        QCOMPARE(in.status(), "Cannot open port " + name);
        QCOMPARE(in.portName(), name);
        QVERIFY(!in.port().isOpen());
        // A failed open must leave the watchdog stopped, so no tick can later overwrite the
        // failure text.
        QVERIFY(!in.lostTimer()->isActive());

        // Nothing goes out and nothing is shown.
        in.statusLabel()->setText("unchanged");
        // The label is set by hand first, so any text written by Stop on the unopened port would
        // show.
        in.invoke("onStop");
        QCOMPARE(in.status(), QString("unchanged"));

        in.invoke("onDisconnect");
        QCOMPARE(in.status(), "Port " + name + " is closed.");

        // Each attempt reads the setting anew.
        QSettings().setValue("bt_port", "COM9");
        in.invoke("onConnect");
        QCOMPARE(in.status(), QString("Cannot open port COM9"));
    }

    void watchdog()
    {
        QSettings().setValue("bt_port", "COM7");
        MainDialog window;
        MainDialogInspector in(window);
        in.invoke("onConnect");
        const QString connected = in.status();

        // Export 837 comes first in every tick, before the count moves.
        QList<int> countAtCall;
        // The observer samples the counter at each export 837 call: 0 on the first tick and 13 on
        // the fourteenth prove the call comes before the increment.
        CoreDll::setObserver([&](int ordinal, const QList<int> &) {
            if (ordinal == 837)
                countAtCall << in.lostTicks();
        });

        // Fourteen ticks move the count from 0 to 14, one short of the threshold, so the connected
        // text stays.
        for (int i = 0; i < 14; ++i)
            in.invoke("lostTimerTick");
        QCOMPARE(in.status(), connected);
        QCOMPARE(countAtCall.size(), 14);
        QCOMPARE(countAtCall.first(), 0);
        QCOMPARE(countAtCall.last(), 13);

        // Bytes after 14 silent ticks change no text but start the count again.
        in.invoke("onDataReceived");
        QCOMPARE(in.status(), connected);
        QCOMPARE(in.lostTicks(), 0);
        for (int i = 0; i < 14; ++i)
            in.invoke("lostTimerTick");
        QCOMPARE(in.status(), connected);

        // The fifteenth silent tick, count 14 to 15, is the one that writes the lost text.
        in.invoke("lostTimerTick");
        QCOMPARE(in.status(), QString("Lost connection to the BT."));

        // Only the 15th tick writes it.
        in.statusLabel()->setText("other");
        for (int i = 0; i < 5; ++i)
            in.invoke("lostTimerTick");
        QCOMPARE(in.status(), QString("other"));
        // The count keeps rising, 15 plus 5 gives 20, with no further write to the label.
        QCOMPARE(in.lostTicks(), 20);

        // A read that delivers nothing still counts as arrival.
        in.invoke("onDataReceived");
        // The first arrival after the lost state writes the reconnect text; later arrivals leave a
        // hand-set label as it is.
        QCOMPARE(in.status(), QString("Reconnected to COM7"));
        QCOMPARE(in.lostTicks(), 0);
        in.invoke("onDataReceived");
        QCOMPARE(in.status(), QString("Reconnected to COM7"));
        in.statusLabel()->setText("other");
        in.invoke("onDataReceived");
        QCOMPARE(in.status(), QString("other"));
    }

    void watchdogCountDoesNotOverflow()
    {
        MainDialog window;
        MainDialogInspector in(window);
        // At INT_MAX a tick leaves the count where it is instead of wrapping to a negative value.
        in.lostTicks() = std::numeric_limits<int>::max();
        in.invoke("lostTimerTick");
        QCOMPARE(in.lostTicks(), std::numeric_limits<int>::max());
        in.invoke("onDataReceived");
        // A count that high counts as lost, so data writes the reconnect text; the name is empty
        // because no connect was made.
        QCOMPARE(in.status(), QString("Reconnected to "));
    }
};

QTEST_MAIN(TestLink)
#include "tst_link.moc"
