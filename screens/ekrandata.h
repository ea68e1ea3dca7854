#ifndef EKRANDATA_H
#define EKRANDATA_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

// Placeholder page; replaced by the page itself.
class EkranData : public QWidget
{
    Q_OBJECT
public:
    explicit EkranData(QWidget *parent = nullptr);

public slots:
    void updateData(Zentor3Data &data);
    void setJednaCela(bool jednaCela);
};

#endif
