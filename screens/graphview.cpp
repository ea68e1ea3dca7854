#include "graphview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSettings>

#include <utility>

namespace {

// Pixel positions depend on single-precision rounding and on truncation toward zero,
// so every fractional value below is a float and every int() truncates.
struct Scale
{
    int base;      // baseline row
    int minimum;   // axis bottom, mV
    float factor;  // rows per mV

    int row(int v) const
    {
        // The newest sample is drawn unlimited, so v can be anything a report holds:
        // form the difference wide, and keep the product inside int before truncating.
        // Values that far out lie off the widget either way.
        float scaled = float(qint64(v) - qint64(minimum)) * factor;
        if (scaled > 1.0e9f)
            scaled = 1.0e9f;
        else if (scaled < -1.0e9f)
            scaled = -1.0e9f;
        return base - int(scaled);
    }
};

} // namespace

GraphView::GraphView(QWidget *parent)
    : QWidget(parent), probki(nullptr), graphSpan(62), batteryType(12)
{
    readGraphSettings();
}

GraphView::~GraphView() = default;

void GraphView::readGraphSettings()
{
    QSettings settings;
    const QString time = settings.value(QStringLiteral("graph_time"), QStringLiteral("60min")).toString();
    if (time == QLatin1String("15min"))
        graphSpan = 16;
    else if (time == QLatin1String("30min"))
        graphSpan = 31;
    else
        graphSpan = 62;
}

void GraphView::updateData(QList<int> *probki, Zentor3Data &data)
{
    this->probki = probki;
    batteryType = data.batteryType;
    repaint();
}

void GraphView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);

    // Scaled to the part being painted, drawn at widget coordinates.
    const int w = event->rect().width();
    const int h = event->rect().height();
    const int base = h - 10;
    const float tick = (float(w) / float(graphSpan)) * 10.0f;

    const QPen axisPen(QBrush(Qt::gray), 2);
    const QPen samplePen(QBrush(Qt::green), 2);
    const QPen referencePen(QBrush(Qt::lightGray), 2, Qt::DotLine);

    painter.setPen(axisPen);
    painter.drawLine(0, base, w, base);

    int x = w - 1;
    if (x >= 0) {
        for (;;) {
            painter.drawLine(x, base, x, base + 10);
            const int next = int(float(x) - tick);
            const int half = int(tick * 0.5f + float(next));
            painter.drawLine(half, base, half, base + 6);
            // Below one pixel per step x stays at 0 for ever.
            if (next < 0 || next >= x)
                break;
            x = next;
        }
    }

    if (!probki || probki->isEmpty() || w <= 0)
        return;
    const QList<int> &list = std::as_const(*probki);

    const int vMin = Zentor3Data::graphMinimumVoltage(batteryType);
    const int vMax = Zentor3Data::graphMaximumVoltage(batteryType);
    if (vMax <= vMin)
        return;  // a type without an axis range has nothing to scale to
    const Scale scale{base, vMin, float(base) / float(vMax - vMin)};

    const float perBar = 120.0f / (tick * 0.5f);
    const qsizetype fit = qsizetype(int((float(w) / tick) * 120.0f));
    const qsizetype count = list.size();
    qsizetype first = 0;
    qsizetype shown = count;
    if (count > fit) {
        first = count - fit;
        shown = fit;
    }

    painter.setPen(samplePen);
    float bx = float(w - 1) - (float(shown) / perBar) * 2.0f;
    float c = float(first);
    const float end = float(count);
    while (c < end) {
        int v = list.at(qsizetype(c));
        if (v > vMax)
            v = vMax;
        if (v < vMin)
            v = vMin;
        painter.drawLine(int(bx), scale.row(v), int(bx), base - 1);
        const float nextC = c + perBar;
        if (!(nextC > c))
            break;  // on a list past 2^25 entries the step can vanish in rounding
        c = nextC;
        bx = bx + 2.0f;
    }

    painter.drawLine(w - 1, scale.row(list.constLast()), w - 1, base - 1);

    painter.setPen(referencePen);
    const int high = scale.row(Zentor3Data::highReferenceVoltage(batteryType));
    const int low = scale.row(Zentor3Data::lowReferenceVoltage(batteryType));
    painter.drawLine(0, high, w, high);
    painter.drawLine(0, low, w, low);
}
