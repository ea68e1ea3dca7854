/*
 * Tests GraphView's painting by recording each paint into a RecordingPaintDevice and turning the
 * operations into text lines of a pen name and rounded end points. The paint helper sets the
 * graph_time span in QSettings before building a view, so the span read at construction applies. A
 * paint gives the axis, full and half ticks, one bar per chosen sample stepping 2 pixels from the
 * right, one more bar for the newest sample at the right edge, and then two reference lines. The
 * cases cover widget and paint rectangle sizes, span settings, extreme sample values and very long
 * lists.
 */
#include <QPaintEvent>
#include <QSettings>
#include <QtTest>

#include <climits>

#include "graphview.h"
#include "recordingpaintdevice.h"
#include "testsupport.h"
#include "zentor3data.h"

namespace {

// One recorded line as text: pen name, then the two end points.
QString penName(const QPen &pen)
{
    // A width other than 2 comes first, so any pen of another width is named by its width whatever
    // its colour.
    if (pen.widthF() != 2.0)
        return QStringLiteral("width%1").arg(pen.widthF());
    if (pen.color() == QColor(Qt::gray) && pen.style() == Qt::SolidLine)
        return QStringLiteral("axis");
    if (pen.color() == QColor(Qt::green) && pen.style() == Qt::SolidLine)
        return QStringLiteral("sample");
    if (pen.color() == QColor(Qt::lightGray) && pen.style() == Qt::DotLine)
        return QStringLiteral("ref");
    // Any other pen is named by colour and style number, so an unexpected pen shows up in the
    // mismatch.
    return QStringLiteral("pen(%1,%2)").arg(pen.color().name()).arg(int(pen.style()));
}

QString line(const QString &pen, int x1, int y1, int x2, int y2)
{
    return QStringLiteral("%1 %2,%3 %4,%5").arg(pen).arg(x1).arg(y1).arg(x2).arg(y2);
}

// Non-line operations become "op" plus their type number, so their place in the order is kept.
QStringList describe(const QList<PaintOp> &ops)
{
    QStringList lines;
    for (const PaintOp &op : ops) {
        if (op.type != PaintOp::Line) {
            lines << QStringLiteral("op%1").arg(int(op.type));
            continue;
        }
        lines << line(penName(op.pen), qRound(op.line.x1()), qRound(op.line.y1()), qRound(op.line.x2()),
                      qRound(op.line.y2()));
    }
    return lines;
}

QString axis(int w, int b) { return line("axis", 0, b, w, b); }
// A full tick runs 10 pixels below the axis row and a half tick 6; other tests count full ticks by
// that height.
QString fullTick(int x, int b) { return line("axis", x, b, x, b + 10); }
QString halfTick(int x, int b) { return line("axis", x, b, x, b + 6); }
// A bar ends one row above the axis row b.
QString bar(int x, int y, int b) { return line("sample", x, y, x, b - 1); }
QString reference(int y, int w) { return line("ref", 0, y, w, y); }

// Ticks of the 240x160 widget at the shortest span: x 239, 89, -61.
QStringList shortSpanTicks()
{
    return {fullTick(239, 150), halfTick(164, 150), fullTick(89, 150), halfTick(14, 150)};
}

// Row of a LiFe voltage on a 150-row axis, in exact arithmetic: K = 3/32.
int lifeRow(int mv)
{
    const int scaled = (mv - 2200) * 3;
    return 150 - (scaled >= 0 ? scaled / 32 : -((-scaled) / 32));
}

// A default record with only the battery type set; type 7 is used for the LiFe range.
Zentor3Data recordOfType(int type)
{
    Zentor3Data data;
    data.batteryType = type;
    return data;
}

// Paints with a paint event rectangle of its own choosing, so sizes a real
// paint event never has can be tried.
class FixedRectView : public GraphView
{
public:
    QRect eventRect;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPaintEvent event(eventRect);
        GraphView::paintEvent(&event);
    }
};

} // namespace

class TestGraphView : public QObject
{
    Q_OBJECT

private:
    void setSpan(const QString &value)
    {
        QSettings settings;
        if (value.isNull())
            settings.remove("graph_time");
        else
            settings.setValue("graph_time", value);
    }

    // A null samples pointer leaves the view without a list. An empty region is passed on to
    // RecordingPaintDevice::record in place of a paint region.
    QStringList paint(const QString &span, const QSize &size, QList<int> *samples, int type = 7,
                      const QRegion &region = QRegion())
    {
        setSpan(span);
        GraphView view;
        view.resize(size);
        Zentor3Data data = recordOfType(type);
        if (samples)
            view.updateData(samples, data);
        RecordingPaintDevice device(size);
        device.record(&view, region);
        return describe(device.ops());
    }

private slots:
    void initTestCase() { TestSupport::initApplication(); }

    void workedExample()
    {
        // Bars step 2 pixels from x 232 to 238, one per sample, and the newest sample, 3340, is
        // drawn again at the edge x 239. Rows follow lifeRow: 3300 gives row 47 and 3340 gives row
        // 44.
        QList<int> samples{3300, 3310, 3320, 3330, 3340};
        const QStringList expected = QStringList{axis(240, 150)} + shortSpanTicks()
            + QStringList{bar(232, 47, 150), bar(234, 46, 150), bar(236, 45, 150), bar(238, 44, 150),
                          bar(239, 44, 150), reference(15, 240), reference(94, 240)};
        QCOMPARE(paint("15min", QSize(240, 160), &samples), expected);
    }

    void variations_data()
    {
        QTest::addColumn<QString>("span");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<QStringList>("expected");

        const QStringList refs{reference(15, 240), reference(94, 240)};
        const QStringList ticks = QStringList{axis(240, 150)} + shortSpanTicks();

        // 2100 maps to row 159. Inside the loop that row is limited to the axis at 150, but the
        // edge bar keeps 159.
        QTest::newRow("newest below the axis: limited in the loop, not at the edge")
            << "15min" << QSize(240, 160) << QList<int>{3300, 3310, 3320, 3330, 2100}
            << ticks + QStringList{bar(232, 47, 150), bar(234, 46, 150), bar(236, 45, 150),
                                   bar(238, 150, 150), bar(239, 159, 150)} + refs;
        // 4000 maps to row -18, which is limited to the top row 0.
        QTest::newRow("oldest above the axis: limited to the top")
            << "15min" << QSize(240, 160) << QList<int>{4000, 3310, 3320, 3330, 3340}
            << ticks + QStringList{bar(232, 0, 150), bar(234, 46, 150), bar(236, 45, 150),
                                   bar(238, 44, 150), bar(239, 44, 150)} + refs;
        QTest::newRow("one sample: one bar and the same at the edge")
            << "15min" << QSize(240, 160) << QList<int>{3300}
            << ticks + QStringList{bar(237, 47, 150), bar(239, 47, 150)} + refs;
        // At 480 pixels the ticks step 150 from x 479, and the three samples fill five bars, so a
        // sample can cover two bars.
        QTest::newRow("wide widget, short span: a sample fills two bars")
            << "15min" << QSize(480, 160) << QList<int>{3300, 3310, 3320}
            << QStringList{axis(480, 150), fullTick(479, 150), halfTick(329, 150), fullTick(179, 150),
                           halfTick(29, 150), bar(471, 47, 150), bar(473, 47, 150), bar(475, 46, 150),
                           bar(477, 45, 150), bar(479, 45, 150), reference(15, 480), reference(94, 480)};
        QTest::newRow("empty list: axis and ticks only")
            << "15min" << QSize(240, 160) << QList<int>{} << ticks;
        // At 60min, full ticks step 39 pixels and continue past the left edge to a half tick at
        // -13.
        QTest::newRow("longest span: ticks every 39 pixels")
            << "60min" << QSize(240, 160) << QList<int>{}
            << QStringList{axis(240, 150), fullTick(239, 150), halfTick(219, 150), fullTick(200, 150),
                           halfTick(180, 150), fullTick(161, 150), halfTick(141, 150), fullTick(122, 150),
                           halfTick(102, 150), fullTick(83, 150), halfTick(63, 150), fullTick(44, 150),
                           halfTick(24, 150), fullTick(5, 150), halfTick(-13, 150)};
    }

    void variations()
    {
        QFETCH(QString, span);
        QFETCH(QSize, size);
        QFETCH(QList<int>, samples);
        QFETCH(QStringList, expected);
        QCOMPARE(paint(span, size, &samples), expected);
    }

    // With no list given, the view still paints the axis and ticks.
    void noListYet()
    {
        setSpan("15min");
        GraphView view;
        view.resize(240, 160);
        RecordingPaintDevice device(QSize(240, 160));
        device.record(&view);
        QCOMPARE(describe(device.ops()), QStringList{axis(240, 150)} + shortSpanTicks());
    }

    // 200 samples give 120 loop bars from x -1 to 237 plus the edge bar, 121 in all. The first
    // indices follow 200 - 192 = 8 and then steps of 1.6: 9.6, 11.2, 12.8 and 14.4, truncated to
    // 9, 11, 12 and 14.
    void moreSamplesThanFit()
    {
        QList<int> samples;
        for (int i = 0; i < 200; ++i)
            samples << 3000 + i;
        const QStringList lines = paint("15min", QSize(240, 160), &samples);

        QStringList bars;
        for (const QString &l : lines)
            if (l.startsWith("sample"))
                bars << l;
        QCOMPARE(bars.size(), 121);
        // The newest 192 take part: bars from x = -1 in steps of 2, every 1.6th sample.
        const int firstIndices[] = {8, 9, 11, 12, 14};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(bars.at(i), bar(-1 + 2 * i, lifeRow(3000 + firstIndices[i]), 150));
        QCOMPARE(bars.at(119), bar(237, lifeRow(3198), 150));
        QCOMPARE(bars.at(120), bar(239, lifeRow(3199), 150));
    }

    // Forty equal samples give 26 loop bars, and the 26th already sits at x 239, the same place as
    // the edge bar.
    void lastBarCanLandOnTheEdge()
    {
        QList<int> samples(40, 3000);
        const QStringList lines = paint("15min", QSize(240, 160), &samples);
        QStringList bars;
        for (const QString &l : lines)
            if (l.startsWith("sample"))
                bars << l;
        QCOMPARE(bars.size(), 26 + 1);
        QCOMPARE(bars.at(25), bar(239, lifeRow(3000), 150));
    }

    // Only the exact texts 15min and 30min shorten the span. A missing key, empty text, other case
    // or unknown text all fall back to the 60min ticks.
    void spanFromSettings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<int>>("fullTicks");
        const QList<int> longest{239, 200, 161, 122, 83, 44, 5};
        QTest::newRow("15min") << "15min" << QList<int>{239, 89};
        QTest::newRow("30min") << "30min" << QList<int>{239, 161, 83, 5};
        QTest::newRow("60min") << "60min" << longest;
        QTest::newRow("missing key") << QString() << longest;
        QTest::newRow("empty text") << "" << longest;
        QTest::newRow("case differs") << "15MIN" << longest;
        QTest::newRow("unknown") << "45min" << longest;
    }

    void spanFromSettings()
    {
        QFETCH(QString, value);
        QFETCH(QList<int>, fullTicks);
        QList<int> none;
        QList<int> found;
        for (const QString &l : paint(value, QSize(240, 160), &none)) {
            // After splitting on spaces and commas, field 4 is y2, and 160 marks a full tick below
            // the axis at 150.
            const QStringList parts = l.split(QRegularExpression("[ ,]"));
            if (parts.at(0) == "axis" && parts.at(4) == "160")
                found << parts.at(1).toInt();
        }
        QCOMPARE(found, fullTicks);
    }

    // The view keeps the span it read when built (15min: axis and 4 ticks) until readGraphSettings
    // reads 30min (axis and 8 ticks).
    void spanIsReread()
    {
        setSpan("15min");
        GraphView view;
        view.resize(240, 160);
        setSpan("30min");
        RecordingPaintDevice before(QSize(240, 160));
        before.record(&view);
        view.readGraphSettings();
        RecordingPaintDevice after(QSize(240, 160));
        after.record(&view);
        QCOMPARE(describe(before.ops()).size(), 1 + 4);
        QCOMPARE(describe(after.ops()).size(), 1 + 8);
    }

    // The paint event's rectangle, not the widget, gives the size; below one pixel
    // per tick step the tick loop must still end.
    void onePixelWidePaint_data()
    {
        QTest::addColumn<QString>("span");
        QTest::newRow("16") << "15min";
        QTest::newRow("31") << "30min";
        QTest::newRow("62") << "60min";
    }

    void onePixelWidePaint()
    {
        QFETCH(QString, span);
        QList<int> samples{3300, 3310, 3320, 3330, 3340};
        // Painting only a 1-pixel strip puts every line at x 0. The bars show the oldest and
        // newest rows, 47 and 44.
        const QStringList lines = paint(span, QSize(240, 160), &samples, 7, QRegion(0, 0, 1, 160));
        const QStringList expected{axis(1, 150), fullTick(0, 150), halfTick(0, 150), bar(0, 47, 150),
                                   bar(0, 44, 150), reference(15, 1), reference(94, 1)};
        QCOMPARE(lines, expected);
    }

    void partOfTheHeight()
    {
        QList<int> samples{3300};
        // The axis sits 10 rows above the bottom of the painted region, here 80 - 10 = 70, and the
        // last reference lands 26 rows above it.
        const QStringList lines = paint("15min", QSize(240, 160), &samples, 7, QRegion(0, 0, 240, 80));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), axis(240, 70));
        QCOMPARE(lines.last(), reference(70 - 26, 240));
    }

    // Rectangles no real paint event brings: nothing to scale to, nothing but the axis.
    void degenerateRectangle_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QStringList>("expected");
        // With zero width, only the axis is drawn, and with zero height the axis row is 0 - 10 =
        // -10.
        QTest::newRow("zero width") << QRect(0, 0, 0, 160) << QStringList{axis(0, 150)};
        QTest::newRow("zero size") << QRect(0, 0, 0, 0) << QStringList{axis(0, -10)};
    }

    void degenerateRectangle()
    {
        QFETCH(QRect, rect);
        QFETCH(QStringList, expected);
        setSpan("15min");
        FixedRectView view;
        view.eventRect = rect;
        view.resize(240, 160);
        QList<int> samples{3300, 3310};
        Zentor3Data data = recordOfType(7);
        view.updateData(&samples, data);
        RecordingPaintDevice device(QSize(240, 160));
        device.record(&view);
        QCOMPARE(describe(device.ops()), expected);
    }

    // A 3x4 rectangle puts the axis at 4 - 10 = -6, and painting still reaches the reference
    // lines.
    void lowHeightStillEnds()
    {
        setSpan("60min");
        FixedRectView view;
        view.eventRect = QRect(0, 0, 3, 4);
        view.resize(240, 160);
        QList<int> samples{3300, 3310};
        Zentor3Data data = recordOfType(7);
        view.updateData(&samples, data);
        RecordingPaintDevice device(QSize(240, 160));
        device.record(&view);
        const QStringList lines = describe(device.ops());
        QCOMPARE(lines.first(), axis(3, -6));
        QCOMPARE(lines.last().left(3), QStringLiteral("ref"));
    }

    // Any int can reach the list; the unlimited newest sample must not overflow.
    void extremeNewestSample_data()
    {
        QTest::addColumn<int>("newest");
        QTest::addColumn<bool>("belowWidget");
        QTest::newRow("INT_MIN") << INT_MIN << true;
        QTest::newRow("INT_MAX") << INT_MAX << false;
        QTest::newRow("-1 V") << -1000 << true;
    }

    void extremeNewestSample()
    {
        QFETCH(int, newest);
        QFETCH(bool, belowWidget);
        QList<int> samples{3300, newest};
        const QStringList lines = paint("15min", QSize(240, 160), &samples);
        // The ten lines are one axis, four ticks, two loop bars, one edge bar and two references,
        // so index 7 is the edge bar.
        QCOMPARE(lines.size(), 5 + 2 + 1 + 2);
        const QStringList edge = lines.at(7).split(QRegularExpression("[ ,]"));
        QCOMPARE(edge.at(0), QStringLiteral("sample"));
        QCOMPARE(edge.at(1), QStringLiteral("239"));
        QCOMPARE(edge.at(4), QStringLiteral("149"));
        const int y = edge.at(2).toInt();
        QVERIFY2(belowWidget ? y >= 160 : y < 0, qPrintable(lines.at(7)));
        // In the loop the same value is limited to the axis.
        QCOMPARE(lines.at(6), bar(238, belowWidget ? 150 : 0, 150));
    }

    void typeWithoutRange()
    {
        QList<int> samples{3300, 3310};
        QCOMPARE(paint("15min", QSize(240, 160), &samples, 12), QStringList{axis(240, 150)} + shortSpanTicks());
    }

    // The list is the main window's and never trimmed: it is read where it lies, and a
    // long one costs no more lines than a short one.
    void longListReadInPlace()
    {
        // A million entries copied to "shared" share one buffer. Equal data pointers after the
        // paint show that the list was read in place and never detached.
        QList<int> samples(1'000'000, 3000);
        samples.last() = 3340;
        const QList<int> shared = samples;
        const QStringList lines = paint("15min", QSize(240, 160), &samples);
        QVERIFY(samples.constData() == shared.constData());
        int bars = 0;
        for (const QString &l : lines)
            bars += l.startsWith("sample") ? 1 : 0;
        // At most one bar per 2 pixels plus the edge bar, however long the list.
        QVERIFY2(bars <= 240 / 2 + 2, qPrintable(QString::number(bars)));
        // The edge bar comes just before the two reference lines and shows the newest value, 3340,
        // at row 44.
        QCOMPARE(lines.at(lines.size() - 3), bar(239, 44, 150));
    }

    // Past 2^25 entries a step of 1.6 no longer moves a float; the bar loop must still end.
    void stepLostInRounding()
    {
        // 2^25 + 1000 entries, past where adding 1.6 changes a float; the paint must still finish
        // with a bounded number of lines.
        QList<int> samples((1 << 25) + 1000, 3300);
        const QStringList lines = paint("15min", QSize(240, 160), &samples);
        QCOMPARE(lines.at(lines.size() - 3), bar(239, 47, 150));
        QVERIFY(lines.size() < 5 + 240 / 2 + 4);
    }
};

QTEST_MAIN(TestGraphView)
#include "tst_graphview.moc"
