#include <QtTest>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "singleinstance.h"

#include <signal.h>

// Starts the real program, as a user would, with settings of its own.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_config;

    void startMonitor(QProcess &process, bool logActivation = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (logActivation)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zentor3.instance.debug=true"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), QStringList());
        QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
    }

    static bool isListening(const QString &name)
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        return socket.waitForConnected(200);
    }

private slots:
    void nameFromExecutablePath()
    {
        QCOMPARE(SingleInstance::nameFor(QStringLiteral("/opt/Zentor/bin/Zentor3")),
                 QStringLiteral("_opt_zentor_bin_zentor3"));
    }

    void secondStartWakesTheFirstAndEnds()
    {
        const QString binary = QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY"));
        QVERIFY(QFileInfo::exists(binary));
        const QString name = SingleInstance::nameFor(binary);

        QProcess first;
        startMonitor(first, true);
        QTRY_VERIFY_WITH_TIMEOUT(isListening(name), 10000);

        QProcess second;
        startMonitor(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QByteArray firstLog;
        QTRY_VERIFY_WITH_TIMEOUT((firstLog += first.readAllStandardError()).contains("activation requested"), 5000);
        QCOMPARE(first.state(), QProcess::Running);

        // A crashed instance leaves its lock and socket behind; they must not block a start.
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));

        QProcess third;
        startMonitor(third, true);
        QTRY_VERIFY_WITH_TIMEOUT(isListening(name), 10000);
        QCOMPARE(third.state(), QProcess::Running);
        QProcess fourth;
        startMonitor(fourth);
        QVERIFY(fourth.waitForFinished(10000));
        QCOMPARE(fourth.exitCode(), 0);
        QByteArray thirdLog;
        QTRY_VERIFY_WITH_TIMEOUT((thirdLog += third.readAllStandardError()).contains("activation requested"), 5000);

        third.terminate();
        if (!third.waitForFinished(5000)) {
            third.kill();
            third.waitForFinished(5000);
        }
    }

    void quickStartsNeverBothRun()
    {
        const QString binary = QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY"));
        QProcess a, b;
        startMonitor(a);
        startMonitor(b);
        // Exactly one of them ends at once with 0; the other keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 10000);
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = a.state() == QProcess::NotRunning ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QTest::qWait(500);
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
