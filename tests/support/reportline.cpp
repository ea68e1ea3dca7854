/*
 * Builds report lines by splitting a comma-separated line into a list of fields, changing fields
 * by index and joining them again. With no argument the builder starts from the fixed worked
 * example. Each setter returns the builder so calls can be chained. chargeLine() uses this to
 * produce a line with a chosen header character, time field and optional second field.
 */
#include "reportline.h"

QString ReportLine::workedExample()
{
    return QStringLiteral("#04C07____B2,03520,13941,02296,197,02003,00051,3483,0,3484,0,3483,0,3502,:,"
                          "0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,"
                          "0000,0,0000,0");
}

QByteArray ReportLine::chargeLine(int seconds, char state, int voltage)
{
    QString header = QStringLiteral("#04C07____B2");
    // Index 8 of the header is replaced by the state character; every other header character stays
    // as it is.
    header[8] = QLatin1Char(state);
    ReportLine line;
    // The seconds are zero-padded to at least five digits: 42 becomes "00042", while 123456 stays
    // at six digits.
    line.header(header).field(1, QStringLiteral("%1").arg(seconds, 5, 10, QLatin1Char('0')));
    if (voltage >= 0)
        line.field(2, QString::number(voltage));
    return line.text().toLatin1();
}

ReportLine::ReportLine() : ReportLine(workedExample()) {}

ReportLine::ReportLine(const QString &line) : m_fields(line.split(QLatin1Char(','))) {}

ReportLine &ReportLine::header(const QString &header)
{
    return field(0, header);
}

ReportLine &ReportLine::field(int index, const QString &value)
{
    m_fields[index] = value;
    return *this;
}

ReportLine &ReportLine::cell(int index, const QString &voltage, const QString &balance)
{
    // Cells start at field 7 and take two fields each, so cell 0 uses fields 7 and 8 and cell 3
    // uses fields 13 and 14.
    field(7 + 2 * index, voltage);
    return field(8 + 2 * index, balance);
}

ReportLine &ReportLine::removeLastField()
{
    m_fields.removeLast();
    return *this;
}

ReportLine &ReportLine::appendField(const QString &value)
{
    m_fields.append(value);
    return *this;
}

QString ReportLine::text() const
{
    return m_fields.join(QLatin1Char(','));
}
