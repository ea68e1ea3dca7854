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

        ConnectedWindow link;
        QVERIFY(link.connected());
        PtyCharger &charger = link.charger;
        MainDialogInspector &in = link.in;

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
        ConnectedWindow link;
        QVERIFY(link.connected());
        PtyCharger &charger = link.charger;
        MainDialogInspector &in = link.in;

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

    // Lines that reach the program with an end report, or while its box is up, are handled at
    // once and in order, whether or not the charger sends anything after them. The box on
    // screen once the last one is handled, the stop command after the user has closed it, the
    // samples and the number of processes begun all follow from the order of the reports.
    void linesWithAnEndReport_data()
    {
        // Each report's voltage makes its sample 3000 plus its number, so the order shows.
        auto line = [](int seconds, char state, int number) {
            return ReportLine::chargeLine(seconds, state, 4 * (3000 + number)) + "\r\n";
        };
        const QByteArray threeCells = ReportLine().header("#03C07____B2").field(1, "00005").field(2, "9300").text().toLatin1() + "\r\n";

        QTest::addColumn<QByteArray>("written");   // in one write
        QTest::addColumn<QByteArray>("underTheBox"); // written once a box shows
        QTest::addColumn<int>("lastSeconds");
        QTest::addColumn<QString>("title");        // of the box on screen at the end; empty: none
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<int>("processesBegun");
        QTest::newRow("completion, then a new process with other cells")
            << line(105, 'E', 1) + threeCells << QByteArray() << 5 << QString() << QByteArray()
            << QList<int>{3100} << 1;
        QTest::newRow("completion, then a new process that goes on")
            << line(105, 'E', 1) + line(110, '_', 2) + line(115, '_', 3) << QByteArray() << 115 << QString()
            << QByteArray() << QList<int>{3002, 3003} << 1;
        QTest::newRow("error, then completion of the same process")
            << line(105, 'S', 1) + line(110, 'E', 2) << QByteArray() << 110 << "End" << stopCommand
            << QList<int>{3000, 3001, 3002} << 0;
        QTest::newRow("completion, then completion")
            << line(105, 'E', 1) + line(110, 'E', 2) << QByteArray() << 110 << "End" << stopCommand
            << QList<int>{3002} << 1;
        QTest::newRow("completion three times")
            << line(105, 'E', 1) + line(110, 'E', 2) + line(115, 'E', 3) << QByteArray() << 115 << "End"
            << stopCommand << QList<int>{3003} << 2;
        QTest::newRow("error, then the charger goes on")
            << line(105, 'S', 1) + line(110, '_', 2) << QByteArray() << 110 << "Error" << QByteArray()
            << QList<int>{3000, 3001, 3002} << 0;
        QTest::newRow("error, then the charger goes on under the box")
            << line(105, 'S', 1) << line(110, '_', 2) << 110 << "Error" << QByteArray()
            << QList<int>{3000, 3001, 3002} << 0;
    }
    void linesWithAnEndReport()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, underTheBox);
        QFETCH(int, lastSeconds);
        QFETCH(QString, title);
        QFETCH(QByteArray, sent);
        QFETCH(QList<int>, samples);
        QFETCH(int, processesBegun);

        ConnectedWindow link;
        QVERIFY(link.connected());
        PtyCharger &charger = link.charger;
        MainDialogInspector &in = link.in;
        charger.writeLine(ReportLine::chargeLine(100, '_', 4 * 3000));
        QTRY_COMPARE(in.probki(), QList<int>{3000});
        const int firstProcess = in.processNumber();

        // Looks from inside whatever loop runs, a box's too, until the last report has been
        // handled and the box it leaves is up; then the user closes that box, and any box that
        // comes after it, so that a fault cannot leave the test waiting under a box.
        bool settled = false;
        int seenSeconds = -1;
        QString seenTitle;
        int seenBoxes = -1;
        QStringList laterBoxes;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            QMessageBox *box = shownBox();
            if (settled) {
                if (box) {
                    laterBoxes << box->windowTitle();
                    clickClose(box);
                }
                return;
            }
            if (box && !underTheBox.isEmpty()) {
                charger.write(underTheBox);
                underTheBox.clear();
            }
            const bool handled = in.data().seconds == lastSeconds;
            const bool boxAsExpected = title.isEmpty() ? !box && !in.msgBox() : box && box->windowTitle() == title;
            if (!(handled && boxAsExpected) && clock.elapsed() < 20000)
                return;
            settled = true;
            seenSeconds = in.data().seconds;
            seenTitle = box ? box->windowTitle() : QString();
            seenBoxes = visibleBoxes();
            if (box)
                clickClose(box);
        });
        poll.start(5);
        charger.write(written);
        QTRY_VERIFY_WITH_TIMEOUT(settled, 30000);
        QCOMPARE(seenSeconds, lastSeconds);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenBoxes, title.isEmpty() ? 0 : 1);

        QTRY_VERIFY(!in.msgBox());
        if (!sent.isEmpty())
            QVERIFY(charger.waitForReceived(sent.size()));
        QTest::qWait(300);
        QCOMPARE(charger.readAvailable(), sent);
        QCOMPARE(laterBoxes, QStringList());
        QCOMPARE(in.probki(), samples);
        QCOMPARE(in.processNumber() - firstProcess, processesBegun);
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
