/*
 * Tests the EkranGraph page: its widget tree and layout, the label texts it writes from a
 * Zentor3Data report under several locales and in per-cell mode, the trend picture that compares
 * successive pack voltages, and how the sample list and graph span reach its GraphView. Each test
 * builds a fresh page with no parent and drives it only through updateData, setJednaCela and
 * reloadGraphSettings. labelTexts compares just the labels named in the expected map, so each data
 * row lists only the texts it changes. The row texts rely on lifeCharge giving a four-cell LiFe
 * charge report.
 */
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QSettings>
#include <QtTest>

#include <climits>

#include "ekrangraph.h"
#include "graphview.h"
#include "pagerecords.h"
#include "recordingpaintdevice.h"
#include "testsupport.h"

using namespace PageRecords;

namespace {

// Degree sign used in the temperature part of the graphLabel text.
const QString Degree = QStringLiteral("\u00B0");
// Resource paths of the three trend pictures; a test compares pixmaps only when the resource file
// exists, so the checks still run without the icons.
const QString Level = QStringLiteral(":/icons/wnic.png");
const QString Up = QStringLiteral(":/icons/wgore.png");
const QString Down = QStringLiteral(":/icons/wdol.png");

// Reads the trend picture from the label's "picture" property and returns a marker text when the
// label is missing, so a missing label fails the comparison rather than crashing the test.
QString trendPicture(const EkranGraph &page)
{
    const QLabel *label = page.findChild<QLabel *>("graphVoltageDelta");
    return label ? label->property("picture").toString() : QStringLiteral("<no label>");
}

} // namespace

class TestEkranGraph : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initApplication(); }

    // Checks the page's structure: five items in the inner column, where only the GraphView at
    // index 3 stretches, plus the fixed-size trend label and the initial label texts.
    void form()
    {
        EkranGraph page(nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("ekranGraph"));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QWidget *background = page.findChild<QWidget *>("graphTlo");
        QVERIFY(background);
        QLayout *inner = background->layout();
        QCOMPARE(inner->objectName(), QStringLiteral("verticalLayout_2"));
        QCOMPARE(inner->count(), 5);
        auto *column = qobject_cast<QVBoxLayout *>(inner);
        QVERIFY(column);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(column->stretch(i), i == 3 ? 1 : 0);
        auto *view = qobject_cast<GraphView *>(inner->itemAt(3)->widget());
        QVERIFY(view);
        QCOMPARE(view->objectName(), QStringLiteral("graphView"));
        QCOMPARE(view->parentWidget(), background);
        QCOMPARE(inner->itemAt(0)->layout()->spacing(), 1);
        QCOMPARE(inner->itemAt(1)->layout()->spacing(), 4);
        QCOMPARE(inner->itemAt(2)->widget()->objectName(), QStringLiteral("graphLabel"));
        QLayout *bottom = inner->itemAt(4)->layout();
        QCOMPARE(bottom->objectName(), QStringLiteral("horizontalLayout_2"));
        QCOMPARE(bottom->contentsMargins().left(), 10);
        QCOMPARE(bottom->contentsMargins().right(), 10);
        QCOMPARE(bottom->contentsMargins().bottom(), 0);

        const Texts initial{{"graphMode", "-----"},   {"graphType", "-----"},   {"graphVoltage", "0.00V"},
                            {"graphVoltageDelta", ""}, {"graphCurrent", "0.00A"}, {"graphLabel", ""},
                            {"graphTime", "00:00:00"}, {"graphEnergy", "0.000 Ah"}};
        QCOMPARE(labelTexts(page, initial), initial);
        QLabel *delta = page.findChild<QLabel *>("graphVoltageDelta");
        // The trend label keeps a fixed 7x9 size whichever picture it shows.
        QCOMPARE(delta->minimumSize(), QSize(7, 9));
        QCOMPARE(delta->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(delta->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        if (QFile::exists(Level))
            QCOMPARE(delta->pixmap().cacheKey(), QPixmap(Level).cacheKey());
    }

    // For 11578 mV over 4 cells, the pack reading is "11.58 V"; switching to one cell shows 11578
    // / 4 = 2894.5, printed as "2.894 Vc".
    void workedExample()
    {
        EkranGraph page(nullptr);
        Zentor3Data data = lifeCharge();
        QList<int> samples;
        page.updateData(data, &samples);
        const Texts expected{{"graphType", " 4xLiFe"},
                             {"graphMode", "Charge"},
                             {"graphVoltage", "11.58 V"},
                             {"graphCurrent", " 0.45 A"},
                             {"graphEnergy", "0.000 Ah"},
                             {"graphTime", "00:00:05"},
                             {"graphLabel", "T:22.5 " + Degree + "C Ri:-.---  D:108 mV Ib:0.50A B:0%"}};
        QCOMPARE(labelTexts(page, expected), expected);
        QCOMPARE(trendPicture(page), Up);
        page.setJednaCela(true);
        QCOMPARE(page.findChild<QLabel *>("graphVoltage")->text(), QStringLiteral("2.894 Vc"));
    }

    // Each row names a locale, the one-cell switch, a report and only the label texts it expects;
    // rows built with "with" change a copy of the lifeCharge report.
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("oneCell");
        QTest::addColumn<Zentor3Data>("record");
        QTest::addColumn<Texts>("expected");

        const Zentor3Data life = lifeCharge();
        auto with = [&life](auto change) {
            Zentor3Data data = life;
            change(data);
            return data;
        };

        // Under de_DE, decimals use a comma while the balancer current "Ib:0.50A" keeps its point.
        QTest::newRow("German: comma except the balancer current") << "de_DE" << false << life
            << Texts{{"graphVoltage", "11,58 V"},
                     {"graphCurrent", " 0,45 A"},
                     {"graphEnergy", "0,000 Ah"},
                     {"graphLabel", "T:22,5 " + Degree + "C Ri:-,---  D:108 mV Ib:0.50A B:0%"}};
        // The spread grows to 1234 mV and gets the German group separator "1.234".
        QTest::newRow("German grouping of the spread") << "de_DE" << false
            << with([](Zentor3Data &d) { d.maxCellVoltage = 4056; d.resistance = 25; })
            << Texts{{"graphLabel", "T:22,5 " + Degree + "C Ri:0,025  D:1.234 mV Ib:0.50A B:0%"}};
        // A cell kind of '_' drops the spread and balancer parts, and temperature 0 prints as
        // dashes.
        QTest::newRow("no cell data: the line ends after the resistance") << "en_US" << false
            << with([](Zentor3Data &d) { d.kind = '_'; d.temperature = 0; })
            << Texts{{"graphLabel", "T:--.- " + Degree + "C Ri:-.--- "}};
        QTest::newRow("temperature 5.5, balancer levels") << "en_US" << false
            << with([](Zentor3Data &d) { d.temperature = 55; d.maxBalance = 90; d.balancerCurrent = 1000; })
            << Texts{{"graphLabel", "T: 5.5 " + Degree + "C Ri:-.---  D:108 mV Ib:1.00A B:90%"}};
        QTest::newRow("discharge") << "en_US" << false << with([](Zentor3Data &d) { d.mode = 1; })
            << Texts{{"graphCurrent", "-0.45 A"}, {"graphMode", "Discharge"}};
        QTest::newRow("mode none") << "en_US" << false << with([](Zentor3Data &d) { d.mode = 3; })
            << Texts{{"graphMode", "-----"}};
        QTest::newRow("12 cells") << "en_US" << false << with([](Zentor3Data &d) { d.cellCount = 12; })
            << Texts{{"graphType", "12xLiFe"}};
        // The precision drops at 100 Ah: 99999 shows three decimals, and 100000 shows "100.00 Ah".
        QTest::newRow("capacity 99999") << "en_US" << false << with([](Zentor3Data &d) { d.capacity = 99999; })
            << Texts{{"graphEnergy", "99.999 Ah"}};
        QTest::newRow("capacity 100000") << "en_US" << false << with([](Zentor3Data &d) { d.capacity = 100000; })
            << Texts{{"graphEnergy", "100.00 Ah"}};
        QTest::newRow("time") << "en_US" << false
            << with([](Zentor3Data &d) { d.hours = 123; d.minutes = 4; d.secs = 9; })
            << Texts{{"graphTime", "123:04:09"}};
        QTest::newRow("one cell, no cells") << "en_US" << true << with([](Zentor3Data &d) { d.cellCount = 0; })
            << Texts{{"graphVoltage", "0.000 Vc"}, {"graphType", "-----"}};
        // A report divides in floating point: 11579 / 4 = 2894.75, which rounds to "2.895 Vc".
        QTest::newRow("one cell, 11579 over 4") << "en_US" << true
            << with([](Zentor3Data &d) { d.voltage = 11579; }) << Texts{{"graphVoltage", "2.895 Vc"}};
        // This page widens through float: 16777217 becomes 16777216 first.
        QTest::newRow("values beyond float's integers") << "en_US" << false
            << with([](Zentor3Data &d) { d.temperature = 16777217; d.resistance = 16777217; d.kind = '_'; })
            << Texts{{"graphLabel", "T:1,677,721.6 " + Degree + "C Ri:16,777.216 "}};
        // INT_MAX minus INT_MIN is computed wider than int: 2147483647 + 2147483648 = 4294967295
        // mV.
        QTest::newRow("spread beyond int") << "en_US" << false
            << with([](Zentor3Data &d) { d.maxCellVoltage = INT_MAX; d.minCellVoltage = INT_MIN; d.temperature = 0; })
            << Texts{{"graphLabel", "T:--.- " + Degree + "C Ri:-.---  D:4,294,967,295 mV Ib:0.50A B:0%"}};
        // Negating INT_MIN mA for discharge gives 2147483.648 A, shown as "2,147,483.65 A".
        QTest::newRow("discharge of INT_MIN mA") << "en_US" << false
            << with([](Zentor3Data &d) { d.mode = 1; d.current = INT_MIN; })
            << Texts{{"graphCurrent", "2,147,483.65 A"}};
    }

    // The locale is set before the page is built, so every number the page formats follows it.
    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(bool, oneCell);
        QFETCH(Zentor3Data, record);
        QFETCH(Texts, expected);
        LocaleScope scope(locale);
        EkranGraph page(nullptr);
        page.setJednaCela(oneCell);
        QList<int> samples;
        page.updateData(record, &samples);
        QCOMPARE(labelTexts(page, expected), expected);
    }

    // The picture compares pack voltages with the previous report, the first with 0.
    void trend_data()
    {
        // The voltages are reported to one page in order, and only the picture after the last
        // report is checked.
        QTest::addColumn<QList<int>>("voltages");
        QTest::addColumn<bool>("oneCell");
        QTest::addColumn<QString>("picture");
        QTest::newRow("first report") << QList<int>{11578} << false << Up;
        // The first report is compared with 0, so 0 mV gives Level, and -5 mV gives Down.
        QTest::newRow("first report at 0 mV") << QList<int>{0} << false << Level;
        QTest::newRow("equal") << QList<int>{11578, 11578} << false << Level;
        QTest::newRow("lower") << QList<int>{11578, 11577} << false << Down;
        QTest::newRow("higher") << QList<int>{11578, 11579} << false << Up;
        // The trend follows the pack voltage even when the page shows per-cell values.
        QTest::newRow("pack voltage also with one cell") << QList<int>{11578, 11577} << true << Down;
        QTest::newRow("negative first report") << QList<int>{-5} << false << Down;
    }

    void trend()
    {
        QFETCH(QList<int>, voltages);
        QFETCH(bool, oneCell);
        QFETCH(QString, picture);
        EkranGraph page(nullptr);
        page.setJednaCela(oneCell);
        QList<int> samples;
        Zentor3Data data = lifeCharge();
        for (int v : voltages) {
            data.voltage = v;
            page.updateData(data, &samples);
        }
        QCOMPARE(trendPicture(page), picture);
        if (QFile::exists(picture)) {
            const QLabel *label = page.findChild<QLabel *>("graphVoltageDelta");
            QCOMPARE(label->pixmap().cacheKey(), QPixmap(picture).cacheKey());
        }
    }

    // Switching the mode reformats the voltage from a stored value without a report. For 11579 mV
    // over 4 cells, the switch shows 2.894 (integer division), and the next report shows 2.895
    // (rounded); switching back gives "11.58 V" again.
    void oneCellSwitch()
    {
        EkranGraph page(nullptr);
        QLabel *voltage = page.findChild<QLabel *>("graphVoltage");
        page.setJednaCela(true);
        QCOMPARE(voltage->text(), QStringLiteral("0.000 Vc"));
        page.setJednaCela(false);
        // With no report yet, pack mode shows " 0.00 V", padded with a space unlike the initial
        // "0.00V" text.
        QCOMPARE(voltage->text(), QStringLiteral(" 0.00 V"));

        QList<int> samples;
        Zentor3Data data = lifeCharge();
        data.voltage = 11579;
        page.updateData(data, &samples);
        QCOMPARE(voltage->text(), QStringLiteral("11.58 V"));
        page.setJednaCela(true);
        QCOMPARE(voltage->text(), QStringLiteral("2.894 Vc"));
        page.updateData(data, &samples);
        QCOMPARE(voltage->text(), QStringLiteral("2.895 Vc"));
        page.setJednaCela(false);
        QCOMPARE(voltage->text(), QStringLiteral("11.58 V"));
    }

    // INT_MIN / -1 traps on x86: the stored average saturates instead.
    void storedAverageOfInt_MinOverMinusOne()
    {
        EkranGraph page(nullptr);
        QList<int> samples;
        Zentor3Data data = lifeCharge();
        // INT_MIN mV over -1 cells would overflow; the stored average becomes INT_MAX, which float
        // shows as 2147483648 / 1000.
        data.voltage = INT_MIN;
        data.cellCount = -1;
        page.updateData(data, &samples);
        page.setJednaCela(true);
        // float(INT_MAX) is 2^31.
        QCOMPARE(page.findChild<QLabel *>("graphVoltage")->text(), QStringLiteral("2,147,483.648 Vc"));
    }

    // The page hands its list and battery type to the graph, which draws the list in
    // place: a later append shows without a further report.
    void listReachesTheGraph()
    {
        // The span is set before the page exists because the view reads it when it is built.
        QSettings().setValue("graph_time", "15min");
        EkranGraph page(nullptr);
        page.resize(240, 320);
        auto *view = page.findChild<GraphView *>("graphView");
        QList<int> samples{3300, 3310, 3320, 3330, 3340};
        Zentor3Data data = lifeCharge();
        page.updateData(data, &samples);
        // Records a view's paint into a RecordingPaintDevice and keeps only the line operations,
        // so two views can be compared line by line.
        auto lines = [](GraphView *graph) {
            RecordingPaintDevice device(graph->size());
            device.record(graph);
            QList<QLineF> found;
            for (const PaintOp &op : device.ofType(PaintOp::Line))
                found << op.line;
            return found;
        };
        const QList<QLineF> drawn = lines(view);
        QVERIFY(view->width() > 100 && view->height() > 50);

        // A separate view of the same size and data must draw exactly what the page's view draws.
        GraphView alone;
        alone.resize(view->size());
        alone.updateData(&samples, data);
        QCOMPARE(drawn, lines(&alone));
        QVERIFY(drawn.size() > 5 + 2);

        // Appending to the list, with no new report, changes the page's drawing, which shows that
        // the view holds the list itself and not a copy.
        samples.append(2100);
        QCOMPARE(lines(view), lines(&alone));
        QVERIFY(lines(view) != drawn);
    }

    void reloadGraphSettings()
    {
        QSettings().setValue("graph_time", "15min");
        EkranGraph page(nullptr);
        auto *view = page.findChild<GraphView *>("graphView");
        view->resize(240, 160);
        auto fullTicks = [view] {
            RecordingPaintDevice device(QSize(240, 160));
            device.record(view);
            int ticks = 0;
            for (const PaintOp &op : device.ofType(PaintOp::Line))
                ticks += op.line.dy() == 10 ? 1 : 0;
            return ticks;
        };
        QCOMPARE(fullTicks(), 2);
        // Changing the setting has no effect until reloadGraphSettings is called; then the span
        // changes from 2 full ticks (15min) to 7 (60min).
        QSettings().setValue("graph_time", "60min");
        QCOMPARE(fullTicks(), 2);
        page.reloadGraphSettings();
        QCOMPARE(fullTicks(), 7);
    }
};

QTEST_MAIN(TestEkranGraph)
#include "tst_ekrangraph.moc"
