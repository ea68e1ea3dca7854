#ifndef ZENTOR3DATA_H
#define ZENTOR3DATA_H

#include <QString>
#include <QStringView>

// One cell of a report: voltage in mV, balancing level in percent.
struct Zentor3Cell
{
    int voltage = 0;
    int balance = 0;
};

// The content of the charger's latest report. A plain value: the pages get it by
// reference and the bar chart keeps a pointer to it.
struct Zentor3Data
{
    static constexpr int MaxCells = 16;

    int mode = 3;             // 0 Charge, 1 Discharge, 2 Balancing, 3 None
    int batteryType = 12;     // 0-11, 12 when no valid type was received
    char flag6 = '_';
    char capacityX10 = '_';   // '1': the capacity field counts tens of mAh
    char state = '_';         // 'S' error, 'M' aborted, 'E' completed
    char flag9 = '_';
    char kind = '_';          // 'B': the line carries cell data
    int balancerCurrent = 0;  // mA
    int seconds = 0;
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    int voltage = 0;          // mV
    int current = 0;          // mA
    int temperature = 0;      // 0.1 degC, 0 when absent
    int capacity = 0;         // mAh
    int resistance = 0;       // mOhm, 0 when not measured
    int cellCount = 0;        // as sent, may exceed MaxCells
    Zentor3Cell cells[MaxCells];
    int maxCellVoltage = 0;
    int minCellVoltage = 0;
    int maxBalance = 0;

    Zentor3Data() = default;

    // Decodes one report line into this record in place; false when it is rejected.
    // A rejected line may leave the fields decoded before the failing one.
    bool parse(QString line);

    static QString batteryTypeName(int type);
    static QString modeName(int mode);
    static int lowReferenceVoltage(int type);
    static int highReferenceVoltage(int type);
    static int graphMinimumVoltage(int type);
    static int graphMaximumVoltage(int type);

    // Number of cells a reader may look at: cellCount clamped to 0..MaxCells.
    int readableCells() const { return cellCount < 0 ? 0 : (cellCount > MaxCells ? MaxCells : cellCount); }

private:
    bool parseFields(const QString &line);
};

#endif // ZENTOR3DATA_H
