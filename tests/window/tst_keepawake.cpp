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
// Debian 12's do, each with systemd-logind on the system bus but "nothing":
// - GNOME: the session manager, and a portal that grants whatever happens behind it;
// - Xfce: the power manager, and a portal that refuses (its gtk backend, without
//   gnome-session, takes the idle flag only);
// - KDE: PowerDevil's power manager, and a portal that grants;
// - session and power manager: both on one bus, as where a session manager runs beside
//   xfce4-power-manager;
// - portal only: a portal that grants after the handle, as a sandbox's bus offers;
// - portal only, verdict first: its verdict before its handle, as the portal may send it;
// - logind only: an empty session bus;
// - nothing: empty buses.
struct Desktop
{
    explicit Desktop(const QString &kind) : kind(kind)
    {
        if (kind == "Xfce")
            portal.setVerdict(StandInPortal::Refuses);
        if (kind.endsWith("verdict first"))
            portal.setOrder(StandInPortal::VerdictFirst);
    }

    bool start()
    {
        QString why;
        if (!check(session.start(&why) && system.start(&why), why))
            return false;
        if (kind == "GNOME")
            served = {&sessionManager, &portal};
        else if (kind == "Xfce" || kind == "KDE")
            served = {&powerManager, &portal};
        else if (kind == "session and power manager")
            served = {&sessionManager, &powerManager};
        else if (kind.startsWith("portal only"))
            served = {&portal};
        for (StandInService *service : std::as_const(served)) {
            if (!check(service->serve(session.address(), &why), why))
                return false;
        }
        if (kind == "nothing")
            return true;
        served << &logind;
        return check(logind.serve(system.address(), &why), why);
    }

    // The service that must hold: the first of the ways this desktop offers.
    const StandInService &holder() const
    {
        if (served.contains(&sessionManager))
            return sessionManager;
        if (served.contains(&powerManager))
            return powerManager;
        if (served.contains(&portal))
            return portal;
        return logind;
    }

    // What that service says of the monitor's inhibition.
    bool held() const
    {
        if (&holder() == &sessionManager)
            return sessionManager.isInhibited(suspend) && sessionManager.isInhibited(idle);
        if (&holder() == &powerManager)
            return powerManager.hasInhibit();
        return holder().holdsAny();
    }

    // No service holds anything, and every inhibition granted has been let go through its
    // release call, not merely as the caller left the bus.
    bool releasedByCall() const
    {
        return std::none_of(served.cbegin(), served.cend(), [this](const StandInService *service) {
            if (service->holdsAny())
                return true;
            if (service == &logind)
                return false; // the descriptor's close is the release
            const QList<Inhibition> &asked = service->inhibitions();
            return std::any_of(asked.cbegin(), asked.cend(), [](const Inhibition &i) { return i.granted && !i.released; });
        });
    }

    void setAnswerLater(bool later)
    {
        for (StandInService *service : std::as_const(served))
            service->setAnswerLater(later);
    }
    void answerPending()
    {
        for (StandInService *service : std::as_const(served))
            service->answerPending();
    }

    QString kind;
    PrivateBus session;
    PrivateBus system {PrivateBus::System};
    StandInSessionManager sessionManager;
    StandInPowerManager powerManager;
    StandInPortal portal;
    StandInLogind logind;
    QList<StandInService *> served;
};

// What the desktop's service was asked for, as that service takes it, and that no other
// service was asked at all.
void checkAsked(const Desktop &desktop)
{
    const QList<Inhibition> &asked = desktop.holder().inhibitions();
    QVERIFY(!asked.isEmpty());
    const Inhibition &first = asked.first();
    QCOMPARE(first.reason, reason);
    if (&desktop.holder() == &desktop.sessionManager) {
        QCOMPARE(first.application, QString("zentor3"));
        QCOMPARE(first.flags, suspend | idle);
        QCOMPARE(first.window, 0u); // offscreen: no X11 window
    } else if (&desktop.holder() == &desktop.portal) {
        QCOMPARE(first.flags, suspend | idle);
    } else if (&desktop.holder() == &desktop.logind) {
        QCOMPARE(first.application, QString("Zentor 3 monitor"));
        QCOMPARE(first.options.value("what").toString(), QString("idle"));
        QCOMPARE(first.options.value("mode").toString(), QString("block"));
    } else {
        QCOMPARE(first.application, QString("Zentor 3 monitor"));
    }
    for (const StandInService *service : desktop.served) {
        if (service != &desktop.holder())
            QVERIFY2(service->inhibitions().isEmpty(), qPrintable(desktop.kind + ": a second service was asked"));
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

    static QStringList desktops()
    {
        return {"GNOME", "Xfce", "KDE", "session and power manager", "portal only", "portal only, verdict first",
                "logind only"};
    }
    // One for each service that can hold.
    static QStringList oneForEachWay() { return {"GNOME", "Xfce", "portal only", "logind only"}; }
    // A row for each desktop, or for each desktop with each of the ends where any are given.
    static void desktopRows(const QStringList &kinds, const QStringList &ends)
    {
        QTest::addColumn<QString>("desktop");
        if (!ends.isEmpty())
            QTest::addColumn<QString>("end");
        for (const QString &desktop : kinds) {
            if (ends.isEmpty())
                QTest::newRow(qPrintable(desktop)) << desktop;
            for (const QString &end : ends)
                QTest::newRow(qPrintable(desktop + ", " + end)) << desktop << end;
        }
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

    void linkHeldWhileOpen_data()
    {
        desktopRows(desktops(), {"Disconnect", "lost port", "window's end"});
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
        if (QTest::currentTestFailed())
            return;

        // Reports and watchdog ticks leave the one inhibition as it is.
        charger.writeLine(ReportLine::workedExample().toLatin1());
        QVERIFY(charger.waitForWritten());
        QTRY_COMPARE(charger.bytesUnread(), qint64(0));
        QTRY_VERIFY(in.lostTicks() > 0);
        QCOMPARE(buses.holder().inhibitions().size(), 1);
        QVERIFY(buses.held());

        if (end == "Disconnect")
            in.invoke("onDisconnect");
        else if (end == "lost port")
            charger.closeMaster();
        else
            window.reset();
        QTRY_VERIFY(buses.releasedByCall());
        QCOMPARE(buses.holder().inhibitions().size(), 1);
        if (window)
            QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // The replay asks as it starts, before its first tick, and holds through the pause before
    // it starts again, until the window goes.
    void replayHeldFromItsStart_data()
    {
        desktopRows(desktops(), {});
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
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(in.keepAwake().state(), State::Held);

        in.demoIndex() = int(in.demoLines().size());
        QTRY_COMPARE(in.status(), QString("Not connected."));
        QVERIFY(!in.demoTimer()->isActive());
        QCOMPARE(in.keepAwake().state(), State::Held);
        QVERIFY(buses.held());
        QCOMPARE(buses.holder().inhibitions().size(), 1);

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

    // A grant that comes after the link's end, or after the window's, is let go as it comes.
    void endBeforeTheAnswer_data()
    {
        desktopRows(oneForEachWay(), {"Disconnect", "window's end"});
    }

    void endBeforeTheAnswer()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, end);
        Desktop buses(desktop);
        PtyCharger charger;
        if (!buses.start() || !plugIn(charger))
            return;
        buses.setAnswerLater(true);
        useBuses(buses);

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);
        in.invoke("onConnect");
        QTRY_COMPARE(buses.holder().inhibitions().size(), 1);
        QCOMPARE(in.keepAwake().state(), State::Asking);
        if (end == "Disconnect")
            in.invoke("onDisconnect");
        else
            window.reset();
        buses.answerPending();
        QTRY_VERIFY(buses.releasedByCall());
        if (window)
            QCOMPARE(in.keepAwake().state(), State::Released);
    }

    // Connect and Disconnect, again and again, faster than the service answers: one request
    // is on its way at a time, and what it grants is let go at the end.
    void repeatedFasterThanAnswers_data()
    {
        desktopRows(oneForEachWay(), {});
    }

    void repeatedFasterThanAnswers()
    {
        QFETCH(QString, desktop);
        Desktop buses(desktop);
        PtyCharger charger;
        if (!buses.start() || !plugIn(charger))
            return;
        buses.setAnswerLater(true);
        useBuses(buses);

        MainDialog window;
        MainDialogInspector in(window);
        for (int round = 0; round < 3; ++round) {
            in.invoke("onConnect");
            QVERIFY(in.port().isOpen());
            in.invoke("onDisconnect");
        }
        in.invoke("onConnect");
        QTRY_VERIFY(!buses.holder().inhibitions().isEmpty());
        // Requests sent one after another arrive together; a second one would be here by now.
        QTest::qWait(300);
        QCOMPARE(buses.holder().inhibitions().size(), 1);
        buses.answerPending();
        QTRY_COMPARE(in.keepAwake().state(), State::Held);
        QVERIFY(buses.held());

        in.invoke("onDisconnect");
        QTRY_VERIFY(buses.releasedByCall());
        QCOMPARE(buses.holder().inhibitions().size(), 1);
    }

    // Where the portal refuses, or its verdict does not come, the next way is asked; a
    // request without a verdict is withdrawn. A verdict from anyone but the portal counts
    // for nothing, before the handle as after it.
    void nextWayAfterARefusal_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("forged");
        const int after = StandInPortal::VerdictAfterHandle;
        const int first = StandInPortal::VerdictFirst;
        QTest::newRow("refuses after the handle") << int(StandInPortal::Refuses) << after << "";
        QTest::newRow("refuses before the handle") << int(StandInPortal::Refuses) << first << "";
        QTest::newRow("never says") << int(StandInPortal::Silent) << after << "";
        QTest::newRow("another client grants before the handle") << int(StandInPortal::Silent) << after << "before";
        QTest::newRow("another client grants after the handle") << int(StandInPortal::Silent) << after << "after";
    }

    void nextWayAfterARefusal()
    {
        QFETCH(int, verdict);
        QFETCH(int, order);
        QFETCH(QString, forged);
        Desktop buses("portal only");
        PtyCharger charger;
        buses.portal.setVerdict(StandInPortal::Verdict(verdict));
        buses.portal.setOrder(StandInPortal::Order(order));
        if (!buses.start() || !plugIn(charger))
            return;
        useBuses(buses);
        const QString forger = QStringLiteral("forger");
        QVERIFY(QDBusConnection::connectToBus(buses.session.address(), forger).isConnected());
        // Sent to the caller alone, as the portal sends its own.
        const auto forge = [&](const Inhibition &asked) {
            QDBusMessage response = QDBusMessage::createTargetedSignal(asked.sender, asked.handle,
                                                                       "org.freedesktop.portal.Request", "Response");
            response << 0u << QVariantMap();
            QDBusConnection(forger).send(response);
        };
        if (forged == "before")
            buses.portal.onRequest = forge;
        else if (forged == "after")
            buses.portal.onHandleSent = forge;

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
        // As a session manager that hangs: its answer never comes.
        desktop.sessionManager.setAnswerLater(true);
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
