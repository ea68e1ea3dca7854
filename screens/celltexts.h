#ifndef CELLTEXTS_H
#define CELLTEXTS_H

#include <QString>

#include "zentor3data.h"

// The top row that the balancer and cell-voltage pages show alike.
namespace CellTexts {

// A value in mV held in single precision, shown in V with three decimals.
inline double toVolts(float millivolts)
{
    return double(millivolts) * 0.001;
}

inline QString volts(float millivolts)
{
    return QStringLiteral("%L1 V").arg(toVolts(millivolts), 5, 'f', 3, QLatin1Char(' '));
}

// Highest minus lowest cell; 64 bits, since the extremes of a line can lie further apart
// than an int reaches.
inline QString spread(const Zentor3Data &data)
{
    const qint64 spread = qint64(data.maxCellVoltage) - data.minCellVoltage;
    return QStringLiteral("%L1 mV").arg(spread, 0, 10, QLatin1Char(' '));
}

} // namespace CellTexts

#endif // CELLTEXTS_H
