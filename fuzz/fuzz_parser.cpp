// Arbitrary text through the report-line parser. Lines of one input go into the same
// record, as they do in the program, so partial updates of rejected lines are covered too.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "zentor3data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Zentor3Data record;
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &line : text.split(QLatin1Char('\n')))
        record.parse(line);
    // The same bytes read as UTF-8 give characters beyond Latin-1 as well.
    record.parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    Zentor3Data::batteryTypeName(record.batteryType);
    Zentor3Data::modeName(record.mode);
    return 0;
}
