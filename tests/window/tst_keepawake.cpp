#include <QtTest>

#include <QDBusConnection>
#include <QDBusMessage>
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

constexpr uint suspend = 4;
constexpr uint idle = 8;
const QString reason = QStringLiteral("Monitoring a charge");
const QString cannotKeepAwake = QStringLiteral("Cannot keep the computer awake while monitoring");
// Far below the 25 s a call waits for an answer that never comes.
constexpr qint64 atOnceMs = 5000;
// The portal's silence counts as a refusal after 5 s.
constexpr int pastPortalVerdictMs = 15000;

using State = KeepAwake::State;

// Fails the test, saying why, when a bus or stand-in cannot do its part.
bool check(bool done, const QString &why)
{
    if (!done)
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    return done;
}

// A desktop's buses with stand-ins for the services its idle suspend reads, answering as
// Debian 12's do:
// - GNOME: the session manager, and a portal that grants whatever happens behind it;
// - Xfce: the power manager, and a portal that refuses (its gtk backend, without
//   gnome-session, takes the idle flag only);
// - KDE: a portal that grants;
// - logind only: an empty session bus, and systemd-logind;
// - nothing: empty buses.
struct Desktop
{
    explicit Desktop(const QString &kind) : kind(kind) {}

    bool start()
    {
        QString why;
        if (!check(session.start(&why) && system.start(&why), why))
            return false;
        bool served = true;
        if (kind == "GNOME")
            served = sessionManager.serve(session.address(), &why) && portal.serve(session.address(), &why);
        if (kind == "Xfce") {
            portal.setVerdict(StandInPortal::Refuses);
            served = powerManager.serve(session.address(), &why) && portal.serve(session.address(), &why);
        }
        if (kind == "KDE")
            served = portal.serve(session.address(), &why);
        if (kind != "nothing")
            served = served && logind.serve(system.address(), &why);
        return check(served, why);
    }

    // The service this desktop's idle suspend reads.
    const StandInService &service() const
    {
        if (kind == "GNOME")
            return sessionManager;
        if (kind == "Xfce")
            return powerManager;
        if (kind == "KDE")
            return portal;
        return logind;
    }

    // What that service says of the monitor's inhibition.
    bool held() const
    {
        if (kind == "GNOME")
            return sessionManager.isInhibited(suspend) && sessionManager.isInhibited(idle);
        if (kind == "Xfce")
            return powerManager.hasInhibit();
        if (kind == "KDE")
            return portal.holds();
        return logind.holdsAny();
    }

    // Every inhibition it granted has been let go through its release call, not merely as
    // the caller left the bus.
    bool releasedByCall() const
    {
        if (held())
            return false;
        if (kind == "logind only")
            return true; // the descriptor's close is the release
        const QList<Inhibition> &asked = service().inhibitions();
        return std::all_of(asked.cbegin(), asked.cend(), [](const Inhibition &i) { return !i.granted || i.released; });
    }

    QString kind;
    PrivateBus session;
    PrivateBus system {PrivateBus::System};
    StandInSessionManager sessionManager;
    StandInPowerManager powerManager;
    StandInPortal portal;
    StandInLogind logind;
};

// What each desktop's service was asked for, as that service takes it.
void checkAsked(const Desktop &desktop)
{
    const QList<Inhibition> &asked = desktop.service().inhibitions();
    QVERIFY(!asked.isEmpty());
    const Inhibition &first = asked.first();
    QCOMPARE(first.reason, reason);
    QVERIFY(!first.application.isEmpty() || desktop.kind == "KDE");
    if (desktop.kind == "GNOME") {
        QCOMPARE(first.application, QString("zentor3"));
        QCOMPARE(first.flags, suspend | idle);
        QCOMPARE(first.window, 0u); // offscreen: no X11 window
    } else if (desktop.kind == "KDE") {
        QCOMPARE(first.flags, suspend | idle);
    } else if (desktop.kind == "logind only") {
        QCOMPARE(first.options.value("what").toString(), QString("idle"));
        QCOMPARE(first.options.value("mode").toString(), QString("block"));
    }
}

} // namespace

// While the window watches a link or a replay it asks the desktop to stay awake, through what
// the desktop's own idle suspend reads, on buses of the test's own, and never waits for them.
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
    void useBuses(const Desktop &desktop) { useBuses(desktop.session.address(), desktop.system.address()); }

    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // The charger the window connects to.
    static bool plugIn(const PtyCharger &charger)
    {
        if (!check(charger.isValid(), "no pseudo-terminal for the charger"))
            return false;
        QSettings().setValue("bt_port", charger.slavePath());
        return true;
    }

    static QStringList desktops() { return {"GNOME", "Xfce", "KDE", "logind only"}; }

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

    void linkHeldWhileOpen_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("end");
        for (const QString &desktop : desktops()) {
            for (const char *end : {"Disconnect", "lost port", "window's end"})
                QTest::newRow(qPrintable(desktop + ", " + end)) << desktop << end;
        }
    }

    void linkHeldWhileOpen()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, end);
        Desktop buses(desktop);
        PtyCharger charger;
        if (!buses.start() || !plugIn(charger))
            return;
        useBuses(buses);

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        QCOMPARE(in.keepAwake().state(), State::Released);
        QVERIFY(!buses.held());

        in.invoke("onConnect");
        QVERIFY(in.port().isOpen());
        QTRY_VERIFY(buses.held());
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        checkAsked(buses);

        // Reports and watchdog ticks leave the one inhibition as it is.
        charger.writeLine(ReportLine::workedExample().toLatin1());
        QVERIFY(charger.waitForWritten());
        QTRY_COMPARE(charger.bytesUnread(), qint64(0));
        QTRY_VERIFY(in.lostTicks() > 0);
        QCOMPARE(buses.service().inhibitions().size(), 1);
        QVERIFY(buses.held());

        if (end == "Disconnect")
            in.invoke("onDisconnect");
        else if (end == "lost port")
            charger.closeMaster();
        else
            window.reset();
        QTRY_VERIFY(buses.releasedByCall());
        QCOMPARE(buses.service().inhibitions().size(), 1);
        if (window)
            QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // The replay asks as it starts, before its first tick, and holds through the pause before
    // it starts again, until the window goes.
    void replayHeldFromItsStart_data()
    {
        QTest::addColumn<QString>("desktop");
        for (const QString &desktop : desktops())
            QTest::newRow(qPrintable(desktop)) << desktop;
    }

    void replayHeldFromItsStart()
    {
        QFETCH(QString, desktop);
        Desktop buses(desktop);
        if (!buses.start())
            return;
        useBuses(buses);
        QSettings().setValue("demo_mode", true);
        int ticks = 0;
        CoreDll::setObserver([&](int ordinal, const QList<int> &) { ticks += ordinal == 837; });
        int ticksWhenAsked = -1;
        auto whenAsked = [&](const Inhibition &) { ticksWhenAsked = ticks; };
        buses.sessionManager.onRequest = buses.powerManager.onRequest = buses.portal.onRequest =
            buses.logind.onRequest = whenAsked;

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        QTRY_VERIFY(buses.held());
        QCOMPARE(ticksWhenAsked, 0);
        checkAsked(buses);
        QTRY_COMPARE(in.keepAwake().state(), State::Held);

        in.demoIndex() = int(in.demoLines().size());
        QTRY_COMPARE(in.status(), QString("Not connected."));
        QVERIFY(!in.demoTimer()->isActive());
        QCOMPARE(in.keepAwake().state(), State::Held);
        QVERIFY(buses.held());
        QCOMPARE(buses.service().inhibitions().size(), 1);

        window.reset();
        QTRY_VERIFY(buses.releasedByCall());
    }

    // Each Connect asks anew; a Disconnect that comes before the answer lets go of what is
    // granted after it.
    void eachConnectAsksAnew()
    {
        Desktop buses("GNOME");
        PtyCharger charger;
        if (!buses.start() || !plugIn(charger))
            return;
        useBuses(buses);

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        in.invoke("onConnect");
        in.invoke("onDisconnect");
        QCOMPARE(in.keepAwake().state(), State::Released);
        QTRY_COMPARE(buses.sessionManager.inhibitions().size(), 1);
        QTRY_VERIFY(buses.releasedByCall());

        in.invoke("onConnect");
        QTRY_COMPARE(buses.sessionManager.inhibitions().size(), 2);
        QTRY_VERIFY(buses.held());
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        in.invoke("onConnect"); // already open: nothing new
        window.reset();
        QTRY_VERIFY(buses.releasedByCall());
        QCOMPARE(buses.sessionManager.inhibitions().size(), 2);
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

    // systemd-logind's lock comes after the link's end: it is let go as it comes.
    void endBeforeLogindAnswers_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Disconnect") << "Disconnect";
        QTest::newRow("window's end") << "window's end";
    }

    void endBeforeLogindAnswers()
    {
        QFETCH(QString, end);
        Desktop buses("logind only");
        PtyCharger charger;
        if (!buses.start() || !plugIn(charger))
            return;
        buses.logind.setAnswerLater(true);
        useBuses(buses);

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        in.invoke("onConnect");
        QTRY_COMPARE(buses.logind.inhibitions().size(), 1);
        QCOMPARE(in.keepAwake().state(), State::Asking);
        if (end == "Disconnect")
            in.invoke("onDisconnect");
        else
            window.reset();
        buses.logind.answerPending();
        QTRY_VERIFY(!buses.logind.holds(0));
        if (window)
            QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // Where a way refuses, or its verdict does not come, the next one is asked; a portal
    // request without a verdict is withdrawn.
    void nextWayAfterARefusal_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("forged");
        QTest::newRow("the portal refuses") << int(StandInPortal::Refuses) << false;
        QTest::newRow("the portal never says") << int(StandInPortal::Silent) << false;
        QTest::newRow("another client grants for a silent portal") << int(StandInPortal::Silent) << true;
    }

    void nextWayAfterARefusal()
    {
        QFETCH(int, verdict);
        QFETCH(bool, forged);
        Desktop buses("KDE");
        PtyCharger charger;
        buses.portal.setVerdict(StandInPortal::Verdict(verdict));
        if (!buses.start() || !plugIn(charger))
            return;
        useBuses(buses);
        const QString forger = QStringLiteral("forger");
        if (forged) {
            QVERIFY(QDBusConnection::connectToBus(buses.session.address(), forger).isConnected());
            buses.portal.onRequest = [&](const Inhibition &asked) {
                QDBusMessage response = QDBusMessage::createSignal(asked.handle, "org.freedesktop.portal.Request", "Response");
                response << 0u << QVariantMap();
                QDBusConnection(forger).send(response);
            };
        }

        MainDialog window;
        MainDialogInspector in(window);
        in.invoke("onConnect");
        QTRY_VERIFY_WITH_TIMEOUT(buses.logind.holdsAny(), pastPortalVerdictMs);
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        QCOMPARE(buses.portal.inhibitions().size(), 1);
        QCOMPARE(buses.portal.inhibitions().first().flags, suspend | idle);
        if (verdict == StandInPortal::Silent)
            QTRY_VERIFY(buses.portal.inhibitions().first().released);

        in.invoke("onDisconnect");
        QVERIFY(!buses.logind.holdsAny());
        if (forged)
            QDBusConnection::disconnectFromBus(forger);
    }

    void nothingAnswers_data()
    {
        QTest::addColumn<QString>("buses");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("no bus at all") << "none" << QStringList {"session bus: no session bus", "system bus: "};
        QTest::newRow("buses without the services")
            << "empty"
            << QStringList {"session manager: ", "power manager: ", "desktop portal: ", "systemd-logind: ",
                            "org.freedesktop.login1"};
        QTest::newRow("a session manager that never answers") << "silent" << QStringList();
    }

    // Connect, Disconnect and the window's end answer at once, and the debug output says once
    // why the computer may sleep, for every way.
    void nothingAnswers()
    {
        QFETCH(QString, buses);
        QFETCH(QStringList, reasons);
        Desktop desktop("nothing");
        PtyCharger charger;
        if (buses != "none" && !desktop.start())
            return;
        QString why;
        desktop.sessionManager.setSilent(true);
        if (buses == "silent" && !check(desktop.sessionManager.serve(desktop.session.address(), &why), why))
            return;
        if (!plugIn(charger))
            return;
        useBuses(desktop);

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
                QTRY_COMPARE(desktop.sessionManager.inhibitions().size(), 1);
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
        if (reasons.isEmpty()) {
            QCOMPARE(said.size(), 0);
        } else {
            QCOMPARE(said.size(), 1);
            for (const QString &part : reasons)
                QVERIFY2(said.first().contains(part), qPrintable(said.first()));
        }
    }
};

QTEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
