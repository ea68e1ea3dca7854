#ifndef GRAPHVIEW_H
#define GRAPHVIEW_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

// Time graph of the average cell voltage: thin bars on a time axis, newest at the
// right edge, a tick every 10 minutes and the battery type's two reference lines.
class GraphView : public QWidget
{
    Q_OBJECT
public:
    explicit GraphView(QWidget *parent = nullptr);
    ~GraphView() override;

    // Rereads the axis length from the setting graph_time.
    void readGraphSettings();

public slots:
    void updateData(QList<int> *probki, Zentor3Data &data);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> *probki;  // the main window's list, read in place, never copied
    int graphSpan;       // minutes on the axis: 16, 31 or 62
    int batteryType;
};

#endif // GRAPHVIEW_H
