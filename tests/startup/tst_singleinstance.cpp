/*
 * Checks that only one instance of the program runs per user and install path. The names tests
 * call SingleInstance::nameFor directly. The other tests start real processes through
 * startMonitor, which gives every start the fixture's shared config and runtime folders so that
 * the starts find one another. A running instance is detected by connecting a QLocalSocket to the
 * runtime folder joined with nameFor(binary), and handover is read from the program's debug lines
 * on stderr. Each test stops the instances it leaves running, since a survivor in the shared
 * runtime folder would turn the next test's first start into a second one.
 */
#include <QtTest>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "singleinstance.h"

#include <signal.h>
#include <unistd.h>

namespace {

// Mode 0755: group and others may enter the folders and run the copy, which the second-user test
// needs.
const QFileDevice::Permissions everyoneMayRun = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::ExeOther;
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The program installed under folder, as a package would put it there.
QString installCopy(const QString &folder)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("zentor3"));
    // Any failed step returns an empty string, which callers check; QFile::copy refuses to
    // overwrite, so the folder must not already hold a zentor3.
    if (!QDir().mkpath(folder) || !QFile::copy(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), copy)
        || !QFile::setPermissions(copy, everyoneMayRun))
        return {};
    return copy;
}

void stop(QProcess &process)
{
    // A process that has already ended needs neither a kill nor a wait.
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // SIGKILL gives the instance no chance to tidy up; the wait reaps it before the next test
    // starts.
    process.waitForFinished(5000);
}

} // namespace

// Starts the real program, as a user would, with settings of its own. Every start shares one
// runtime folder, as the starts of one user do.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private:
    // These live for the whole test case, so every start in every test sees the same two folders.
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;

    QProcessEnvironment environment(bool logActivation) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // offscreen lets the program start without any display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The tests read this category's lines from stderr, such as the attempt count and
        // "activation requested".
        if (logActivation)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zentor3.instance.debug=true"));
        return env;
    }

    static void start(QProcess &process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
    }

    void startMonitor(QProcess &process, bool logActivation = false,
                      const QString &binary = QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")))
    {
        start(process, binary, {}, environment(logActivation));
    }

    static bool isListening(const QString &runtimeFolder, const QString &binary)
    {
        QLocalSocket socket;
        // The name comes from nameFor of the exact binary path, so the probe reaches only an
        // instance started from that path; the 200 ms limit keeps each retry of QTRY short.
        socket.connectToServer(QDir(runtimeFolder).filePath(SingleInstance::nameFor(binary)));
        return socket.waitForConnected(200);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QVERIFY(m_runtime.isValid()); // owner-only, as a user's runtime folder is
    }

    void names_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // deep is 5 + 150 + 1 = 156 characters, so deep + deep is 312, and the two paths in the
        // last row first differ at character 313.
        const QString deep = QStringLiteral("/opt/") + QString(150, QLatin1Char('d')) + QLatin1Char('/');
        QTest::newRow("case only") << "/opt/Zentor/bin/Zentor3" << "/opt/zentor/bin/zentor3" << true;
        QTest::newRow("other folder") << "/opt/zentor/bin/zentor3" << "/opt/zentor2/bin/zentor3" << false;
        QTest::newRow("short and deep") << "/z" << QString(deep + deep + "zentor3") << false;
        QTest::newRow("differ after 300 characters")
            << QString(deep + deep + "a/zentor3") << QString(deep + deep + "b/zentor3") << false;
    }
    void names()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        const QString nameA = SingleInstance::nameFor(a);
        const QString nameB = SingleInstance::nameFor(b);
        // For the "case only" row, equal names show that nameFor ignores letter case.
        QCOMPARE(nameA == nameB, same);
        // Fixed and short, so <runtime folder>/<name> fits a socket path however deep the install.
        const QString reference = SingleInstance::nameFor(QStringLiteral("/usr/bin/zentor3"));
        QVERIFY(reference.size() <= 64);
        // Every name has the length of the reference, at most 64, however long the input path.
        QCOMPARE(nameA.size(), reference.size());
        QCOMPARE(nameB.size(), reference.size());
    }

    void secondStartWakesTheFirstAndEnds_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("build folder") << QString();
        // A socket path can hold about 107 bytes; the install folder alone is longer.
        QString deep = QStringLiteral("opt/Mardek Zentor monitor ") + QString(80, QLatin1Char('m'));
        deep += QStringLiteral("/release 1.0 for desktop computers ") + QString(80, QLatin1Char('r')) + "/bin";
        // The relative folder alone is 26 + 80 + 35 + 80 + 4 = 225 characters, so the installed
        // binary path is well past the 200 checked below.
        QTest::newRow("path of 200+ characters") << deep;
    }
    void secondStartWakesTheFirstAndEnds()
    {
        QFETCH(QString, folder);
        QString binary = QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY"));
        QTemporaryDir install;
        if (!folder.isEmpty()) {
            binary = installCopy(install.filePath(folder));
            QVERIFY(!binary.isEmpty());
            QVERIFY2(binary.size() >= 200, qPrintable(binary));
        }
        QVERIFY(QFileInfo::exists(binary));

        QProcess first;
        startMonitor(first, true, binary);
        // The server must exist before the second start, or the attempt count checked below would
        // mean nothing.
        QTRY_VERIFY_WITH_TIMEOUT(isListening(m_runtime.path(), binary), 10000);

        QProcess second;
        startMonitor(second, true, binary);
        // After handing over, the second start must end by itself with exit code 0 rather than
        // keep running.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QString secondLog = QString::fromLocal8Bit(second.readAllStandardError());
        // The instance listens already, so the first attempt reaches it; a later one means the
        // second start sat in the wait meant for an instance that has not begun to listen.
        static const QRegularExpression asked(
            QStringLiteral("asked the running instance to come to the front \\(attempt (\\d+)\\)"));
        const QRegularExpressionMatch handover = asked.match(secondLog);
        QVERIFY2(handover.hasMatch(), qPrintable(secondLog));
        QCOMPARE(handover.captured(1), QStringLiteral("1"));

        QByteArray firstLog;
        // Each read returns only what arrived since the last one, so the lines are gathered until
        // the first instance logs the request.
        QTRY_VERIFY_WITH_TIMEOUT((firstLog += first.readAllStandardError()).contains("activation requested"), 5000);
        QCOMPARE(first.state(), QProcess::Running);

        // A crashed instance leaves its lock and socket behind; they must not block a start.
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));

        QProcess third;
        startMonitor(third, true, binary);
        // The third start must take over despite the stale files: it listens and keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(isListening(m_runtime.path(), binary), 10000);
        QCOMPARE(third.state(), QProcess::Running);
        QProcess fourth;
        // The fourth start logs nothing; its exit code and the third instance's log are enough.
        startMonitor(fourth, false, binary);
        QVERIFY(fourth.waitForFinished(10000));
        QCOMPARE(fourth.exitCode(), 0);
        QByteArray thirdLog;
        QTRY_VERIFY_WITH_TIMEOUT((thirdLog += third.readAllStandardError()).contains("activation requested"), 5000);

        stop(third);
    }

    void quickStartsNeverBothRun()
    {
        QProcess a, b;
        startMonitor(a);
        // Both starts race on the same runtime folder, with no wait between them.
        startMonitor(b);
        // Exactly one of them ends at once with 0; the other keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 10000);
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = a.state() == QProcess::NotRunning ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        // The pause lets a second instance that would also end do so before its state is checked.
        QTest::qWait(500);
        QCOMPARE(running.state(), QProcess::Running);
        stop(running);
    }

    void anotherUserRunsAnInstanceOfItsOwn()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to start the program as a second user");
        const uid_t other = 65534;

        // One install that both users may run.
        QTemporaryDir install;
        // The temporary folder is owner-only at first; the other user must pass through it to
        // reach bin/zentor3.
        QVERIFY(QFile::setPermissions(install.path(), everyoneMayRun));
        const QString binary = installCopy(install.filePath(QStringLiteral("bin")));
        QVERIFY(!binary.isEmpty());
        QVERIFY(QFile::setPermissions(install.filePath(QStringLiteral("bin")), everyoneMayRun));

        // The other user's own home, settings and runtime folder.
        QTemporaryDir otherUser;
        QVERIFY(QFile::setPermissions(otherUser.path(), everyoneMayRun));
        QProcessEnvironment otherEnv = environment(true);
        // Each pair is an environment variable and the subfolder it names; every folder is made
        // owner-only and given to the other uid, as a user's own folders are.
        const char *folders[][2] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto &folder : folders) {
            const QString path = otherUser.filePath(QLatin1String(folder[1]));
            QVERIFY(QDir().mkpath(path));
            QVERIFY(QFile::setPermissions(path, ownerOnly));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), other, other), 0);
            otherEnv.insert(QLatin1String(folder[0]), path);
        }

        QProcess mine;
        startMonitor(mine, true, binary);
        QTRY_VERIFY_WITH_TIMEOUT(isListening(m_runtime.path(), binary), 10000);

        QProcess theirs;
        // setpriv sets the real and effective uid and gid and clears the supplementary groups
        // before running the binary, so the child runs wholly as the other user.
        start(theirs, QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=%1").arg(other), QStringLiteral("--regid=%1").arg(other),
               QStringLiteral("--clear-groups"), binary},
              otherEnv);
        // It becomes the running instance of its user instead of asking this user's one.
        QTRY_VERIFY_WITH_TIMEOUT(isListening(otherEnv.value(QStringLiteral("XDG_RUNTIME_DIR")), binary)
                                     || theirs.state() == QProcess::NotRunning,
                                 10000);
        // The wait ends on listening or on exit; an exit here is a failure, and stderr is shown.
        QVERIFY2(theirs.state() == QProcess::Running, theirs.readAllStandardError().constData());
        QTest::qWait(500);
        QCOMPARE(theirs.state(), QProcess::Running);
        QCOMPARE(mine.state(), QProcess::Running);
        // The other user's start must not have asked this user's instance to come to the front.
        QVERIFY(!mine.readAllStandardError().contains("activation requested"));

        stop(theirs);
        stop(mine);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
