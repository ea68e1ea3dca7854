#include "ekranbalancer.h"

#include <QtDebug>

#include "ui_ekranbalancer.h"

namespace {

QString volts(float millivolts)
{
    return QStringLiteral("%L1 V").arg(double(millivolts) * 0.001, 5, 'f', 3, QLatin1Char(' '));
}

} // namespace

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
    // 64 bits: the extremes of a line can lie further apart than an int reaches.
    const qint64 spread = qint64(data.maxCellVoltage) - data.minCellVoltage;
    ui->balancerVoltageDelta->setText(QStringLiteral("%L1 mV").arg(spread, 0, 10, QLatin1Char(' ')));
    ui->balancerView->updateData(data);
}
