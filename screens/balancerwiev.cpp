/*
 * Draws the balancer chart from the record last given to updateData, read through a stored pointer
 * at each paint. paintEvent lays out equal columns centred across the painted rect. It draws each
 * cell's deviation from the average as a green bar up or down from a dotted mid line, on a scale
 * of about 200 mV over the bar area, and a red balance mark per cell in the strip below. Nothing
 * is drawn before a record arrives, or for a record whose kind is not 'B' or whose cell count is
 * zero.
 */
#include "balancerwiev.h"

#include <QBrush>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

constexpr int BarTop = 28;
constexpr int NumberBaseline = 18;

// Float-to-int truncation that stays defined for any product of 32-bit inputs. Every
// coordinate beyond the limit lies outside any widget, so the picture is the same.
int truncated(float value)
{
    constexpr float limit = 16777216.0f; // 2^24, above QWIDGETSIZE_MAX
    // int() of NaN is undefined, so NaN maps to 0.
    if (std::isnan(value))
        return 0;
    if (value > limit)
        return int(limit);
    if (value < -limit)
        return -int(limit);
    return int(value);
}

} // namespace

BalancerWiev::BalancerWiev(QWidget *parent)
    : QWidget(parent), data(nullptr), barGapRatio(0.25f)
{
}

void BalancerWiev::updateData(Zentor3Data &data)
{
    // Only the address is kept, so the record must stay alive as long as this widget can paint;
    // repaint() draws at once rather than queuing an update.
    this->data = &data;
    repaint();
}

void BalancerWiev::paintEvent(QPaintEvent *event)
{
    if (!data || data->cellCount == 0 || data->kind != 'B')
        return;

    // A report may announce more cells than the record holds; draw the ones it has.
    const int n = data->cellCount > Zentor3Data::MaxCells ? Zentor3Data::MaxCells : data->cellCount;

    // Fewer cells get wider gaps relative to the bar width: with two cells each gap is twice a
    // bar.
    if (n == 2)
        barGapRatio = 2.0f;
    else if (n < 5)
        barGapRatio = 1.0f;
    else if (n < 8)
        barGapRatio = 0.5f;
    else
        barGapRatio = 0.35f;
    const float r = barGapRatio;

    const int W = event->rect().width();
    const int H = event->rect().height();

    // Columns; only cells use them, and a negative count has none.
    int w = 0;
    int g = 0;
    int x0 = 0;
    if (n > 0) {
        float columns = r + 1.0f;
        columns = columns * float(n);
        columns = columns + r;
        // The row holds n bars, n - 1 gaps and one gap's width of margin split over both sides: n
        // = 4, r = 1 and W = 360 give w = g = 40, T = 280 and x0 = 40.
        w = truncated(float(W) / columns);
        g = truncated(float(w) * r);
        const int T = n * w + (n - 1) * g;
        x0 = truncated(float(W - T) * 0.5f);
    }
    const int s = w + g;

    // Bars use the rows from BarTop down to B, and the lowest fifth is left for the balance strip:
    // for H = 250, B = 200, E = 172 and y0 = 114.
    const int B = H - H / 5;
    const int E = B - BarTop;
    const int y0 = E / 2 + BarTop;

    // The parser passes on any 32-bit value, so sums and differences of voltages are
    // taken in 64 bits; the average of ints always fits back into an int.
    int voltages[Zentor3Data::MaxCells];
    int avg = 0;
    int max = 0;
    int min = 0;
    if (n > 0) {
        qint64 sum = 0;
        max = min = data->cells[0].voltage;
        for (int i = 0; i < n; ++i) {
            voltages[i] = data->cells[i].voltage;
            sum += voltages[i];
            if (voltages[i] > max)
                max = voltages[i];
            if (voltages[i] < min)
                min = voltages[i];
        }
        avg = int(sum / n);
    }

    // The cells' spread cancels out of span, so k is about E / 200 rows per mV whatever the
    // voltages: with E = 200 a cell 30 mV above average gets a 30-row bar.
    const qint64 half = (qint64(min) - max + 200) / 2;
    const qint64 span = (max + half) - (min - half); // 199, 200 or 201
    const float k = float(E) / float(span);

    QPainter painter(this);

    painter.setPen(QPen(Qt::lightGray, 2, Qt::DotLine));
    painter.drawLine(0, y0, W, y0);
    // The two thin lines lie 50 mV above and below the average.
    const int d50 = truncated(k * 50.0f);
    painter.setPen(QPen(Qt::lightGray, 0));
    painter.drawLine(0, y0 + d50, W, y0 + d50);
    painter.drawLine(0, y0 - d50, W, y0 - d50);

    const QPen barPen(Qt::green, 1);
    const QBrush barBrush(Qt::green, Qt::SolidPattern);
    const QPen clipPen(Qt::red, 2);
    for (int i = 0; i < n; ++i) {
        const int v = voltages[i];
        const int xi = x0 + i * s;

        QColor colour = Qt::white;
        if (v == max)
            colour = Qt::yellow;
        // Checked after max, so when all cells are equal every number is cyan.
        if (v == min)
            colour = Qt::cyan;
        painter.setPen(colour);
        // Numbers are single digits: cell 10 is labelled 0 and cell 11 is labelled 1.
        painter.drawText(QPoint(x0 + w / 2 - 4 + i * s, NumberBaseline), QString::fromLatin1("%1").arg((i + 1) % 10));

        const qint64 dev = qint64(v) - avg;
        painter.setPen(barPen);
        painter.setBrush(barBrush);
        // A zero deviation takes the lower branch and draws a bar one row high at y0.
        if (dev > 0) {
            const int h = truncated(float(dev) * k);
            const int top = y0 - h <= BarTop ? BarTop : y0 - h;
            painter.drawRect(QRect(QPoint(xi, top), QPoint(xi + w - 1, y0 - 1)));
            // The red mark shows only when the bar would pass BarTop; a bar that ends exactly on
            // BarTop gets none.
            if (y0 - h < BarTop) {
                painter.setPen(clipPen);
                painter.drawLine(xi + 1, BarTop - 1, xi + w, BarTop - 1);
            }
        } else {
            const int h = truncated(float(-dev) * k);
            const int bottom = y0 + h >= B ? B : y0 + h;
            painter.drawRect(QRect(QPoint(xi, y0), QPoint(xi + w - 1, bottom)));
            if (y0 + h > B) {
                painter.setPen(clipPen);
                painter.drawLine(xi + 1, B + 1, xi + w, B + 1);
            }
        }
    }

    painter.setPen(QPen(Qt::lightGray, 1, Qt::DotLine));
    painter.drawLine(0, H - 5, W, H - 5);
    painter.drawLine(0, B + 10, W, B + 10);

    painter.setPen(QPen(Qt::red, 2));
    const int S = (H - 5) - (B + 10);
    for (int i = 0; i < n; ++i) {
        const int xi = x0 + i * s;
        // balance is taken as a percentage of the strip height S, counted up from the bottom line:
        // H = 250 gives S = 35, and a balance of 50 puts the mark 17 rows above H - 5.
        const int hb = truncated(float(data->cells[i].balance) * float(S) * 0.01f);
        painter.drawLine(xi, H - 5 - hb, xi + w, H - 5 - hb);
    }
}
