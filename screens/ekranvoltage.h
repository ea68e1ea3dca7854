#ifndef EKRANVOLTAGE_H
#define EKRANVOLTAGE_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

// Placeholder page; replaced by the page itself.
class EkranVoltage : public QWidget
{
    Q_OBJECT
public:
    explicit EkranVoltage(QWidget *parent = nullptr);

public slots:
    void updateData(Zentor3Data &data);
};

#endif
