#include <QtTest>

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "coredll.h"
#include "keepawake.h"
#include "ptycharger.h"
#include "reportline.h"
#include "standinbus.h"
#include "testsupport.h"
#include "windowaccess.h"

namespace {

constexpr uint suspendAndIdle = 4 | 8;
const QString cannotKeepAwake = QStringLiteral("Cannot keep the computer awake while monitoring");
// Far below the 25 s a call waits for an answer that never comes.
constexpr qint64 atOnceMs = 5000;

using State = KeepAwake::State;

} // namespace

// While the window watches a link or a replay it asks the desktop to stay awake, on buses of the
// test's own with stand-ins for the portal and systemd-logind, and never waits for them.
class TestKeepAwake : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QByteArray m_sessionBefore;
    QByteArray m_systemBefore;
    QByteArray m_runtimeBefore;

    // A system bus address where nothing listens, so no test reaches the machine's own.
    QString noSystemBus() const { return QStringLiteral("unix:path=") + m_runtime.filePath(QStringLiteral("no-system-bus")); }

    // Points the window at the given buses; an empty session address means no session bus.
    void useBuses(const QString &session, const QString &system)
    {
        if (session.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", session.toLocal8Bit());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", (system.isEmpty() ? noSystemBus() : system).toLocal8Bit());
    }

    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Each fails the test, saying why, when it cannot do its part.
    static bool start(PrivateBus &bus)
    {
        QString why;
        if (bus.start(&why))
            return true;
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
        return false;
    }

    template<typename StandIn>
    static bool serve(StandIn &standIn, const PrivateBus &bus)
    {
        QString why;
        if (standIn.serve(bus.address(), &why))
            return true;
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
        return false;
    }

    // The charger the window connects to.
    static bool plugIn(const PtyCharger &charger)
    {
        if (!charger.isValid()) {
            QTest::qFail("no pseudo-terminal for the charger", __FILE__, __LINE__);
            return false;
        }
        QSettings().setValue("bt_port", charger.slavePath());
        return true;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        QVERIFY(m_runtime.isValid());
        m_sessionBefore = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_systemBefore = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        // Without a session bus address the user's bus in the runtime folder would be next.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    void cleanupTestCase()
    {
        restore("DBUS_SESSION_BUS_ADDRESS", m_sessionBefore);
        restore("DBUS_SYSTEM_BUS_ADDRESS", m_systemBefore);
        restore("XDG_RUNTIME_DIR", m_runtimeBefore);
    }

    void init()
    {
        QSettings().clear();
        useBuses({}, {});
    }

    void cleanup() { CoreDll::setObserver({}); }

    void linkHoldsWhileOpen_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Disconnect") << "Disconnect";
        QTest::newRow("lost port") << "lost port";
        QTest::newRow("window's end") << "window's end";
    }

    void linkHoldsWhileOpen()
    {
        QFETCH(QString, end);
        PrivateBus session;
        StandInPortal portal;
        PtyCharger charger;
        if (!start(session) || !serve(portal, session) || !plugIn(charger))
            return;
        useBuses(session.address(), {});

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        QCOMPARE(in.keepAwake().state(), State::Released);

        in.invoke("onConnect");
        QVERIFY(in.port().isOpen());
        QTRY_COMPARE(portal.requests().size(), 1);
        const PortalRequest asked = portal.requests().first();
        QCOMPARE(asked.flags, suspendAndIdle);
        QCOMPARE(asked.options.value("reason").toString(), QString("Monitoring a charge"));
        QTRY_COMPARE(in.keepAwake().state(), State::Held);

        // Reports and watchdog ticks leave the one request as it is.
        charger.writeLine(ReportLine::workedExample().toLatin1());
        QVERIFY(charger.waitForWritten());
        QTRY_COMPARE(charger.bytesUnread(), qint64(0));
        QTRY_VERIFY(in.lostTicks() > 0);
        QCOMPARE(portal.requests().size(), 1);
        QVERIFY(!portal.requests().first().ended());

        if (end == "Disconnect") {
            in.invoke("onDisconnect");
        } else if (end == "lost port") {
            charger.closeMaster();
        } else {
            window.reset();
        }
        QTRY_VERIFY(portal.requests().first().closed);
        QCOMPARE(portal.requests().size(), 1);
        if (window)
            QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // Each Connect asks anew; a Disconnect that comes before the portal's answer closes the
    // request once it has been granted.
    void eachConnectAsksAnew()
    {
        PrivateBus session;
        StandInPortal portal;
        PtyCharger charger;
        if (!start(session) || !serve(portal, session) || !plugIn(charger))
            return;
        useBuses(session.address(), {});

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        in.invoke("onConnect");
        in.invoke("onDisconnect");
        QCOMPARE(in.keepAwake().state(), State::Released);
        QTRY_COMPARE(portal.requests().size(), 1);
        QTRY_VERIFY(portal.requests().at(0).closed);

        in.invoke("onConnect");
        QTRY_COMPARE(portal.requests().size(), 2);
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        in.invoke("onConnect"); // already open: nothing new
        window.reset();
        QTRY_VERIFY(portal.requests().at(1).closed);
        QCOMPARE(portal.requests().size(), 2);
    }

    void failedConnectAsksNothing()
    {
        QSettings().setValue("bt_port", "/nonexistent/tty");
        MainDialog window;
        MainDialogInspector in(window);
        in.invoke("onConnect");
        QVERIFY(!in.port().isOpen());
        QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // The replay asks as it starts, before its first tick, and keeps the request through the
    // pause before it starts again, until the window goes.
    void replayHoldsFromItsStart()
    {
        PrivateBus session;
        StandInPortal portal;
        if (!start(session) || !serve(portal, session))
            return;
        useBuses(session.address(), {});
        QSettings().setValue("demo_mode", true);
        int ticks = 0;
        CoreDll::setObserver([&](int ordinal, const QList<int> &) { ticks += ordinal == 837; });
        int ticksWhenAsked = -1;
        portal.onRequest = [&](const PortalRequest &) { ticksWhenAsked = ticks; };

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        QTRY_COMPARE(portal.requests().size(), 1);
        QCOMPARE(ticksWhenAsked, 0);
        QCOMPARE(portal.requests().first().flags, suspendAndIdle);
        QTRY_COMPARE(in.keepAwake().state(), State::Held);

        in.demoIndex() = int(in.demoLines().size());
        QTRY_COMPARE(in.status(), QString("Not connected."));
        QVERIFY(!in.demoTimer()->isActive());
        QCOMPARE(in.keepAwake().state(), State::Held);
        QCOMPARE(portal.requests().size(), 1);
        QVERIFY(!portal.requests().first().ended());

        window.reset();
        QTRY_VERIFY(portal.requests().first().closed);
    }

    void logindWhereNoPortal_data()
    {
        QTest::addColumn<QString>("session");
        QTest::newRow("no session bus") << "none";
        QTest::newRow("a session bus without a portal") << "empty";
        QTest::newRow("a portal that refuses") << "refuses";
    }

    void logindWhereNoPortal()
    {
        QFETCH(QString, session);
        PrivateBus sessionBus;
        StandInPortal portal(StandInPortal::Refuses);
        if (session != "none" && !start(sessionBus))
            return;
        if (session == "refuses" && !serve(portal, sessionBus))
            return;
        PrivateBus systemBus(PrivateBus::System);
        StandInLogind logind;
        PtyCharger charger;
        if (!start(systemBus) || !serve(logind, systemBus) || !plugIn(charger))
            return;
        useBuses(sessionBus.address(), systemBus.address());

        MainDialog window;
        MainDialogInspector in(window);
        in.invoke("onConnect");
        QTRY_COMPARE(logind.locks().size(), 1);
        const LogindLock &lock = logind.locks().first();
        QCOMPARE(lock.what, QString("idle"));
        QCOMPARE(lock.mode, QString("block"));
        QCOMPARE(lock.why, QString("Monitoring a charge"));
        QVERIFY(!lock.who.isEmpty());
        QCOMPARE(portal.requests().size(), session == "refuses" ? 1 : 0);
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        QVERIFY(!logind.locks().first().released());

        in.invoke("onDisconnect");
        QVERIFY(logind.locks().first().released());
        QCOMPARE(logind.locks().size(), 1);
    }

    void nothingAnswers_data()
    {
        QTest::addColumn<QString>("buses");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no bus at all") << "none" << "no session bus";
        QTest::newRow("buses without the services") << "empty" << "org.freedesktop.login1";
        QTest::newRow("a portal that never answers") << "silent" << "";
    }

    // Connect, Disconnect and the window's end answer at once, and the debug output says once
    // why the computer may sleep.
    void nothingAnswers()
    {
        QFETCH(QString, buses);
        QFETCH(QString, reason);
        PrivateBus sessionBus;
        PrivateBus systemBus(PrivateBus::System);
        StandInPortal portal(StandInPortal::NeverAnswers);
        PtyCharger charger;
        if (buses != "none" && (!start(sessionBus) || !start(systemBus)))
            return;
        if ((buses == "silent" && !serve(portal, sessionBus)) || !plugIn(charger))
            return;
        useBuses(sessionBus.address(), systemBus.address());

        DebugLines debug;
        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        QElapsedTimer took;
        for (int round = 0; round < 3; ++round) {
            took.start();
            in.invoke("onConnect");
            QVERIFY2(took.elapsed() < atOnceMs, qPrintable(QString("Connect took %1 ms").arg(took.elapsed())));
            QVERIFY(in.port().isOpen());
            if (buses == "silent") {
                QTRY_COMPARE(portal.requests().size(), 1);
                QCOMPARE(in.keepAwake().state(), State::Asking);
            } else {
                QTRY_COMPARE(in.keepAwake().state(), State::Unavailable);
            }
            took.start();
            in.invoke("onDisconnect");
            QVERIFY2(took.elapsed() < atOnceMs, qPrintable(QString("Disconnect took %1 ms").arg(took.elapsed())));
        }
        in.invoke("onConnect");
        took.start();
        window.reset();
        QVERIFY2(took.elapsed() < atOnceMs, qPrintable(QString("The window's end took %1 ms").arg(took.elapsed())));

        const QStringList said = debug.lines().filter(cannotKeepAwake);
        if (reason.isEmpty()) {
            QCOMPARE(said.size(), 0);
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains(reason), qPrintable(said.first()));
        }
    }
};

QTEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
