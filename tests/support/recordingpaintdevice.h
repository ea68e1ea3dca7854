#ifndef RECORDINGPAINTDEVICE_H
#define RECORDINGPAINTDEVICE_H

#include <QBrush>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class QWidget;

// One drawing call a paint made, with the pen and brush in force at that moment.
struct PaintOp
{
    enum Type { Line, Rect, Text, Point, Polygon, Ellipse, Pixmap, Path };
    Type type;
    QLineF line;      // Line
    QRectF rect;      // Rect, Ellipse, Pixmap
    QPointF pos;      // Text baseline origin, Point
    QString text;     // Text
    QList<QPointF> points; // Polygon
    QPen pen;
    QBrush brush;
};

// A paint device whose engine records every call instead of drawing, so a test can
// compare what a widget paints line by line.
class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(const QSize &size);
    ~RecordingPaintDevice() override;

    QPaintEngine *paintEngine() const override;
    QList<PaintOp> &ops();
    void clear();

    // Only the operations of one type, in paint order.
    QList<PaintOp> ofType(PaintOp::Type type) const;

    // Paints the widget's own content (no background, no children) into this device.
    // An empty region paints the whole widget.
    void record(QWidget *widget, const QRegion &region = QRegion());

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    std::unique_ptr<QPaintEngine> m_engine;
};

#endif
