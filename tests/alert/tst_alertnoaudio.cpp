// Runs with the audio server out of reach, whether or not one is running for the other tests.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "alerttest.h"
#include "testsupport.h"
#include "wavwriter.h"

using namespace AlertTest;

class TestAlertNoAudio : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        const QString dir = QCoreApplication::applicationDirPath();
        QVERIFY(WavWriter::writeTone(dir + "/end.wav", 2000));
        QVERIFY(WavWriter::writeTone(dir + "/z3_mp3.wav", 2000));
        QSettings().setValue(QStringLiteral("user_wave"), true);
    }

    void noOutputDevice() { QVERIFY(!Sound::isAvailable()); }

    // The box comes and goes as usual; no sound is made, now or 3.5 s later.
    void boxWithoutSound()
    {
        MainDialog window;
        MainDialogInspector in(window);
        bool shown = false;
        bool soundWhileOpen = true;
        whenBoxShown([&](QMessageBox *box) {
            shown = in.msgBox() == box;
            soundWhileOpen = in.sound() != nullptr;
            clickClose(box);
        });
        in.processEnded(2);
        QVERIFY(shown);
        QVERIFY(!soundWhileOpen);
        QVERIFY(!in.msgBox());
        QTest::qWait(3800);
        QVERIFY(!in.sound());
    }
};

int main(int argc, char **argv)
{
    // An empty runtime folder hides any running server, and the client must not start one.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile clientConf(runtime.filePath("client.conf"));
    if (!clientConf.open(QIODevice::WriteOnly) || clientConf.write("autospawn = no\n") <= 0)
        return 1;
    clientConf.close();
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("PULSE_CLIENTCONFIG", clientConf.fileName().toLocal8Bit());
    qunsetenv("PULSE_SERVER");

    QApplication app(argc, argv);
    TestAlertNoAudio test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alertnoaudio.moc"
