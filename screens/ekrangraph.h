#ifndef EKRANGRAPH_H
#define EKRANGRAPH_H

#include <QList>
#include <QWidget>

#include "zentor3data.h"

// Placeholder page; replaced by the page itself.
class EkranGraph : public QWidget
{
    Q_OBJECT
public:
    explicit EkranGraph(QWidget *parent = nullptr);
    void reloadGraphSettings();
public slots:
    void updateData(Zentor3Data &data, QList<int> *probki);
    void setJednaCela(bool jednaCela);
};

#endif
