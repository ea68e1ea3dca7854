#ifndef EKRANBALANCER_H
#define EKRANBALANCER_H

#include <QWidget>

#include "zentor3data.h"

class Ui_EkranBalancer;

// The "Balancer" tab: average, lowest and highest cell voltage and their spread over
// the bar chart of the cells.
class EkranBalancer : public QWidget
{
    Q_OBJECT
public:
    explicit EkranBalancer(QWidget *parent = nullptr);
    ~EkranBalancer() override;

public slots:
    void updateData(Zentor3Data &data);

private:
    Ui_EkranBalancer *ui;
};

#endif // EKRANBALANCER_H
