/*
 * Checks the balancer page in four ways. Before any report, it checks the form and its layout. It
 * checks the four top-row labels of pack average, minimum, maximum and spread under two locales.
 * It checks that a record passed to the page reaches the embedded chart by reference. It checks
 * that extreme values stay formatted. cleanup restores the en_US default locale that topRow
 * changes.
 */
#include <QtTest>

#include <QLabel>
#include <QVBoxLayout>

#include <climits>

#include "balancerwiev.h"
#include "ekranbalancer.h"
#include "recordingpaintdevice.h"
#include "testsupport.h"

namespace {

// Fills all sixteen cell slots, max at even indexes and min at odd ones, so any cell count shows
// both extremes in the chart.
Zentor3Data record(int count, int pack, int min, int max)
{
    Zentor3Data d;
    d.kind = 'B';
    d.cellCount = count;
    d.voltage = pack;
    d.minCellVoltage = min;
    d.maxCellVoltage = max;
    for (int i = 0; i < Zentor3Data::MaxCells; ++i)
        d.cells[i].voltage = i % 2 ? min : max;
    return d;
}

QStringList topRowTexts(const EkranBalancer &page)
{
    QStringList texts;
    for (const char *name : {"balancerVoltage", "balancerVoltageMin", "balancerVoltageMax", "balancerVoltageDelta"})
        texts.append(page.findChild<QLabel *>(QLatin1String(name))->text());
    return texts;
}

} // namespace

class TestEkranBalancer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }
    // Runs after each test function and data row, so a locale set by one row does not leak into
    // the next.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void formBeforeTheFirstReport()
    {
        // The page takes its object name and window title from its form.
        EkranBalancer page(nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("EkranBalancer"));
        QCOMPARE(page.windowTitle(), QStringLiteral("EkranBalancer"));
        QCOMPARE(topRowTexts(page), QStringList({"0.000 V", "0.000 V", "0.000 V", "0 mV"}));
        for (QLabel *label : page.findChildren<QLabel *>())
            QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

        QWidget *background = page.findChild<QWidget *>(QStringLiteral("balancerTlo"));
        QVERIFY(background);
        auto *inner = qobject_cast<QVBoxLayout *>(background->layout());
        QVERIFY(inner);
        QCOMPARE(inner->objectName(), QStringLiteral("verticalLayout_2"));
        QCOMPARE(inner->spacing(), 2);
        QCOMPARE(inner->contentsMargins(), QMargins());
        QCOMPARE(inner->count(), 2);
        auto *chart = qobject_cast<BalancerWiev *>(inner->itemAt(1)->widget());
        QVERIFY(chart);
        QCOMPARE(chart->objectName(), QStringLiteral("balancerView"));
        QCOMPARE(inner->stretch(0), 0);
        QCOMPARE(inner->stretch(1), 1);
        QCOMPARE(page.layout()->spacing(), 0);
        QCOMPARE(page.layout()->contentsMargins(), QMargins());

        // Before any report the chart has no record and paints nothing at all.
        chart->resize(240, 250);
        RecordingPaintDevice device(QSize(240, 250));
        device.record(chart);
        QVERIFY(device.ops().isEmpty());
    }

    // The average is the pack voltage over the count, in volts with three decimals. The spread is
    // max minus min in whole millivolts with the locale's group separator: 1,000 in en_US and
    // 2.334 in de_DE.
    void topRow_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pack");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QStringList>("expected");

        // 11578 / 4 = 2894.5 mV; the double product lies just below 2.8945.
        QTest::newRow("four cells") << "en_US" << 4 << 11578 << 2822 << 2930
                                    << QStringList({"2.894 V", "2.822 V", "2.930 V", "108 mV"});
        QTest::newRow("five cells") << "en_US" << 5 << 16485 << 3290 << 3301
                                    << QStringList({"3.297 V", "3.290 V", "3.301 V", "11 mV"});
        QTest::newRow("comma locale") << "de_DE" << 4 << 11578 << 2822 << 2930
                                      << QStringList({"2,894 V", "2,822 V", "2,930 V", "108 mV"});
        QTest::newRow("grouped spread") << "en_US" << 4 << 11578 << 2000 << 3000
                                        << QStringList({"2.894 V", "2.000 V", "3.000 V", "1,000 mV"});
        QTest::newRow("grouped spread, comma locale") << "de_DE" << 4 << 11578 << 1766 << 4100
                                                      << QStringList({"2,894 V", "1,766 V", "4,100 V", "2.334 mV"});
        // 11578 mV over -4 cells gives -2.894 V, while the extremes are shown as given.
        QTest::newRow("negative count") << "en_US" << -4 << 11578 << 2822 << 2930
                                        << QStringList({"-2.894 V", "2.822 V", "2.930 V", "108 mV"});
        QTest::newRow("equal extremes") << "en_US" << 3 << 9900 << 3300 << 3300
                                        << QStringList({"3.300 V", "3.300 V", "3.300 V", "0 mV"});
        QTest::newRow("no cells") << "en_US" << 0 << 11578 << 2822 << 2930
                                  << QStringList({"3 V", "2.822 V", "2.930 V", "108 mV"});
        // The spread of the extremes does not fit an int.
        QTest::newRow("extreme spread") << "en_US" << 16 << INT_MIN << INT_MIN << INT_MAX
                                        << QStringList({"-134,217.728 V", "-2,147,483.648 V", "2,147,483.648 V",
                                                        "4,294,967,295 mV"});
    }
    void topRow()
    {
        QFETCH(QString, locale);
        QFETCH(int, count);
        QFETCH(int, pack);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QStringList, expected);
        QLocale::setDefault(QLocale(locale));
        EkranBalancer page(nullptr);
        Zentor3Data d = record(count, pack, min, max);
        page.updateData(d);
        QCOMPARE(topRowTexts(page), expected);
    }

    // Sizes the chart by hand because the page is never shown, then paints the chart directly into
    // the recording device.
    void handsTheRecordToTheChart()
    {
        EkranBalancer page(nullptr);
        auto *chart = page.findChild<BalancerWiev *>(QStringLiteral("balancerView"));
        chart->resize(240, 250);
        Zentor3Data d = record(4, 11578, 2822, 2930);
        page.updateData(d);
        RecordingPaintDevice device(QSize(240, 250));
        device.record(chart);
        QCOMPARE(device.ofType(PaintOp::Rect).size(), 4);

        // The chart reads the record in place, as later reports rewrite it.
        d.cellCount = 2;
        device.clear();
        device.record(chart);
        QCOMPARE(device.ofType(PaintOp::Rect).size(), 2);
    }

    // Uses counts below, at and above the 16 cells the page can show.
    void extremeRecords_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {-1, 0, 16, 17, 99})
            QTest::addRow("%d cells", count) << count;
    }
    void extremeRecords()
    {
        QFETCH(int, count);
        EkranBalancer page(nullptr);
        page.resize(240, 320);
        // Shows the page and waits for exposure, so updateData runs against a live window with its
        // chart on screen.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        Zentor3Data d = record(count, INT_MAX, INT_MIN, INT_MAX);
        page.updateData(d);
        // INT_MAX - INT_MIN is 4,294,967,295 mV, which the label shows in full for every count.
        QCOMPARE(topRowTexts(page).last(), QStringLiteral("4,294,967,295 mV"));
    }

    // ignoreMessage makes the destructor's debug line an expected message of this test.
    void destructorSaysSo()
    {
        auto *page = new EkranBalancer(nullptr);
        QTest::ignoreMessage(QtDebugMsg, "delete EkranBalancer");
        delete page;
    }
};

QTEST_MAIN(TestEkranBalancer)
#include "tst_ekranbalancer.moc"
