// Placeholder pages; each is replaced by its own source file.
#include "ekranbalancer.h"
#include "ekrandata.h"
#include "ekrangraph.h"
#include "ekranvoltage.h"

// This constructor only passes the parent on to QWidget; no labels are built.
EkranData::EkranData(QWidget *parent) : QWidget(parent) {}
// Each slot here ignores its arguments and returns at once, leaving the page unchanged.
void EkranData::updateData(Zentor3Data &) {}
void EkranData::setJednaCela(bool) {}
EkranGraph::EkranGraph(QWidget *parent) : QWidget(parent) {}
void EkranGraph::updateData(Zentor3Data &, QList<int> *) {}
void EkranGraph::setJednaCela(bool) {}
// The graph span is not reread here.
void EkranGraph::reloadGraphSettings() {}
EkranBalancer::EkranBalancer(QWidget *parent) : QWidget(parent) {}
void EkranBalancer::updateData(Zentor3Data &) {}
EkranVoltage::EkranVoltage(QWidget *parent) : QWidget(parent) {}
void EkranVoltage::updateData(Zentor3Data &) {}
