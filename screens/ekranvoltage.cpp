/*
 * Fills the voltage tab: summary labels as on the balancer tab, then one label per cell up to
 * readableCells(), with the highest cell yellow and the lowest cyan. The constructor maps cell
 * indexes to the grid's labels once. updateData blanks every label and rewrites the readable ones
 * on each report.
 */
#include "ekranvoltage.h"

#include <QLabel>
#include <QtDebug>

#include "celltexts.h"
#include "ui_ekranvoltage.h"

using CellTexts::toVolts;
using CellTexts::volts;

EkranVoltage::EkranVoltage(QWidget *parent)
    : QWidget(parent), ui(new Ui_EkranVoltage)
{
    ui->setupUi(this);
    QLabel *const labels[Zentor3Data::MaxCells] = {
        ui->voltageVol0, ui->voltageVol1, ui->voltageVol2, ui->voltageVol3,
        ui->voltageVol4, ui->voltageVol5, ui->voltageVol6, ui->voltageVol7,
        ui->voltageVol8, ui->voltageVol9, ui->voltageVol10, ui->voltageVol11,
        ui->voltageVol12, ui->voltageVol13, ui->voltageVol14, ui->voltageVol15,
    };
    for (int i = 0; i < Zentor3Data::MaxCells; ++i)
        cellLabel[i] = labels[i];
}

EkranVoltage::~EkranVoltage()
{
    delete ui;
    qDebug() << "delete EkranVoltage";
}

void EkranVoltage::updateData(Zentor3Data &data)
{
    if (data.cellCount != 0)
        ui->voltageVoltage->setText(volts(float(data.voltage) / float(data.cellCount)));
    else
        ui->voltageVoltage->setText(QStringLiteral("%L1 V").arg(2));
    ui->voltageVoltageMin->setText(volts(float(data.minCellVoltage)));
    ui->voltageVoltageMax->setText(volts(float(data.maxCellVoltage)));
    ui->voltageVoltageDelta->setText(CellTexts::spread(data));

    // The labels are blanked first, so cells past the readable count show nothing.
    for (QLabel *label : cellLabel)
        label->setText(QString());

    // From the last cell down, so the highest-numbered cell at an extreme takes its mark.
    bool maxTaken = false;
    bool minTaken = false;
    for (int n = data.readableCells(); n >= 1; --n) {
        const int v = data.cells[n - 1].voltage;
        QLabel *label = cellLabel[n - 1];
        QString sheet = QStringLiteral(" color: white;");
        // Each mark goes to the first match counting down from the last cell. With all cells
        // equal, the last cell turns cyan because the min check overrides the max check, and the
        // rest stay white.
        if (v == data.maxCellVoltage && !maxTaken) {
            sheet = QStringLiteral(" color: yellow;");
            maxTaken = true;
        }
        if (v == data.minCellVoltage && !minTaken) {
            sheet = QStringLiteral(" color: cyan;");
            minTaken = true;
        }
        // Setting a sheet restyles the label even when it is the same: the costliest part of a refresh.
        if (label->styleSheet() != sheet)
            label->setStyleSheet(sheet);
        // For example, cell 3 at 4123 mV reads " 3: 4.123".
        label->setText(QStringLiteral("%1: %L2")
                           .arg(n, 2, 10, QLatin1Char(' '))
                           .arg(toVolts(float(v)), 5, 'f', 3, QLatin1Char(' ')));
    }
}
