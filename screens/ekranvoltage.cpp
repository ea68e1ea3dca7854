#include "ekranvoltage.h"

EkranVoltage::EkranVoltage(QWidget *parent) : QWidget(parent) {}
void EkranVoltage::updateData(Zentor3Data &) {}
