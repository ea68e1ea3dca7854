/*
 * Feeds built report lines straight into MainDialog's parser through the inspector. After each
 * sequence it checks the tab titles, which tab is current, the sample list, the count of loss
 * messages and the new-process flag. A timer started once for the whole test closes every
 * end-of-process box, so parsing an end state returns instead of waiting in the box. Samples are
 * the pack voltage divided by the cell count, truncated toward zero.
 */
#include <QtTest>

#include <QSettings>

#include "windowaccess.h"
#include "reportline.h"
#include "testsupport.h"

namespace {

// One report: cell count, mode letter, battery type, process time, pack voltage,
// end-state character and cell-data mark.
QString report(int cells, char mode, int type, int seconds, int voltage, char state = '_',
               char kind = 'B')
{
    // For example, report(4, 'C', 7, …) with the default marks builds "#04C07____B2": two-digit
    // cell count, mode, two-digit type, two underscores, state, underscore, mark, then '2'.
    const QString header = QStringLiteral("#%1%2%3__%4_%5")
                               .arg(cells, 2, 10, QLatin1Char('0'))
                               .arg(QLatin1Char(mode))
                               .arg(type, 2, 10, QLatin1Char('0'))
                               .arg(QLatin1Char(state))
                               .arg(QLatin1Char(kind))
                           + QLatin1Char('2');
    // Field 1 takes the process time and field 2 the pack voltage, which is what the expected
    // samples are derived from.
    return ReportLine()
        .header(header)
        .field(1, QString::number(seconds))
        .field(2, QString::number(voltage))
        .text();
}

// Four cells, mode C, type 7, marked 'B'; the default 11578 / 4 = 2894.5 gives the sample 2894.
QString b(int seconds, int voltage = 11578) { return report(4, 'C', 7, seconds, voltage); }
// Same report with '_' as the mark, which the rows expect to give the two-tab layout.
QString noB(int seconds, int voltage = 11578) { return report(4, 'C', 7, seconds, voltage, '_', '_'); }

const QStringList twoTabs{"Data", "Graph"};
const QStringList fourTabs{"Data", "Graph", "Balancer", "Voltage"};

} // namespace

class TestTracking : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        QSettings().clear();
        // An end state opens the modal end-of-process box; close each one as the user would.
        connect(&m_boxCloser, &QTimer::timeout, []() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->isVisible())
                box->button(QMessageBox::Close)->click();
        });
        m_boxCloser.start(5);
    }

    // Before every line the test selects "Graph", so "Data" current at the end means the
    // last line started a process.
    void sequence_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<bool>("lastStartedProcess");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<int>("losses");

        // The first report starts a process, so Data becomes current and the sample is 2894.
        QTest::newRow("first report with cell data")
            << QStringList{b(100)} << fourTabs << true << QList<int>{2894} << 0;
        QTest::newRow("first report without cell data")
            << QStringList{noB(100)} << twoTabs << true << QList<int>{2894} << 0;
        // 11582 / 4 = 2895.5 gives 2895; the second report continues the process, so Graph stays
        // current and the two-tab layout stays.
        QTest::newRow("tabs follow the first report only")
            << QStringList{noB(100, 11578), b(105, 11582)} << twoTabs << false
            << QList<int>{2894, 2895} << 0;
        QTest::newRow("same process time goes on")
            << QStringList{b(100), b(100, 12000)} << fourTabs << false << QList<int>{2894, 3000} << 0;
        // The loss restarts the list with the new report alone: 12000 / 4 = 3000.
        QTest::newRow("process time going back is a loss")
            << QStringList{b(100), b(95, 12000)} << fourTabs << true << QList<int>{3000} << 1;
        // The new sample uses the new cell count: 12000 / 6 = 2000.
        QTest::newRow("cell count change is a loss")
            << QStringList{b(100), report(6, 'C', 7, 105, 12000)} << fourTabs << true
            << QList<int>{2000} << 1;
        QTest::newRow("battery type change is a loss")
            << QStringList{b(100), report(4, 'C', 5, 105, 12000)} << fourTabs << true
            << QList<int>{3000} << 1;
        QTest::newRow("mode change is a loss")
            << QStringList{b(100), report(4, 'D', 7, 105, 12000)} << fourTabs << true
            << QList<int>{3000} << 1;
        QTest::newRow("loss without cell data drops the two pages")
            << QStringList{b(100), report(4, 'D', 7, 105, 12000, '_', '_')} << twoTabs << true
            << QList<int>{3000} << 1;
        // The rejected line adds no sample and does not break the process between 100 s and 105 s.
        QTest::newRow("rejected line between two accepted")
            << QStringList{b(100), QStringLiteral("#04C07____B2,garbage"), b(105, 12000)} << fourTabs
            << false << QList<int>{2894, 3000} << 0;
        QTest::newRow("empty line between two accepted")
            << QStringList{b(100), QString(), b(105, 12000)} << fourTabs << false
            << QList<int>{2894, 3000} << 0;
        // What a rejected line decoded before failing counts as the record before the next one.
        QTest::newRow("leftovers of a rejected line count")
            << QStringList{b(100), report(6, 'X', 7, 105, 12000), b(110, 12000)} << fourTabs << true
            << QList<int>{3000} << 1;
        // A rejected battery type leaves 12, which switches the loss rule off for one report.
        QTest::newRow("no loss after a rejected battery type")
            << QStringList{b(100), report(4, 'C', 99, 105, 12000), report(4, 'D', 5, 50, 12000)}
            << fourTabs << false << QList<int>{2894, 3000} << 0;
        QTest::newRow("cell count zero adds no sample")
            << QStringList{report(0, 'C', 7, 100, 11578, '_', '_')} << twoTabs << true << QList<int>{}
            << 0;
        // 11579 / 3 = 3859.67 gives 3859, and the negative voltage gives -3859 rather than -3860.
        QTest::newRow("sample truncates toward zero")
            << QStringList{report(3, 'C', 7, 100, 11579), report(3, 'C', 7, 105, -11579)} << fourTabs
            << false << QList<int>{3859, -3859} << 0;
        // The completed report still adds 3000 and starts nothing, so Graph stays current.
        QTest::newRow("completion keeps its own sample")
            << QStringList{b(100), report(4, 'C', 7, 105, 12000, 'E')} << fourTabs << false
            << QList<int>{2894, 3000} << 0;
        // The report after an end state restarts the list at 12400 / 4 = 3100 and makes Data
        // current.
        QTest::newRow("report after completion starts a process, four tabs stay")
            << QStringList{b(100), report(4, 'C', 7, 105, 12000, 'E'), b(5, 12400)} << fourTabs << true
            << QList<int>{3100} << 0;
        QTest::newRow("report after abort starts a process")
            << QStringList{b(100), report(4, 'C', 7, 105, 12000, 'M'), b(200, 12400)} << fourTabs
            << true << QList<int>{3100} << 0;
        QTest::newRow("report after error starts a process")
            << QStringList{b(100), report(4, 'C', 7, 105, 12000, 'S'), b(200, 12400)} << fourTabs
            << true << QList<int>{3100} << 0;
        QTest::newRow("new process without cell data drops the two pages")
            << QStringList{b(100), report(4, 'C', 7, 105, 12000, 'E'), noB(5, 12400)} << twoTabs << true
            << QList<int>{3100} << 0;
        QTest::newRow("new process with cell data adds the two pages")
            << QStringList{noB(100), report(4, 'C', 7, 105, 12000, 'E', '_'), b(5, 12400)} << fourTabs
            << true << QList<int>{3100} << 0;
        // 80000 / 20 = 4000; counts above 16 are still accepted.
        QTest::newRow("more than 16 cells")
            << QStringList{report(20, 'C', 7, 100, 80000)} << fourTabs << true << QList<int>{4000} << 0;
    }

    void sequence()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, tabs);
        QFETCH(bool, lastStartedProcess);
        QFETCH(QList<int>, samples);
        QFETCH(int, losses);

        MainDialog window;
        MainDialogInspector in(window);
        DebugLines debug;
        // QTest fails the row if a declared message never arrives, and it keeps the output quiet;
        // the count checked below also catches extra loss messages.
        for (int i = 0; i < losses; ++i)
            QTest::ignoreMessage(QtDebugMsg, "zgubiona byla");

        for (const QString &line : lines) {
            // Selecting Graph before every line lets the check on currentIndex tell whether only
            // the last line reset the tabs to Data.
            in.tabs()->setCurrentIndex(1);
            in.parse(line);
        }

        QCOMPARE(in.tabTitles(), tabs);
        QCOMPARE(in.tabs()->currentIndex(), lastStartedProcess ? 0 : 1);
        QCOMPARE(in.probki(), samples);
        QCOMPARE(debug.count("zgubiona byla"), losses);
        // In the four-tab layout, the pages at indexes 2 and 3 must be the window's own balancer
        // and voltage widgets.
        if (tabs.size() == 4) {
            QCOMPARE(in.tabs()->widget(2), in.ekranBalancer());
            QCOMPARE(in.tabs()->widget(3), in.ekranVoltage());
        }
    }

    void flagFollowsEndStates_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("flagAfter");
        QTest::newRow("running") << b(100) << false;
        // Each end state sets the flag so that the next report starts a process.
        QTest::newRow("error") << report(4, 'C', 7, 100, 12000, 'S') << true;
        QTest::newRow("aborted") << report(4, 'C', 7, 100, 12000, 'M') << true;
        QTest::newRow("completed") << report(4, 'C', 7, 100, 12000, 'E') << true;
        // A fresh window already has the flag set, and a rejected line leaves it so.
        QTest::newRow("rejected") << QStringLiteral("no report") << true;
    }

    void flagFollowsEndStates()
    {
        QFETCH(QString, line);
        QFETCH(bool, flagAfter);
        MainDialog window;
        MainDialogInspector in(window);
        QVERIFY(in.newProcess());
        in.parse(line);
        QCOMPARE(in.newProcess(), flagAfter);
    }

    void pagesSeeAcceptedReportsOnly()
    {
        MainDialog window;
        MainDialogInspector in(window);
        auto *dataVoltage = in.ekranData()->findChild<QLabel *>("dataVoltage");
        auto *graphVoltage = in.ekranGraph()->findChild<QLabel *>("graphVoltage");
        QVERIFY(dataVoltage && graphVoltage);

        in.parse(b(100, 11578));
        const QString dataFirst = dataVoltage->text();
        const QString graphFirst = graphVoltage->text();

        // Rejected at the current field, after the new voltage went into the record.
        in.parse(ReportLine(b(105, 12000)).field(3, "x"));
        QCOMPARE(in.data().voltage, 12000);
        QCOMPARE(dataVoltage->text(), dataFirst);
        QCOMPARE(graphVoltage->text(), graphFirst);

        // An accepted line with the same 12000 now reaches both pages, so both labels move away
        // from their 11578-based text.
        in.parse(b(110, 12000));
        QVERIFY(dataVoltage->text() != dataFirst);
        QVERIFY(graphVoltage->text() != graphFirst);
    }

    // Complements the "rejected" row: here the flag is clear before the bad line and must stay
    // clear, with the sample list untouched.
    void rejectedLineKeepsTheFlag()
    {
        MainDialog window;
        MainDialogInspector in(window);
        in.parse(b(100));
        QVERIFY(!in.newProcess());
        in.parse(QStringLiteral("#garbage"));
        QVERIFY(!in.newProcess());
        QCOMPARE(in.probki(), QList<int>{2894});
    }

private:
    // Started in initTestCase and kept for the whole test object, so every test function gets its
    // boxes closed.
    QTimer m_boxCloser;
};

QTEST_MAIN(TestTracking)
#include "tst_tracking.moc"
