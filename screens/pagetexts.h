#ifndef PAGETEXTS_H
#define PAGETEXTS_H

#include <QString>

#include <limits>

#include "zentor3data.h"

// Texts and values the data and graph pages show alike.
namespace PageTexts {

inline const QChar Blank = QLatin1Char(' ');

// A report can carry any int; the quotient of INT_MIN and -1 does not fit and traps,
// so divide wide and saturate.
inline int truncatedAverage(int voltage, int cellCount)
{
    if (cellCount == 0)
        return 0;
    const qint64 average = qint64(voltage) / cellCount;
    if (average > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return int(average);
}

// Cell count and battery type, e.g. " 4xLiFe"; dashes without a cell count.
inline QString typeText(const Zentor3Data &data)
{
    if (data.cellCount == 0)
        return QStringLiteral("-----");
    return QStringLiteral("%1x%2").arg(data.cellCount, 2, 10, Blank).arg(Zentor3Data::batteryTypeName(data.batteryType));
}

inline QString modeText(const Zentor3Data &data)
{
    return data.mode == 3 ? QStringLiteral("-----") : Zentor3Data::modeName(data.mode);
}

} // namespace PageTexts

#endif // PAGETEXTS_H
