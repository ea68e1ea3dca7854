// A charger left alone after the end of a charge keeps sending its end report.
#include <QSettings>
#include <QtTest>

#include <algorithm>

#include "alerttest.h"
#include "ptycharger.h"
#include "reportline.h"
#include "testsupport.h"

using namespace AlertTest;

class TestLeftAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }

    // A charger left alone repeats its end report until it is stopped. Each report is
    // written as soon as the previous one shows: the window keeps one box on screen and
    // runs every box from the same depth of the stack, however many reports come, and
    // handles them all in order. Only the user's close of the last box may send the
    // stop command, once.
    void endReportsOfAChargerLeftAlone_data()
    {
        QTest::addColumn<char>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("boxPerReport");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("reports");
        QTest::newRow("completion") << 'E' << "End" << true << stopCommand << 2000;
        QTest::newRow("abort") << 'M' << "Aborted" << true << stopCommand << 1000;
        QTest::newRow("error") << 'S' << "Error" << false << QByteArray() << 3000;
    }
    void endReportsOfAChargerLeftAlone()
    {
        QFETCH(char, state);
        QFETCH(QString, title);
        QFETCH(bool, boxPerReport);
        QFETCH(QByteArray, sent);
        QFETCH(int, reports);

        ConnectedWindow link;
        QVERIFY(link.connected());
        PtyCharger &charger = link.charger;
        MainDialogInspector &in = link.in;

        // Distinct samples, so their order shows.
        auto reportNo = [&](int i) { return ReportLine::chargeLine(100 + i, state, 4 * (3000 + i)); };
        int written = 0;
        int boxesShown = 0;
        int mostVisible = 0;
        quintptr firstDepth = 0;
        qint64 deepest = 0;
        QStringList wrongBoxes;
        QPointer<QMessageBox> lastBox;
        bool done = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            mostVisible = std::max(mostVisible, visibleBoxes());
            QMessageBox *box = shownBox();
            if (!box || in.data().seconds != 100 + written || (boxPerReport && box == lastBox))
                return;
            const auto depth = reinterpret_cast<quintptr>(__builtin_frame_address(0));
            if (!firstDepth)
                firstDepth = depth;
            deepest = std::max(deepest, qint64(firstDepth) - qint64(depth));
            if (box != lastBox)
                ++boxesShown;
            lastBox = box;
            if (box->windowTitle() != title && wrongBoxes.size() < 5)
                wrongBoxes << QString::number(written) + ": " + box->windowTitle();
            if (++written < reports) {
                charger.writeLine(reportNo(written));
            } else {
                poll.stop();
                done = true;
                clickClose(box);
            }
        });
        poll.start(0);
        charger.writeLine(reportNo(0));
        QTRY_VERIFY_WITH_TIMEOUT(done, 240000);
        QTRY_VERIFY(!in.msgBox());
        QTest::qWait(300);

        QCOMPARE(written, reports);
        QCOMPARE(mostVisible, 1);
        QCOMPARE(boxesShown, boxPerReport ? reports : 1);
        QCOMPARE(wrongBoxes, QStringList());
        // Every box ran at the depth of the first; one nested box loop alone takes
        // kilobytes, so a few thousand would show.
        QVERIFY2(deepest < 16 * 1024, qPrintable(QString::number(deepest)));
        QCOMPARE(charger.readAvailable(), sent);

        QList<int> samples;
        for (int i = boxPerReport ? reports - 1 : 0; i < reports; ++i)
            samples << 3000 + i;
        QCOMPARE(in.probki(), samples);
        QVERIFY(in.newProcess());
        QVERIFY(!in.sound());
    }
};

QTEST_MAIN(TestLeftAlone)
#include "tst_leftalone.moc"
