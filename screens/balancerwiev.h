#ifndef BALANCERWIEV_H
#define BALANCERWIEV_H

#include <QWidget>

#include "zentor3data.h"

class QPaintEvent;

// Bar chart of each cell's deviation from the average cell voltage, with the
// balancing level of every cell in a strip below the bars. It draws straight from
// the record it was last given, which the main window owns.
class BalancerWiev : public QWidget
{
    Q_OBJECT
public:
    explicit BalancerWiev(QWidget *parent = nullptr);

public slots:
    void updateData(Zentor3Data &data);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Zentor3Data *data;
    float barGapRatio;
};

#endif // BALANCERWIEV_H
