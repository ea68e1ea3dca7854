#ifndef PAGERECORDS_H
#define PAGERECORDS_H

#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include "zentor3data.h"

Q_DECLARE_METATYPE(Zentor3Data)

using Texts = QHash<QString, QString>;

namespace PageRecords {

// 4 LiFe cells charging at 453 mA, 5 s in, 22.5 degC, with cell data.
inline Zentor3Data lifeCharge()
{
    Zentor3Data data;
    data.cellCount = 4;
    data.mode = 0;
    data.batteryType = 7;
    data.kind = 'B';
    data.balancerCurrent = 500;
    data.seconds = 5;
    data.secs = 5;
    data.voltage = 11578;
    data.current = 453;
    data.temperature = 225;
    const int cells[] = {2822, 2893, 2930, 2930};
    for (int i = 0; i < 4; ++i)
        data.cells[i].voltage = cells[i];
    data.maxCellVoltage = 2930;
    data.minCellVoltage = 2822;
    return data;
}

// Label texts of a page, by object name.
inline Texts labelTexts(const QWidget &page, const Texts &wanted)
{
    Texts found;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const QLabel *label = page.findChild<QLabel *>(it.key());
        found.insert(it.key(), label ? label->text() : QStringLiteral("<no label>"));
    }
    return found;
}

// Sets the default locale for one test and puts the previous one back.
class LocaleScope
{
public:
    explicit LocaleScope(const QString &name) : m_previous(QLocale())
    {
        if (!name.isEmpty())
            QLocale::setDefault(QLocale(name));
    }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace PageRecords

#endif // PAGERECORDS_H
