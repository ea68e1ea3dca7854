// The end of a process as reports over a pseudo-terminal bring it, and the stop command.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "alerttest.h"
#include "ptycharger.h"
#include "reportline.h"
#include "testsupport.h"
#include "wavwriter.h"

using namespace AlertTest;

class TestAlertLink : public QObject
{
    Q_OBJECT
private slots:
    // Qt loads sound files on a thread of its own; a load still running at exit leaks.
    void cleanupTestCase() { QTest::qWait(500); }

    void initTestCase()
    {
        TestSupport::initApplication();
        QVERIFY(WavWriter::writeTone(QCoreApplication::applicationDirPath() + "/end.wav", 3000));
    }

    void cleanup()
    {
        QSettings settings;
        settings.remove(QStringLiteral("bt_port"));
        settings.remove(QStringLiteral("demo_mode"));
        settings.remove(QStringLiteral("test_data"));
    }

    void stopCommandAfterBox_data()
    {
        QTest::addColumn<char>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("newProcessWhileOpen");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("abort, closed by the user") << 'M' << "Aborted" << false << stopCommand;
        QTest::newRow("completion, closed by the user") << 'E' << "End" << false << stopCommand;
        QTest::newRow("error, closed by the user") << 'S' << "Error" << false << QByteArray();
        QTest::newRow("completion, closed by a new process") << 'E' << "End" << true << QByteArray();
        QTest::newRow("abort, closed by a new process") << 'M' << "Aborted" << true << QByteArray();
    }
    void stopCommandAfterBox()
    {
        QFETCH(char, state);
        QFETCH(QString, title);
        QFETCH(bool, newProcessWhileOpen);
        QFETCH(QByteArray, sent);

        PtyCharger charger;
        QVERIFY(charger.isValid());
        QSettings().setValue(QStringLiteral("bt_port"), charger.slavePath());
        MainDialog window;
        MainDialogInspector in(window);
        QVERIFY(in.invoke("onConnect"));
        QVERIFY(in.port().isOpen());

        BoxLog boxes;
        if (newProcessWhileOpen) {
            boxes.onShown = [&](QMessageBox *) { charger.writeLine(ReportLine::chargeLine(0)); };
        }
        charger.writeLine(ReportLine::chargeLine(100));
        QTRY_COMPARE(in.data().seconds, 100);
        charger.writeLine(ReportLine::chargeLine(105, state));
        QTRY_COMPARE(boxes.events, QStringList({"shown " + title, "deleted " + title}));
        if (newProcessWhileOpen)
            QTRY_COMPARE(in.data().seconds, 0);
        QTest::qWait(500);
        QCOMPARE(charger.readAvailable(), sent);
        QCOMPARE(boxes.shown(), 1);
        QVERIFY(!in.msgBox());
        QVERIFY(!in.sound());
    }

    // An end reported while a box is open: the new process closes the first box, and the
    // second box opens once the first has gone, not inside it. Only the user's close of
    // the second sends the stop command.
    void endReportedWhileBoxOpen()
    {
        PtyCharger charger;
        QVERIFY(charger.isValid());
        QSettings().setValue(QStringLiteral("bt_port"), charger.slavePath());
        MainDialog window;
        MainDialogInspector in(window);
        QVERIFY(in.invoke("onConnect"));

        BoxLog boxes;
        boxes.onShown = [&](QMessageBox *box) {
            if (boxes.shown() == 1)
                charger.writeLine(ReportLine::chargeLine(0, 'M'));
            else
                clickClose(box);
        };
        charger.writeLine(ReportLine::chargeLine(100));
        charger.writeLine(ReportLine::chargeLine(105, 'E'));
        QTRY_COMPARE(boxes.events.size(), 4);
        QTest::qWait(500);
        QCOMPARE(boxes.events, QStringList({"shown End", "deleted End", "shown Aborted", "deleted Aborted"}));
        QCOMPARE(boxes.shown(), 2);
        QCOMPARE(in.data().seconds, 0);
        QCOMPARE(in.probki().size(), 1);
        QVERIFY(!in.msgBox());
        QCOMPARE(charger.readAvailable(), stopCommand);
    }

    // In demo mode the port stays closed, so no box ever sends the stop command.
    void demoModeSendsNothing()
    {
        PtyCharger charger;
        QVERIFY(charger.isValid());
        QTemporaryDir dir;
        const QString recording = dir.filePath("end.kvr");
        QFile file(recording);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ReportLine::chargeLine(100) + "\r\n" + ReportLine::chargeLine(105, 'E') + "\r\n" + ReportLine::chargeLine(0) + "\r\n" + ReportLine::chargeLine(5, 'M') + "\r\n");
        file.close();
        QSettings settings;
        settings.setValue(QStringLiteral("bt_port"), charger.slavePath());
        settings.setValue(QStringLiteral("demo_mode"), true);
        settings.setValue(QStringLiteral("test_data"), recording);

        MainDialog window;
        MainDialogInspector in(window);
        in.demoTimer()->stop();
        BoxLog boxes;
        for (int i = 0; i < 4; ++i)
            QVERIFY(in.invoke("demoTimer5sTick"));
        QCOMPARE(boxes.events, QStringList({"shown End", "deleted End", "shown Aborted", "deleted Aborted"}));
        QVERIFY(!in.port().isOpen());
        QTest::qWait(300);
        QCOMPARE(charger.readAvailable(), QByteArray());
    }
};

QTEST_MAIN(TestAlertLink)
#include "tst_alertlink.moc"
