#ifndef EKRANGRAPH_H
#define EKRANGRAPH_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

class Ui_ekranGraph;

// The "Graph" page: key values of the latest report around the time graph.
class EkranGraph : public QWidget
{
    Q_OBJECT
public:
    explicit EkranGraph(QWidget *parent = nullptr);
    ~EkranGraph() override;

    // Has the graph reread its span and repaints it at once.
    void reloadGraphSettings();

public slots:
    void updateData(Zentor3Data &data, QList<int> *probki);
    void setJednaCela(bool jednaCela);

private:
    void showTrend(const QString &picture);

    bool jednaCela;
    int lastVoltage;      // mV; the reference of the trend picture
    int lastCellVoltage;  // mV, truncated
    Ui_ekranGraph *ui;
};

#endif // EKRANGRAPH_H
