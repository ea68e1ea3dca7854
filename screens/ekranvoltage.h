#ifndef EKRANVOLTAGE_H
#define EKRANVOLTAGE_H

#include <QWidget>

#include "zentor3data.h"

class QLabel;
class Ui_EkranVoltage;

// The "Voltage" tab: a 4 x 4 grid of the cell voltages under the average, lowest and
// highest cell voltage and their spread. The highest cell is yellow, the lowest cyan.
class EkranVoltage : public QWidget
{
    Q_OBJECT
public:
    explicit EkranVoltage(QWidget *parent = nullptr);
    ~EkranVoltage() override;

public slots:
    void updateData(Zentor3Data &data);

private:
    Ui_EkranVoltage *ui;
    QLabel *cellLabel[Zentor3Data::MaxCells];
};

#endif // EKRANVOLTAGE_H
