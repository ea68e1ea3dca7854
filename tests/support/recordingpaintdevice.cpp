/*
 * Records painting instead of drawing it: the device hands Qt a RecordingPaintEngine, whose
 * overrides turn each drawing call into a PaintOp appended to one list. The engine keeps the pen,
 * brush and transform most recently reported by the painter and stamps them on every op, with
 * geometry already mapped into device coordinates. The device reads, filters and clears that list
 * through its engine pointer, and record() fills it by having a widget render into the device.
 */
#include "recordingpaintdevice.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QTextItem>
#include <QWidget>

namespace {

class RecordingPaintEngine : public QPaintEngine
{
public:
    // Declaring every feature as supported lets the painter hand its calls to these overrides
    // rather than breaking them down into other calls first.
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<PaintOp> ops;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged dirty are replaced, so a pen set once stays on every later op until
    // the painter reports a new one.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }

    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintOp op = make(PaintOp::Line);
            // Geometry is stored after the transform: a line from (0,0) to (10,0) under a
            // translation of (5,5) is recorded as (5,5) to (15,5).
            op.line = m_transform.map(lines[i]);
            ops.append(op);
        }
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintOp op = make(PaintOp::Line);
            // The integer overloads convert to floating point and then record exactly as the
            // QLineF and QRectF ones do.
            op.line = m_transform.map(QLineF(lines[i]));
            ops.append(op);
        }
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintOp op = make(PaintOp::Rect);
            // mapRect gives the bounding box of the mapped rectangle, so under a rotation the
            // recorded rect is larger than the drawn one.
            op.rect = m_transform.mapRect(rects[i]);
            ops.append(op);
        }
    }
    void drawRects(const QRect *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintOp op = make(PaintOp::Rect);
            op.rect = m_transform.mapRect(QRectF(rects[i]));
            ops.append(op);
        }
    }
    void drawEllipse(const QRectF &r) override
    {
        PaintOp op = make(PaintOp::Ellipse);
        op.rect = m_transform.mapRect(r);
        ops.append(op);
    }
    void drawPoints(const QPointF *points, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintOp op = make(PaintOp::Point);
            op.pos = m_transform.map(points[i]);
            ops.append(op);
        }
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        // The whole polygon becomes a single op holding all of its mapped points, and the draw
        // mode is not kept.
        PaintOp op = make(PaintOp::Polygon);
        for (int i = 0; i < count; ++i)
            op.points.append(m_transform.map(points[i]));
        ops.append(op);
    }
    void drawPath(const QPainterPath &path) override
    {
        PaintOp op = make(PaintOp::Path);
        // A path keeps only the bounding rectangle of its transformed form, so two different paths
        // with the same extent record the same op.
        op.rect = m_transform.map(path).boundingRect();
        ops.append(op);
    }
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override
    {
        PaintOp op = make(PaintOp::Text);
        op.pos = m_transform.map(p);
        // Only the plain text and its mapped origin are kept, not the font or the glyphs.
        op.text = textItem.text();
        ops.append(op);
    }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
    {
        // The pixmap's contents and the source rectangle are dropped; only the target area is
        // recorded.
        PaintOp op = make(PaintOp::Pixmap);
        op.rect = m_transform.mapRect(r);
        ops.append(op);
    }

private:
    PaintOp make(PaintOp::Type type) const
    {
        // Geometry starts empty and is filled in by the caller; pen and brush are copies of the
        // current state.
        PaintOp op{type, {}, {}, {}, {}, {}, m_pen, m_brush};
        return op;
    }

    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
};

} // namespace

RecordingPaintDevice::RecordingPaintDevice(const QSize &size)
    : m_size(size), m_engine(std::make_unique<RecordingPaintEngine>())
{
}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine *RecordingPaintDevice::paintEngine() const
{
    return m_engine.get();
}

QList<PaintOp> &RecordingPaintDevice::ops()
{
    // The cast holds because the constructor always creates a RecordingPaintEngine.
    return static_cast<RecordingPaintEngine *>(m_engine.get())->ops;
}

void RecordingPaintDevice::clear()
{
    ops().clear();
}

QList<PaintOp> RecordingPaintDevice::ofType(PaintOp::Type type) const
{
    QList<PaintOp> result;
    for (const PaintOp &op : static_cast<RecordingPaintEngine *>(m_engine.get())->ops)
        if (op.type == type)
            result.append(op);
    return result;
}

void RecordingPaintDevice::record(QWidget *widget, const QRegion &region)
{
    widget->render(this, QPoint(), region, QWidget::RenderFlags());
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return m_size.width();
    case PdmHeight: return m_size.height();
    // Integer division truncates: a width of 960 gives 254, and a width of 100 gives 26.
    case PdmWidthMM: return m_size.width() * 254 / 960;
    case PdmHeightMM: return m_size.height() * 254 / 960;
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    // Any metric not listed here reads as 0.
    default: return 0;
    }
}
