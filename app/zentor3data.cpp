/*
 * Decodes the charger's comma-separated report lines into a Zentor3Data record, and serves
 * battery-type names and voltage limits from a fixed table. parse wraps parseFields. parseFields
 * checks the line's shape, then decodes the 12-character header and the numeric fields one by one
 * straight into the record's members, stopping at the first bad one. The static lookups all go
 * through typeEntry, so an index outside the table gives "None" or 0 and never reads past the
 * table.
 */
#include "zentor3data.h"

#include <QCoreApplication>
#include <QtDebug>

#include <array>
#include <exception>
#include <limits>

namespace {

// One row per battery type, voltages in mV: the low and high reference, then the minimum and
// maximum used for a graph.
struct BatteryType
{
    const char *name;
    int lowReference;
    int highReference;
    int graphMinimum;
    int graphMaximum;
};

constexpr BatteryType batteryTypes[] = {
    {"NiCd", 850, 1650, 600, 1850},
    {"NiMh", 1000, 1650, 850, 1850},
    {"Pb", 1800, 2450, 1800, 2550},
    {"RAM", 1000, 1650, 1000, 1850},
    {"LiIo", 3000, 4100, 2700, 4300},
    {"LiPo", 3300, 4200, 3000, 4350},
    {"LiTa", 2400, 3450, 2400, 3600},
    {"LiFe", 2800, 3650, 2200, 3800},
    {"LiS", 1700, 2500, 1200, 2850},
    {"NiZn", 1100, 1900, 1000, 1980},
    {"LiXX", 2800, 4500, 2500, 4750},
    {"LiHV", 3300, 4350, 3000, 4550},
};
constexpr int batteryTypeCount = int(std::size(batteryTypes));

const BatteryType *typeEntry(int type)
{
    return type >= 0 && type < batteryTypeCount ? &batteryTypes[type] : nullptr;
}

constexpr int FieldCount = 39;
constexpr int HeaderLength = 12;

// Splits at every comma, keeping empty fields; false unless there are exactly 39.
bool splitFields(QStringView line, std::array<QStringView, FieldCount> &fields)
{
    int count = 0;
    qsizetype start = 0;
    const QChar *data = line.data();
    const qsizetype size = line.size();
    // Letting i reach size closes the last field after the final comma, so "a,,b" gives three
    // fields and 38 commas give exactly 39. The check before storing stops a 40th field from
    // overrunning the array.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || data[i] == QLatin1Char(',')) {
            if (count == FieldCount)
                return false;
            fields[count++] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    return count == FieldCount;
}

int toNumber(QStringView text, bool &ok)
{
    return text.toInt(&ok, 10);
}

char toStatusChar(QChar c)
{
    return c.toLatin1();
}

int balanceLevel(QStringView field)
{
    if (field.isEmpty())
        return 0;
    // Only the first character counts: '0' to '9' give 0 to 90 in steps of ten (e.g. '5' gives 50)
    // and ':' gives 100. Anything else, and an empty field, gives 0.
    const char16_t c = field.front().unicode();
    if (c >= u'0' && c <= u'9')
        return (c - u'0') * 10;
    if (c == u':')
        return 100;
    return 0;
}

} // namespace

QString Zentor3Data::batteryTypeName(int type)
{
    const BatteryType *t = typeEntry(type);
    return QString::fromLatin1(t ? t->name : "None");
}

QString Zentor3Data::modeName(int mode)
{
    switch (mode) {
    case 0: return QCoreApplication::translate("QObject", "Charge");
    case 1: return QCoreApplication::translate("QObject", "Discharge");
    case 2: return QCoreApplication::translate("QObject", "Balancing");
    case 3: return QCoreApplication::translate("QObject", "None");
    default: return QString();
    }
}

int Zentor3Data::lowReferenceVoltage(int type)
{
    const BatteryType *t = typeEntry(type);
    return t ? t->lowReference : 0;
}

int Zentor3Data::highReferenceVoltage(int type)
{
    const BatteryType *t = typeEntry(type);
    return t ? t->highReference : 0;
}

int Zentor3Data::graphMinimumVoltage(int type)
{
    const BatteryType *t = typeEntry(type);
    return t ? t->graphMinimum : 0;
}

int Zentor3Data::graphMaximumVoltage(int type)
{
    const BatteryType *t = typeEntry(type);
    return t ? t->graphMaximum : 0;
}

bool Zentor3Data::parse(QString line)
{
    try {
        return parseFields(line);
    } catch (const std::exception &) {
    } catch (...) {
    }
    // Only an exception from parseFields reaches this warning; an ordinary rejection returns false
    // above without logging.
    qWarning().noquote() << QStringLiteral("Błąd parsowania: ") + line;
    return false;
}

bool Zentor3Data::parseFields(const QString &line)
{
    if (line.isEmpty() || line.front() != QLatin1Char('#'))
        return false;

    std::array<QStringView, FieldCount> field;
    if (!splitFields(line, field))
        return false;
    const QStringView header = field[0];
    if (header.size() != HeaderLength)
        return false;

    // Each field is written as soon as it is decoded: a rejected line keeps what came before.
    bool ok = false;
    // Worked header "#04C07____B2": characters 1-2 give cellCount 4, 'C' gives mode 0, characters
    // 4-5 give type 7, the next five are kept as raw status characters, and the final '2' gives a
    // 500 mA balancer current.
    cellCount = toNumber(header.sliced(1, 2), ok);
    if (!ok)
        return false;

    switch (header[3].unicode()) {
    case u'B': mode = 2; break;
    case u'C': mode = 0; break;
    case u'D': mode = 1; break;
    default:
        mode = 3;
        return false;
    }

    const int type = toNumber(header.sliced(4, 2), ok);
    if (!ok)
        return false;
    if (type < 0 || type >= batteryTypeCount) {
        batteryType = 12;
        return false;
    }
    batteryType = type;

    flag6 = toStatusChar(header[6]);
    capacityX10 = toStatusChar(header[7]);
    state = toStatusChar(header[8]);
    flag9 = toStatusChar(header[9]);
    kind = toStatusChar(header[10]);

    balancerCurrent = 0;
    switch (header[11].unicode()) {
    case u'1': balancerCurrent = 250; break;
    case u'2': balancerCurrent = 500; break;
    case u'3': balancerCurrent = 750; break;
    case u'4': balancerCurrent = 1000; break;
    default: break;
    }

    seconds = toNumber(field[1], ok);
    if (!ok)
        return false;
    // E.g. 3520 seconds gives 0 hours, 58 minutes and 40 seconds.
    hours = seconds / 3600;
    minutes = (seconds % 3600) / 60;
    secs = seconds % 60;

    voltage = toNumber(field[2], ok);
    if (!ok)
        return false;
    current = toNumber(field[3], ok);
    if (!ok)
        return false;
    temperature = toNumber(field[4], ok);
    if (!ok)
        return false;

    capacity = toNumber(field[5], ok);
    if (!ok)
        return false;
    if (capacityX10 == '1') {
        // Tens of mAh that do not fit in mAh are out of range like any other number.
        const qint64 mAh = qint64(capacity) * 10;
        if (mAh > std::numeric_limits<int>::max() || mAh < std::numeric_limits<int>::min()) {
            capacity = 0;
            return false;
        }
        capacity = int(mAh);
    }

    resistance = toNumber(field[6], ok);
    if (!ok)
        return false;

    // Cell pairs start at field 7: cell i has its voltage at 7+2i and its balance at 8+2i, so 16
    // cells use fields 7 to 38. A cellCount above 16 is clamped here, and a negative one reads no
    // cells.
    const int readable = readableCells();
    for (int i = 0; i < readable; ++i) {
        cells[i].voltage = toNumber(field[7 + 2 * i], ok);
        if (!ok)
            return false;
        cells[i].balance = balanceLevel(field[8 + 2 * i]);
    }

    // Extremes are refreshed only for lines whose kind is 'B'; other lines leave the previous
    // values in place.
    if (kind == 'B') {
        maxCellVoltage = cells[0].voltage;
        minCellVoltage = cells[0].voltage;
        maxBalance = cells[0].balance;
        for (int i = 1; i < readable; ++i) {
            if (cells[i].voltage > maxCellVoltage)
                maxCellVoltage = cells[i].voltage;
            if (cells[i].voltage < minCellVoltage)
                minCellVoltage = cells[i].voltage;
            if (cells[i].balance > maxBalance)
                maxBalance = cells[i].balance;
        }
    }
    return true;
}
