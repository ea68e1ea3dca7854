/*
 * Checks the main window's size on two simulated screens. The offscreen platform reads a 480×700
 * or a 320×240 screen from a JSON file. The test expects the window maximized, with a 480×640
 * normal size only when the screen counts as high resolution. Each process covers one screen, so
 * main runs the test on the high screen and then restarts its own executable for the small one.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include "highresolution.h"
#include "windowaccess.h"
#include "testsupport.h"

// The window on a given screen size; the offscreen platform takes the size from a
// configuration file named on the command line of the platform.
class TestMainWindowScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }

    void normalSizeFollowsTheScreen()
    {
        // main sets this before the test runs, so it names the screen this process was given.
        const bool high = qEnvironmentVariableIntValue("ZENTOR3_TEST_HIGH") == 1;
        QCOMPARE(HighResolution::isHighResolutionScreen(), high);

        MainDialog window;
        QVERIFY(window.isMaximized());
        if (high)
            QCOMPARE(window.normalGeometry().size(), QSize(480, 640));
        else
            QVERIFY(window.normalGeometry().size() != QSize(480, 640));
    }
};

int main(int argc, char *argv[])
{
    // Run once per screen: this process for the VGA screen, a child for the smaller one.
    const bool child = qEnvironmentVariableIsSet("ZENTOR3_TEST_HIGH");
    // A parent run has no variable yet and takes the high screen; the child it starts gets 0.
    const bool high = !child || qEnvironmentVariableIntValue("ZENTOR3_TEST_HIGH") == 1;
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral("{\"screens\":[{\"name\":\"s0\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                              "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                   .arg(high ? 480 : 320)
                   .arg(high ? 700 : 240)
                   .toUtf8());
    file.close();
    // Set before QApplication is built, because the platform reads it then.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("ZENTOR3_TEST_HIGH", high ? "1" : "0");

    int result = 0;
    {
        // Scoped so the application is destroyed before the child process starts.
        QApplication app(argc, argv);
        TestMainWindowScreen test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (!child && result == 0) {
        QProcess smaller;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZENTOR3_TEST_HIGH", "0");
        smaller.setProcessEnvironment(env);
        smaller.setProcessChannelMode(QProcess::ForwardedChannels);
        smaller.start(QString::fromLocal8Bit(argv[0]), {});
        // The child is started only if this run passed. 3 means the child crashed or ran past 60
        // s; otherwise its exit code becomes the result.
        if (!smaller.waitForFinished(60000) || smaller.exitStatus() != QProcess::NormalExit)
            return 3;
        result = smaller.exitCode();
    }
    return result;
}

#include "tst_mainwindowscreen.moc"
