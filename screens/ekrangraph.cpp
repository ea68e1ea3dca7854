/*
 * Formats each report into the graph page: labels for type, mode, voltage, current and capacity,
 * and a picture for the voltage trend. One info line holds temperature, resistance and, for kind
 * 'B', spread, balancer current and highest balance. The sample list and record are then handed to
 * the graph view. All numbers pass through float before scaling. lastVoltage and lastCellVoltage
 * let setJednaCela redraw the voltage label without a report.
 */
#include "ekrangraph.h"

#include <QLocale>
#include <QPixmap>

#include "pagetexts.h"
#include "ui_ekrangraph.h"

namespace {

using PageTexts::Blank;
using PageTexts::truncatedAverage;
const QChar Degree = QChar(0x00B0);

// This page widens through single precision: the record's int becomes a float first.
double scaled(qint64 value, double factor)
{
    // Above 2^24 the low bits are lost: 16777217 becomes 16777216 before scaling.
    return double(float(value)) * factor;
}


QString packVoltageText(int voltage)
{
    return QStringLiteral("%L1 V").arg(scaled(voltage, 0.001), 5, 'f', 2, Blank);
}

QString cellVoltageText(double volts)
{
    return QStringLiteral("%L1 Vc").arg(volts, 5, 'f', 3, Blank);
}

} // namespace

EkranGraph::EkranGraph(QWidget *parent)
    : QWidget(parent), jednaCela(false), lastVoltage(0), lastCellVoltage(0), ui(new Ui_ekranGraph)
{
    ui->setupUi(this);
}

EkranGraph::~EkranGraph()
{
    delete ui;
}

void EkranGraph::updateData(Zentor3Data &data, QList<int> *probki)
{
    const QString decimalPoint = QLocale().decimalPoint();

    ui->graphType->setText(PageTexts::typeText(data));

    ui->graphMode->setText(PageTexts::modeText(data));

    if (!jednaCela)
        ui->graphVoltage->setText(packVoltageText(data.voltage));
    else if (data.cellCount != 0)
        ui->graphVoltage->setText(cellVoltageText(scaled(data.voltage, 0.001) / double(data.cellCount)));
    else
        ui->graphVoltage->setText(cellVoltageText(0.0));

    // Negated wide: -INT_MIN does not fit an int.
    const qint64 current = data.mode == 1 ? -qint64(data.current) : qint64(data.current);
    ui->graphCurrent->setText(QStringLiteral("%L1 A").arg(scaled(current, 0.001), 5, 'f', 2, Blank));

    // The comparison uses the previous report's pack voltage; lastVoltage starts at 0, so the
    // first report with a positive voltage shows wgore.
    if (data.voltage == lastVoltage)
        showTrend(QStringLiteral(":/icons/wnic.png"));
    else if (data.voltage > lastVoltage)
        showTrend(QStringLiteral(":/icons/wgore.png"));
    else
        showTrend(QStringLiteral(":/icons/wdol.png"));

    const int capacityDecimals = data.capacity < 100000 ? 3 : 2;
    ui->graphEnergy->setText(
        QStringLiteral("%L1 Ah").arg(scaled(data.capacity, 0.001), 5, 'f', capacityDecimals, Blank));

    const QChar zero = QLatin1Char('0');
    ui->graphTime->setText(QStringLiteral("%1:%2:%3")
                               .arg(data.hours, 2, 10, zero)
                               .arg(data.minutes, 2, 10, zero)
                               .arg(data.secs, 2, 10, zero));

    // All remaining fields go into this one label text; a temperature or resistance of 0 shows
    // dashes with the locale's decimal separator.
    QString info;
    if (data.temperature != 0)
        info += QStringLiteral("T:%L1 %2C ").arg(scaled(data.temperature, 0.1), 4, 'f', 1, Blank).arg(Degree);
    else
        info += QStringLiteral("T:--%1- %2C ").arg(decimalPoint).arg(Degree);
    if (data.resistance != 0)
        info += QStringLiteral("Ri:%L1 ").arg(scaled(data.resistance, 0.001), 5, 'f', 3, Blank);
    else
        info += QStringLiteral("Ri:-%1--- ").arg(decimalPoint);
    if (data.kind == 'B') {
        // Cell voltages are any ints the line held; the spread may not fit an int.
        const qint64 spread = qint64(data.maxCellVoltage) - qint64(data.minCellVoltage);
        info += tr(" D:%L1 mV ").arg(qlonglong(spread));
        // The balancer current keeps its full stop in every locale.
        info += QStringLiteral("Ib:%1A ").arg(scaled(data.balancerCurrent, 0.001), 0, 'f', 2);
        info += QStringLiteral("B:%1%").arg(data.maxBalance);
    }
    ui->graphLabel->setText(info);

    // This is updated only after the trend picture has been chosen, so that comparison sees the
    // previous report; setting it earlier would always select wnic.
    lastVoltage = data.voltage;
    lastCellVoltage = truncatedAverage(data.voltage, data.cellCount);
    // The graph keeps the list pointer and reads it at every paint, so the list must outlive it;
    // repaint() then draws this page at once.
    ui->graphView->updateData(probki, data);
    repaint();
}

void EkranGraph::setJednaCela(bool jednaCela)
{
    this->jednaCela = jednaCela;
    // This uses the truncated average, which can read 1 mV under the value updateData showed.
    if (jednaCela)
        ui->graphVoltage->setText(cellVoltageText(scaled(lastCellVoltage, 0.001)));
    else
        ui->graphVoltage->setText(packVoltageText(lastVoltage));
    update();
}

void EkranGraph::reloadGraphSettings()
{
    // The graph rereads graph_time from QSettings and is then repainted at once, so the new span
    // shows without waiting for a report.
    ui->graphView->readGraphSettings();
    ui->graphView->repaint();
}

void EkranGraph::showTrend(const QString &picture)
{
    ui->graphVoltageDelta->setPixmap(QPixmap(picture));
    // Which picture is shown, readable without comparing images.
    ui->graphVoltageDelta->setProperty("picture", picture);
}
