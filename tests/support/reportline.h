#ifndef REPORTLINE_H
#define REPORTLINE_H

#include <QString>
#include <QStringList>

// Builds report lines field by field, starting from a recorded line.
class ReportLine
{
public:
    // The recorded 4-cell charge line used as the worked example.
    static QString workedExample();

    // The worked example as a running charge reports it at the given process time; state is
    // the end-state character. Without a voltage it keeps the worked example's.
    static QByteArray chargeLine(int seconds, char state = '_', int voltage = -1);

    ReportLine();
    explicit ReportLine(const QString &line);

    ReportLine &header(const QString &header);
    ReportLine &field(int index, const QString &value);
    // Cell i (0-based): voltage and balancing field.
    ReportLine &cell(int index, const QString &voltage, const QString &balance = QStringLiteral("0"));
    ReportLine &removeLastField();
    ReportLine &appendField(const QString &value);

    QString text() const;
    operator QString() const { return text(); }

private:
    QStringList m_fields;
};

#endif
