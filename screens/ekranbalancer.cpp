#include "ekranbalancer.h"

EkranBalancer::EkranBalancer(QWidget *parent) : QWidget(parent) {}
void EkranBalancer::updateData(Zentor3Data &) {}
