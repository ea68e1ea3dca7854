#include <QtTest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include "ptycharger.h"
#include "reportline.h"
#include "standinbus.h"
#include "testsupport.h"

namespace {

// Every message the program logs through Qt reaches stderr in this form; anything else there
// (a sanitizer report, a crash) is not a log line at all.
const char messagePattern[] = "[log] %{type} %{category}: %{message}";

// The rule for stderr: debug and info lines pass, and so do warnings from Qt's own platform
// plugin (qt.qpa.*: xcb, XKB and input noise of an X server without a desktop). Any other
// warning, critical or fatal message fails, be it ours ("Single instance: ...", "Unable to
// open ...") or Qt's about a misuse by our code, and so does every line that is not a log line.
QStringList faultsIn(const QByteArray &errors)
{
    static const QRegularExpression logLine(QStringLiteral("^\\[log\\] (\\w+) (\\S+): "));
    QStringList faults;
    for (const QString &line : QString::fromLocal8Bit(errors).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = logLine.match(line);
        if (match.hasMatch()) {
            const QString type = match.captured(1);
            if (type == QLatin1String("debug") || type == QLatin1String("info")
                || match.captured(2).startsWith(QLatin1String("qt.qpa.")))
                continue;
        }
        faults << line;
    }
    return faults;
}

} // namespace

// The real program on a real X server with the xcb platform, as on a desktop: it starts, paints
// and ends with 0, in demo mode and connected to a charger, on a session bus of the test's own
// whose stand-in session manager, as GNOME's, grants every inhibition. Without a window manager the window sits at the
// top left corner of the screen.
class TestXServer : public QObject
{
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;
    QTemporaryDir m_logs;
    PrivateBus m_sessionBus;

    QString xvfbLog() const { return m_logs.filePath(QStringLiteral("xvfb.log")); }

    // What the X server is doing and what it wrote, for a failure message.
    QString xvfbReport() const
    {
        QString report = QStringLiteral("\nX server ") + m_display + QStringLiteral(": ");
        if (m_xvfb.state() == QProcess::NotRunning)
            report += QStringLiteral("ended, exit code %1").arg(m_xvfb.exitCode());
        else
            report += QStringLiteral("running");
        QFile log(xvfbLog());
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray output = log.readAll().trimmed();
            report += output.isEmpty() ? QStringLiteral(", no output") : QStringLiteral(", output:\n") + QString::fromLocal8Bit(output);
        }
        return report;
    }

    // How the program ended and what it wrote on stderr, with the X server's state.
    QString endReport(const QProcess &program, const QByteArray &errors) const
    {
        return QStringLiteral("\nThe program %1 with exit code %2; its stderr:\n%3")
                   .arg(program.exitStatus() == QProcess::NormalExit ? QStringLiteral("ended") : QStringLiteral("crashed"))
                   .arg(program.exitCode())
                   .arg(QString::fromLocal8Bit(errors))
            + xvfbReport();
    }

    // Runs the event loop until done() holds. Fails at once, saying why, when the program has
    // ended first, and says what did not happen when the time is up.
    bool waitWhileRunning(QProcess &program, const std::function<bool()> &done, int timeoutMs, const char *what)
    {
        const bool met = QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning || done(); }, timeoutMs);
        if (program.state() == QProcess::NotRunning) {
            QTest::qFail(qPrintable(QString::fromLatin1(what) + QStringLiteral(": the program ended first.")
                                    + endReport(program, program.readAllStandardError())),
                         __FILE__, __LINE__);
            return false;
        }
        if (!met) {
            QTest::qFail(qPrintable(QString::fromLatin1(what) + QStringLiteral(" within %1 s.").arg(timeoutMs / 1000)
                                    + xvfbReport()),
                         __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    QProcessEnvironment environment(const QTemporaryDir &config, const QTemporaryDir &runtime) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus.address());
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QLatin1String(messagePattern));
        // Under the sanitizers: libdbus, which Qt uses on X11, keeps a buffer it read into.
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        if (!lsan.isEmpty())
            lsan += QLatin1Char(':');
        lsan += QStringLiteral("print_suppressions=0:suppressions=")
            + TestSupport::sourcePath(QStringLiteral("tests/startup/xserver-lsan.supp"));
        env.insert(QStringLiteral("LSAN_OPTIONS"), lsan);
        return env;
    }

    static bool writeSettings(const QTemporaryDir &config, const QByteArray &settings)
    {
        if (!QDir(config.path()).mkpath(QStringLiteral("Mardek")))
            return false;
        QFile file(config.filePath(QStringLiteral("Mardek/zentor3.conf")));
        return file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size();
    }

    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit)
            return {};
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The first mapped window of the program whose name matches (any name when empty).
    QString windowOf(const QProcess &program, const QString &name = QString()) const
    {
        QStringList arguments {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(program.processId())};
        if (!name.isEmpty())
            arguments << QStringLiteral("--name") << name;
        return xdotool(arguments).section(QLatin1Char('\n'), 0, 0);
    }

    void click(const QString &window, int x, int y) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }

    static bool hasOpen(const QProcess &program, const QString &device)
    {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(program.processId()));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == device)
                return true;
        }
        return false;
    }

    void checkEnd(QProcess &program)
    {
        QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(30000),
                 qPrintable(QStringLiteral("The program did not end within 30 s.") + xvfbReport()));
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 qPrintable(endReport(program, errors)));
        const QStringList faults = faultsIn(errors);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("Warnings or other lines on stderr:\n") + faults.join(QLatin1Char('\n'))));
    }

    // "Quit" sits at the right end of the menu bar; it asks before the program ends, and "y"
    // answers Yes once the box has the keyboard focus.
    void quitWithYes(QProcess &program, const QString &window)
    {
        const int width = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                              .section(QStringLiteral("WIDTH="), 1)
                              .section(QLatin1Char('\n'), 0, 0)
                              .toInt();
        QVERIFY2(width > 0, "xdotool told no width of the window");
        QString question;
        if (!waitWhileRunning(
                program,
                [&] {
                    click(window, width - 12, 10);
                    return QTest::qWaitFor(
                        [&] { return !(question = windowOf(program, QStringLiteral("^Exit$"))).isEmpty(); }, 2000);
                },
                30000, "Quit asked nothing"))
            return;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (program.state() == QProcess::NotRunning)
                             return true;
                         xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question,
                                  QStringLiteral("key"), QStringLiteral("y")});
                         return program.waitForFinished(2000);
                     },
                     30000),
                 qPrintable(QStringLiteral("The program did not end after Yes within 30 s.") + xvfbReport()));
    }

    // One inhibition in all, let go by the program itself before it ended: its leaving the
    // bus would end it too, but that is the session manager's doing, not the program's.
    static void checkInhibitionEnded(const StandInSessionManager &sessionManager)
    {
        QCOMPARE(sessionManager.inhibitions().size(), 1);
        QTRY_VERIFY2(sessionManager.inhibitions().first().callerLeft, "The program is still on the bus");
        QVERIFY2(sessionManager.inhibitions().first().released, "The program ended without Uninhibit");
        QVERIFY(!sessionManager.isInhibited(4 | 8));
    }

    static void checkAsked(const Inhibition &asked)
    {
        QCOMPARE(asked.application, QString("zentor3"));
        QCOMPARE(asked.flags, 4u | 8u);
        QCOMPARE(asked.reason, QString("Monitoring a charge"));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (package xvfb; script/setup installs it)");
        QVERIFY(m_logs.isValid());
        // Xvfb picks a free display itself and writes its number once it accepts clients.
        // Without -noreset it resets when its last client leaves, and a program that connects
        // at that moment is turned away ("could not connect to display", exit code 6).
        m_xvfb.setStandardErrorFile(xvfbLog());
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("480x640x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(m_xvfb.waitForStarted(5000), qPrintable(m_xvfb.errorString()));
        const QDeadlineTimer deadline(20000);
        while (!m_xvfb.canReadLine() && m_xvfb.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            ;
        bool ok = false;
        const int number = m_xvfb.readLine().trimmed().toInt(&ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("Xvfb gave no display number.") + xvfbReport()));
        m_display = QStringLiteral(":%1").arg(number);
        QString why;
        QVERIFY2(m_sessionBus.start(&why), qPrintable(why));
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() == QProcess::NotRunning)
            return;
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000)) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
    }

    void demoModePaintsAndEnds()
    {
        QTemporaryDir config, runtime;
        QVERIFY(writeSettings(config, "[General]\ndemo_mode=true\n"));

        QProcess program;
        QProcessEnvironment env = environment(config, runtime);
        env.insert(QStringLiteral("ZENTOR3_QUIT_WHEN_PAINTED"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), QStringList());
        QVERIFY(program.waitForStarted(5000));
        checkEnd(program);
    }

    // As a user does it: Connect on the menu bar, a report arrives, then Quit and "Yes". The
    // computer is kept awake from Connect to the end.
    void connectedToAChargerPaintsAndEnds()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is not installed (script/setup installs it)");
        StandInSessionManager sessionManager;
        QString why;
        QVERIFY2(sessionManager.serve(m_sessionBus.address(), &why), qPrintable(why));
        PtyCharger charger;
        QVERIFY(charger.isValid());
        QTemporaryDir config, runtime;
        QVERIFY(writeSettings(config, "[General]\nbt_port=" + charger.slavePath().toLocal8Bit() + "\n"));

        QProcess program;
        program.setProcessEnvironment(environment(config, runtime));
        program.start(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), QStringList());
        QVERIFY(program.waitForStarted(5000));

        QString window;
        if (!waitWhileRunning(program, [&] { return !(window = windowOf(program)).isEmpty(); }, 30000,
                              "The program mapped no window"))
            return;
        QVERIFY2(sessionManager.inhibitions().isEmpty(), "The session manager was asked before Connect");

        // "Connect" is the first item of the menu bar at the window's top left; a click that
        // comes too early is simply made again.
        if (!waitWhileRunning(
                program,
                [&] {
                    click(window, 10, 10);
                    return QTest::qWaitFor([&] { return hasOpen(program, charger.slavePath()); }, 2000);
                },
                30000, "Connect did not open the charger's port"))
            return;
        if (!waitWhileRunning(program, [&] { return sessionManager.isInhibited(4 | 8); }, 30000,
                              "Connect did not inhibit the session's suspend"))
            return;
        checkAsked(sessionManager.inhibitions().first());
        // The window is there by now, and the session manager is told which.
        QCOMPARE(QString::number(sessionManager.inhibitions().first().window), window);

        charger.writeLine(ReportLine::workedExample().toLatin1());
        QVERIFY2(charger.waitForWritten(), "The report did not go into the pseudo-terminal");
        if (!waitWhileRunning(program, [&] { return charger.bytesUnread() == 0; }, 10000,
                              "The program did not read the report"))
            return;

        quitWithYes(program, window);
        if (QTest::currentTestFailed())
            return;
        checkEnd(program);
        if (QTest::currentTestFailed())
            return;
        checkInhibitionEnded(sessionManager);
    }

    // A replay keeps the computer awake from its start until Quit and "Yes".
    void demoModeKeepsTheComputerAwakeUntilQuit()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is not installed (script/setup installs it)");
        StandInSessionManager sessionManager;
        QString why;
        QVERIFY2(sessionManager.serve(m_sessionBus.address(), &why), qPrintable(why));
        QTemporaryDir config, runtime;
        QVERIFY(writeSettings(config, "[General]\ndemo_mode=true\n"));

        QProcess program;
        program.setProcessEnvironment(environment(config, runtime));
        program.start(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), QStringList());
        QVERIFY(program.waitForStarted(5000));

        if (!waitWhileRunning(program, [&] { return sessionManager.isInhibited(4 | 8); }, 30000,
                              "The replay did not inhibit the session's suspend"))
            return;
        checkAsked(sessionManager.inhibitions().first());

        QString window;
        if (!waitWhileRunning(program, [&] { return !(window = windowOf(program)).isEmpty(); }, 30000,
                              "The program mapped no window"))
            return;
        QVERIFY(sessionManager.isInhibited(4 | 8));
        quitWithYes(program, window);
        if (QTest::currentTestFailed())
            return;
        checkEnd(program);
        if (QTest::currentTestFailed())
            return;
        checkInhibitionEnded(sessionManager);
    }
};

QTEST_GUILESS_MAIN(TestXServer)
#include "tst_xserver.moc"
