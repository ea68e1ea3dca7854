/*
 * Paints the BalancerWiev chart into a recording paint device and compares its drawing calls, one
 * text line each, with the expected geometry. A Chart pairs the widget with the device. paint
 * hands over a record and records one pass, while paintAgain records again without handing
 * anything over, so a test can change the record afterwards and see whether the widget follows.
 * The cases cover invalid reports, bars around the average, clipping at the edges, column layout
 * for 1 to 16 cells, colouring, label digits and records at the int limits.
 */
#include <QtTest>

#include <climits>

#include "balancerwiev.h"
#include "recordingpaintdevice.h"
#include "testsupport.h"

namespace {

// Names the colours the chart is expected to use, so the expectations read as words; any other
// colour falls back to its QColor::name form.
QString colourName(const QColor &c)
{
    static const QList<QPair<Qt::GlobalColor, const char *>> names = {
        {Qt::white, "white"}, {Qt::yellow, "yellow"}, {Qt::cyan, "cyan"},
        {Qt::green, "green"}, {Qt::red, "red"}, {Qt::lightGray, "lightGray"},
    };
    for (const auto &n : names)
        if (QColor(n.first) == c)
            return QString::fromLatin1(n.second);
    return c.name();
}

// Writes a pen as colour/width/style; only solid and dotted lines are told apart, and every other
// style reads as other.
QString penText(const QPen &pen)
{
    const char *style = pen.style() == Qt::SolidLine ? "solid" : pen.style() == Qt::DotLine ? "dot" : "other";
    return QStringLiteral("%1/%2/%3").arg(colourName(pen.color())).arg(pen.width()).arg(QLatin1String(style));
}

// One line per drawing call, so a failing comparison shows what differs.
QString describe(const PaintOp &op)
{
    switch (op.type) {
    case PaintOp::Line:
        return QStringLiteral("line %1,%2-%3,%4 %5")
            .arg(op.line.x1()).arg(op.line.y1()).arg(op.line.x2()).arg(op.line.y2())
            .arg(penText(op.pen));
    case PaintOp::Rect:
        return QStringLiteral("rect %1,%2 %3x%4 %5 fill %6%7")
            .arg(op.rect.x()).arg(op.rect.y()).arg(op.rect.width()).arg(op.rect.height())
            .arg(penText(op.pen), colourName(op.brush.color()))
            .arg(op.brush.style() == Qt::SolidPattern ? QString() : QStringLiteral("/pattern"));
    case PaintOp::Text:
        return QStringLiteral("text %1 @%2,%3 %4").arg(op.text).arg(op.pos.x()).arg(op.pos.y()).arg(colourName(op.pen.color()));
    default:
        return QStringLiteral("other %1").arg(int(op.type));
    }
}

QStringList describeAll(const QList<PaintOp> &ops)
{
    QStringList result;
    for (const PaintOp &op : ops)
        result.append(describe(op));
    return result;
}

// cellCount is taken from the list length as given, while the loop fills at most MaxCells slots;
// cells without a level get balance 0. Tests change kind and cellCount afterwards to build invalid
// reports.
Zentor3Data record(const QList<int> &voltages, const QList<int> &levels = {})
{
    Zentor3Data d;
    d.kind = 'B';
    d.cellCount = int(voltages.size());
    for (int i = 0; i < voltages.size() && i < Zentor3Data::MaxCells; ++i) {
        d.cells[i].voltage = voltages[i];
        d.cells[i].balance = i < levels.size() ? levels[i] : 0;
    }
    return d;
}

// The widget and the device share one size, 240x250 unless another is given, so the recorded
// coordinates match the expectations below.
struct Chart
{
    explicit Chart(QSize size = QSize(240, 250)) : device(size) { widget.resize(size); }

    QList<PaintOp> paint(Zentor3Data &d)
    {
        widget.updateData(d);
        return paintAgain();
    }
    // Clears the device first, so each result holds only the calls of this one paint pass.
    QList<PaintOp> paintAgain()
    {
        device.clear();
        device.record(&widget);
        return device.ops();
    }

    BalancerWiev widget;
    RecordingPaintDevice device;
};

QList<PaintOp> ofType(const QList<PaintOp> &ops, PaintOp::Type type)
{
    QList<PaintOp> result;
    for (const PaintOp &op : ops)
        if (op.type == type)
            result.append(op);
    return result;
}

// Red lines include both the clip marks drawn past a bar that leaves the chart and the balancing
// marks along the bottom, so the counts below add both kinds.
QList<PaintOp> redLines(const QList<PaintOp> &ops)
{
    QList<PaintOp> result;
    for (const PaintOp &op : ofType(ops, PaintOp::Line))
        if (op.pen.color() == QColor(Qt::red))
            result.append(op);
    return result;
}

} // namespace

class TestBalancerWiev : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }

    // Each row leaves the chart with nothing to draw: no report handed over, a report with zero
    // cells, or a report whose kind is not 'B'.
    void drawsNothingWithoutCellData_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("count");
        QTest::addColumn<char>("kind");
        QTest::newRow("no record yet") << false << 4 << 'B';
        QTest::newRow("no cells") << true << 0 << 'B';
        QTest::newRow("not a cell report") << true << 4 << '_';
    }
    void drawsNothingWithoutCellData()
    {
        QFETCH(bool, given);
        QFETCH(int, count);
        QFETCH(char, kind);
        Zentor3Data d = record({3345, 3340, 3341, 3343}, {0, 30, 100, 50});
        d.cellCount = count;
        d.kind = kind;
        Chart chart;
        if (given)
            chart.widget.updateData(d);
        QVERIFY(chart.paintAgain().isEmpty());
    }

    // The average is 3342.25 mV; cell 1 (3345) is the maximum and takes yellow, and cell 2 (3340)
    // is the minimum and takes cyan. Grey lines sit at the centre row 114 and 43 px either side of
    // it. The bottom band runs from level 0 at y 245 to level 100 at y 210, so levels 30 and 50
    // land at 235 and 228.
    void fourCellsAroundTheirAverage()
    {
        Zentor3Data d = record({3345, 3340, 3341, 3343}, {0, 30, 100, 50});
        Chart chart;
        const QString bar = QStringLiteral(" green/1/solid fill green");
        const QStringList expected = {
            "line 0,114-240,114 lightGray/2/dot",
            "line 0,157-240,157 lightGray/0/solid",
            "line 0,71-240,71 lightGray/0/solid",
            "text 1 @38,18 yellow",
            "rect 29,112 26x2" + bar,
            "text 2 @90,18 cyan",
            "rect 81,114 26x2" + bar,
            "text 3 @142,18 white",
            "rect 133,114 26x1" + bar,
            "text 4 @194,18 white",
            "rect 185,114 26x0" + bar, // just above the average: empty, ending above the centre line
            "line 0,245-240,245 lightGray/1/dot",
            "line 0,210-240,210 lightGray/1/dot",
            "line 29,245-55,245 red/2/solid",
            "line 81,235-107,235 red/2/solid",
            "line 133,210-159,210 red/2/solid",
            "line 185,228-211,228 red/2/solid",
        };
        QCOMPARE(describeAll(chart.paint(d)), expected);
    }

    // The average of 3416.67 mV puts cell 1 133 mV above and cell 2 117 mV below, more than the
    // chart holds. The bars stop at y 28 and at row 200, and a red mark is drawn one pixel beyond
    // each cut end, at 27 and 201.
    void barsBeyondTheAreaAreClippedAndMarked()
    {
        Zentor3Data d = record({3550, 3300, 3400});
        Chart chart;
        const QString bar = QStringLiteral(" green/1/solid fill green");
        const QStringList expected = {
            "line 0,114-240,114 lightGray/2/dot",
            "line 0,157-240,157 lightGray/0/solid",
            "line 0,71-240,71 lightGray/0/solid",
            "text 1 @48,18 yellow",
            "rect 35,28 34x86" + bar,
            "line 36,27-69,27 red/2/solid",
            "text 2 @116,18 cyan",
            "rect 103,114 34x87" + bar,
            "line 104,201-137,201 red/2/solid",
            "text 3 @184,18 white",
            "rect 171,114 34x14" + bar,
            "line 0,245-240,245 lightGray/1/dot",
            "line 0,210-240,210 lightGray/1/dot",
            "line 35,245-69,245 red/2/solid",
            "line 103,245-137,245 red/2/solid",
            "line 171,245-205,245 red/2/solid",
        };
        QCOMPARE(describeAll(chart.paint(d)), expected);
    }

    // The average is 3400 mV and the deviations are exactly 100 mV, which puts the bars on the top
    // edge 28 and on the bottom row 200. Reaching an edge without passing it adds no clip mark, so
    // only the three balancing marks remain.
    void barsReachingTheEdgesExactlyAreNotMarked()
    {
        Zentor3Data d = record({3500, 3300, 3400});
        Chart chart;
        const QList<PaintOp> ops = chart.paint(d);
        const QList<PaintOp> rects = ofType(ops, PaintOp::Rect);
        QCOMPARE(rects.size(), 3);
        QCOMPARE(rects[0].rect.top(), 28.0);
        QCOMPARE(rects[1].rect.top() + rects[1].rect.height() - 1, 200.0);
        QCOMPARE(redLines(ops).size(), 3); // balancing marks only
    }

    // Gives the expected bar width, gap and left offset per cell count on a 240-pixel chart; for
    // four cells, 29 + 4×26 + 3×26 leaves 29 px on the right as well.
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("left");
        const int table[16][3] = {
            {80, 80, 80}, {30, 60, 60}, {34, 34, 35}, {26, 26, 29}, {30, 15, 15}, {25, 12, 15},
            {21, 10, 16}, {21, 7, 11}, {19, 6, 10}, {17, 5, 12}, {15, 5, 12}, {14, 4, 14},
            {13, 4, 11}, {12, 4, 10}, {11, 3, 16}, {10, 3, 17},
        };
        for (int n = 1; n <= 16; ++n)
            QTest::addRow("240 wide, %d cells", n) << 240 << n << table[n - 1][0] << table[n - 1][1] << table[n - 1][2];
        QTest::newRow("480 wide, 16 cells") << 480 << 16 << 21 << 7 << 19;
    }
    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, barWidth);
        QFETCH(int, gap);
        QFETCH(int, left);
        // All cells at 3700 mV equal the average, so each bar is the one-pixel line on the centre
        // row 114, and level 0 puts each mark on y 245.
        Zentor3Data d = record(QList<int>(count, 3700), QList<int>(count, 0));
        Chart chart(QSize(width, 250));
        const QList<PaintOp> ops = chart.paint(d);
        const QList<PaintOp> rects = ofType(ops, PaintOp::Rect);
        const QList<PaintOp> texts = ofType(ops, PaintOp::Text);
        const QList<PaintOp> marks = redLines(ops);
        QCOMPARE(rects.size(), count);
        QCOMPARE(marks.size(), count);
        for (int i = 0; i < count; ++i) {
            // Columns repeat every barWidth + gap from left. The cell number is drawn at the bar's
            // middle less 4 px, for example 29 + 13 - 4 = 38 for the first of four cells.
            const int x = left + i * (barWidth + gap);
            QCOMPARE(rects[i].rect, QRectF(x, 114, barWidth, 1));
            QCOMPARE(texts[i].pos, QPointF(x + barWidth / 2 - 4, 18));
            QCOMPARE(marks[i].line, QLineF(x, 245, x + barWidth, 245));
        }
    }

    void allCellsEqualAreCyanOnTheCentreLine()
    {
        Zentor3Data d = record({3900, 3900, 3900, 3900, 3900});
        Chart chart;
        const QList<PaintOp> ops = chart.paint(d);
        for (const PaintOp &text : ofType(ops, PaintOp::Text))
            QCOMPARE(colourName(text.pen.color()), QStringLiteral("cyan"));
        for (const PaintOp &rect : ofType(ops, PaintOp::Rect)) {
            QCOMPARE(rect.rect.top(), 114.0);
            QCOMPARE(rect.rect.height(), 1.0);
        }
    }

    // Every cell equal to the maximum is yellow and every cell equal to the minimum is cyan, not
    // just one of each.
    void everyCellAtAnExtremeIsColoured()
    {
        Zentor3Data d = record({3600, 3500, 3600, 3550, 3500});
        Chart chart;
        QStringList colours;
        for (const PaintOp &text : ofType(chart.paint(d), PaintOp::Text))
            colours.append(colourName(text.pen.color()));
        QCOMPARE(colours, QStringList({"yellow", "cyan", "yellow", "white", "cyan"}));
    }

    // Cell labels are single digits: cell 10 shows 0, cell 11 shows 1, and so on.
    void numbersWrapAfterNine()
    {
        QList<int> voltages;
        for (int i = 0; i < 16; ++i)
            voltages.append(3600 + i);
        Zentor3Data d = record(voltages);
        Chart chart;
        QStringList numbers;
        for (const PaintOp &text : ofType(chart.paint(d), PaintOp::Text))
            numbers.append(text.text);
        QCOMPARE(numbers.join(QString()), QStringLiteral("1234567890123456"));
    }

    // A negative count draws no bars, labels or marks, only the five grey lines.
    void negativeCountDrawsTheLinesOnly()
    {
        Zentor3Data d = record({3345, 3340, 3341, 3343}, {0, 30, 100, 50});
        d.cellCount = -3;
        Chart chart;
        // Scale of a zero spread: span 200, k = 0.86, 50 mV = 43 px.
        QCOMPARE(describeAll(chart.paint(d)), QStringList({
            "line 0,114-240,114 lightGray/2/dot",
            "line 0,157-240,157 lightGray/0/solid",
            "line 0,71-240,71 lightGray/0/solid",
            "line 0,245-240,245 lightGray/1/dot",
            "line 0,210-240,210 lightGray/1/dot",
        }));
    }

    // A count above 16 draws exactly what a count of 16 draws; the voltages and levels vary, so
    // any difference would show.
    void moreThanSixteenCellsDrawsTheFirstSixteen()
    {
        QList<int> voltages;
        QList<int> levels;
        for (int i = 0; i < 16; ++i) {
            voltages.append(3590 + 3 * i);
            levels.append(6 * i);
        }
        Zentor3Data d = record(voltages, levels);
        Chart chart;
        const QStringList sixteen = describeAll(chart.paint(d));
        d.cellCount = 20;
        const QStringList twenty = describeAll(chart.paint(d));
        QCOMPARE(twenty, sixteen);
        QCOMPARE(ofType(chart.paintAgain(), PaintOp::Rect).size(), 16);
    }

    // The widget keeps reading d after updateData. Changing its kind, then assigning a new
    // two-cell record into the same object, changes the next paint pass without another
    // updateData.
    void repaintsFollowTheRecord()
    {
        Zentor3Data d = record({3345, 3340, 3341, 3343}, {0, 30, 100, 50});
        Chart chart;
        QCOMPARE(ofType(chart.paint(d), PaintOp::Rect).size(), 4);
        d.kind = '_'; // a later report without cell data
        QVERIFY(chart.paintAgain().isEmpty());
        d = record({3345, 3340});
        QCOMPARE(ofType(chart.paintAgain(), PaintOp::Rect).size(), 2);
    }

    // Crosses cell counts below, at and above the 16 cells drawn with the usual size, a 1x1 chart
    // and a very tall one.
    void extremeRecordsStayDefined_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        for (int count : {-1, 0, 16, 17, 99}) {
            for (QSize size : {QSize(240, 250), QSize(1, 1), QSize(480, 4000)})
                QTest::addRow("%d cells, %dx%d", count, size.width(), size.height()) << count << size;
        }
    }
    void extremeRecordsStayDefined()
    {
        QFETCH(int, count);
        QFETCH(QSize, size);
        Zentor3Data d = record({});
        for (int i = 0; i < Zentor3Data::MaxCells; ++i) {
            // The first eight cells sit at INT_MAX and the rest at INT_MIN, with balancing levels
            // alternating between the two extremes.
            d.cells[i].voltage = i < 8 ? INT_MAX : INT_MIN;
            d.cells[i].balance = i % 2 ? INT_MIN : INT_MAX;
        }
        d.cellCount = count;
        Chart chart(size);
        const QList<PaintOp> ops = chart.paint(d);
        // No-cell counts and charts under 100 px high only have to paint; the geometry is checked
        // for the rest.
        if (count <= 0 || size.height() < 100)
            return;
        // Sum, deviations and spread exceed an int; every bar still reaches its edge.
        const QList<PaintOp> rects = ofType(ops, PaintOp::Rect);
        QCOMPARE(rects.size(), 16);
        // The bottom edge of the bar area is four fifths of the height: 200 for 250, and 3200 for
        // 4000.
        const int B = size.height() - size.height() / 5;
        for (int i = 0; i < 16; ++i) {
            if (i >= 8)
                QCOMPARE(rects[i].rect.y() + rects[i].rect.height() - 1, qreal(B));
            else
                QCOMPARE(rects[i].rect.top(), 28.0);
        }
        // Expects 16 clip marks, one per bar, plus 16 balancing marks, one per cell.
        QCOMPARE(redLines(ops).size(), 16 + 16);
    }
};

QTEST_MAIN(TestBalancerWiev)
#include "tst_balancerwiev.moc"
