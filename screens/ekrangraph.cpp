#include "ekrangraph.h"

EkranGraph::EkranGraph(QWidget *parent) : QWidget(parent) {}
void EkranGraph::updateData(Zentor3Data &, QList<int> *) {}
void EkranGraph::setJednaCela(bool) {}
void EkranGraph::reloadGraphSettings() {}
