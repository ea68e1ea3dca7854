/*
 * Formats each report into the data page's labels: type, mode, voltage, current, capacity, run
 * time, temperature, resistance and, for kind 'B', the cell spread and highest balance. updateData
 * remembers the pack voltage and its truncated per-cell average. With these, setJednaCela can
 * switch the voltage label between pack and per-cell text at once, without waiting for a report.
 */
#include "ekrandata.h"

#include <QLocale>

#include "pagetexts.h"
#include "ui_ekrandata.h"

namespace {

using PageTexts::Blank;
using PageTexts::truncatedAverage;
const QChar Degree = QChar(0x00B0);

QString packVoltageText(int voltage)
{
    return QStringLiteral("%L1 V").arg(double(voltage) * 0.001, 5, 'f', 2, Blank);
}

QString cellVoltageText(double volts)
{
    return QStringLiteral("%L1 Vc").arg(volts, 5, 'f', 3, Blank);
}

} // namespace

EkranData::EkranData(QWidget *parent)
    : QWidget(parent), ui(new Ui_ekranData), jednaCela(false), lastVoltage(0), lastCellVoltage(0)
{
    ui->setupUi(this);
}

EkranData::~EkranData()
{
    delete ui;
}

void EkranData::updateData(Zentor3Data &data)
{
    // The dashes shown for a missing temperature or resistance use the locale's decimal separator.
    const QString decimalPoint = QLocale().decimalPoint();

    ui->dataType->setText(PageTexts::typeText(data));

    ui->dataMode->setText(PageTexts::modeText(data));

    if (!jednaCela)
        ui->dataVoltage->setText(packVoltageText(data.voltage));
    else if (data.cellCount != 0)
        ui->dataVoltage->setText(cellVoltageText(double(data.voltage) * 0.001 / double(data.cellCount)));
    else
        ui->dataVoltage->setText(cellVoltageText(0.0));

    // Negated wide: -INT_MIN does not fit an int.
    const qint64 current = data.mode == 1 ? -qint64(data.current) : qint64(data.current);
    ui->dataCurrent->setText(QStringLiteral("%L1 A").arg(double(current) * 0.001, 5, 'f', 2, Blank));

    // Up to 99999 mAh the capacity shows three decimals and above that two, so 123456 shows as
    // 123.46Ah.
    const int capacityDecimals = data.capacity <= 99999 ? 3 : 2;
    ui->dataEnergy->setText(
        QStringLiteral("%L1Ah").arg(double(data.capacity) * 0.001, 5, 'f', capacityDecimals, Blank));

    const QChar zero = QLatin1Char('0');
    ui->dataTime->setText(QStringLiteral("%1:%2:%3")
                              .arg(data.hours, 2, 10, zero)
                              .arg(data.minutes, 2, 10, zero)
                              .arg(data.secs, 2, 10, zero));

    // A temperature of exactly 0 counts as missing; any other value is in tenths of a degree, so
    // 235 shows as 23.5.
    if (data.temperature != 0)
        ui->dataTemp->setText(
            QStringLiteral("%L1 %2C").arg(double(data.temperature) * 0.1, 4, 'f', 1, Blank).arg(Degree));
    else
        ui->dataTemp->setText(QStringLiteral("--%1- %2C").arg(decimalPoint).arg(Degree));

    if (data.resistance != 0)
        ui->dataResistance->setText(
            QStringLiteral("Ri %L1").arg(double(data.resistance) * 0.001, 5, 'f', 3, Blank));
    else
        ui->dataResistance->setText(QStringLiteral("Ri -%1---").arg(decimalPoint));

    if (data.kind == 'B') {
        // Cell voltages are any ints the line held; the spread may not fit an int.
        const qint64 spread = qint64(data.maxCellVoltage) - qint64(data.minCellVoltage);
        ui->dataBalancer->setText(tr("%L1 mV").arg(qlonglong(spread), 0, 10, Blank));
        ui->dataBalancerPower->setText(QStringLiteral("B: %1 %").arg(data.maxBalance, 0, 10, Blank));
    } else {
        ui->dataBalancer->setText(QStringLiteral("-----"));
        ui->dataBalancerPower->setText(QString());
    }

    lastVoltage = data.voltage;
    // The cell value is truncated to whole mV, so the text after a switch can differ in the last
    // digit: 12602 mV over 3 cells shows 4.201 Vc from updateData but 4.200 Vc after setJednaCela.
    lastCellVoltage = truncatedAverage(data.voltage, data.cellCount);
    update();
}

void EkranData::setJednaCela(bool jednaCela)
{
    this->jednaCela = jednaCela;
    if (jednaCela)
        ui->dataVoltage->setText(cellVoltageText(double(lastCellVoltage) * 0.001));
    else
        ui->dataVoltage->setText(packVoltageText(lastVoltage));
    update();
}
