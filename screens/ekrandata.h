#ifndef EKRANDATA_H
#define EKRANDATA_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

class Ui_ekranData;

// The "Data" page: the latest report as ten large labels.
class EkranData : public QWidget
{
    Q_OBJECT
public:
    explicit EkranData(QWidget *parent = nullptr);
    ~EkranData() override;

public slots:
    void updateData(Zentor3Data &data);
    void setJednaCela(bool jednaCela);

private:
    Ui_ekranData *ui;
    bool jednaCela;
    int lastVoltage;      // mV
    int lastCellVoltage;  // mV, truncated
};

#endif // EKRANDATA_H
