#include "ekrandata.h"

EkranData::EkranData(QWidget *parent) : QWidget(parent) {}
void EkranData::updateData(Zentor3Data &) {}
void EkranData::setJednaCela(bool) {}
