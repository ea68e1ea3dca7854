/*
 * Fills the balancer tab from each report: the average cell voltage as pack voltage over cell
 * count, the lowest and highest cell and their spread. It then passes the same record to the bar
 * chart, which keeps its address.
 */
#include "ekranbalancer.h"

#include <QtDebug>

#include "celltexts.h"
#include "ui_ekranbalancer.h"

using CellTexts::volts;

EkranBalancer::EkranBalancer(QWidget *parent)
    : QWidget(parent), ui(new Ui_EkranBalancer)
{
    ui->setupUi(this);
}

EkranBalancer::~EkranBalancer()
{
    delete ui;
    qDebug() << "delete EkranBalancer";
}

void EkranBalancer::updateData(Zentor3Data &data)
{
    if (data.cellCount != 0)
        ui->balancerVoltage->setText(volts(float(data.voltage) / float(data.cellCount)));
    else
        ui->balancerVoltage->setText(QStringLiteral("%L1 V").arg(3));
    ui->balancerVoltageMin->setText(volts(float(data.minCellVoltage)));
    ui->balancerVoltageMax->setText(volts(float(data.maxCellVoltage)));
    ui->balancerVoltageDelta->setText(CellTexts::spread(data));
    ui->balancerView->updateData(data);
}
