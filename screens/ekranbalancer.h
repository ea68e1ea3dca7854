#ifndef EKRANBALANCER_H
#define EKRANBALANCER_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

// Placeholder page; replaced by the page itself.
class EkranBalancer : public QWidget
{
    Q_OBJECT
public:
    explicit EkranBalancer(QWidget *parent = nullptr);

public slots:
    void updateData(Zentor3Data &data);
};

#endif
