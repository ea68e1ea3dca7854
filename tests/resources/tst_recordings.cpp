/*
 * Data-driven tests for the five demo recordings in the resources. Each row of recordings() holds
 * the facts one recording must match. addRecordings() turns that table into test rows and attaches
 * the recording's lines as the replay reads them. lineForm reads the raw bytes to check line
 * endings and fixed field widths. The other tests split lines into comma-separated fields with
 * field() and check headers, time steps, measurements, the current profile and per-cell data.
 * everyLineIsAccepted feeds every line to Zentor3Data::parse and checks the decoded values against
 * the header text and the fields.
 */
#include <QtTest>

#include <QFile>
#include <QTextStream>

#include "testsupport.h"
#include "zentor3data.h"

namespace {

// A change of the character at header position 9, in force from fromLine until a later change;
// flag9At applies the entries in order, so they must be sorted by fromLine.
struct Flag9Change
{
    int fromLine; // 1-based
    char value;
};

// What each demo recording has to hold, line numbers counted from 1.
struct Recording
{
    const char *name;
    // Qt resource path, read both raw and in text mode.
    const char *path;
    int lines;
    // Time field (field 1) of the last line; the first line's time is always required to be 0.
    int lastTime;
    // Only the first 12 characters are compared; headers takes position 8 of lastHeader as the
    // last line's end state.
    const char *firstHeader;
    const char *lastHeader;
    QList<Flag9Change> flag9;
    // Lines whose step from the line before is not 5 s: all within from..to, the first at from;
    // when exact is given, precisely those lines.
    int irregularFrom;
    // Upper bound for the last irregular line, not an exact value.
    int irregularTo;
    QList<int> exactIrregular;
    // Only a positive value is checked, as the time difference between the last two lines.
    int lastStep; // -1: not fixed
    // processTime compares the min and max every time; the first and last voltages are compared
    // only when firstVoltage is nonzero.
    int minVoltage, maxVoltage, firstVoltage, lastVoltage; // 0: not fixed
    QList<int> risesThrough;   // the first current values after 0, in order
    // Each rise must exceed the previous value by roughStep within a tenth of it; with 5000 the
    // first rise from 0 must fall in 4500..5500.
    int roughStep;             // 0: steps given by risesThrough
    // 0 means the current field stays 0 on every line; otherwise the peak must lie within
    // heldTolerance of this value.
    int heldCurrent;
    int heldTolerance;
    int lastCurrent;
    int lastCapacity;
    int maxResistance, lastResistance;
    // The test also requires the first temperature to be the lowest and the last to be the
    // highest.
    int firstTemperature, lastTemperature; // also the lowest and the highest
    int minCell, maxCell;                  // 0: no cell data
    // Percent levels: a level digit d counts as d*10 and ':' counts as 100.
    QList<int> levelsThatOccur;
    int maxLevel;
    // Compared with Zentor3Data::batteryTypeName for the type code in header characters 4-5.
    const char *typeName; // as the pages name the cells
};

// The table is built once as a function-local static and returned by reference, so every data slot
// sees the same rows in the same order.
const QList<Recording> &recordings()
{
    static const QList<Recording> all = {
        {"Balancing 4xLiFe", ":/files/B04-7.kvr", 62, 303, "#04B07____B1", "#04B07__M_B1",
         {{1, '_'}}, 62, 62, {62}, 3,
         13368, 13370, 0, 0,
         {}, 0, 0, 0, 0, 0,
         0, 0,
         190, 196,
         3340, 3346, {0}, 0, "LiFe"},
        {"Charge 4xLiFe", ":/files/C04-7.kvr", 770, 3794, "#04C07____B2", "#04C07__EEB2",
         {{1, '_'}, {720, 'E'}}, 719, 770, {}, -1,
         11570, 14584, 11570, 14584,
         {453, 916}, 0, 2296, 0, 247, 2069,
         82, 64,
         195, 236,
         2819, 3651, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 100, "LiFe"},
        {"Discharge 4xLiFe", ":/files/D04-7.kvr", 62, 303, "#04D07_____1", "#04D07__M__1",
         {{1, '_'}}, 62, 62, {62}, 3,
         12980, 13364, 13364, 12980,
         {455, 919}, 0, 2294, 0, 2294, 173,
         0, 0,
         193, 196,
         0, 0, {}, 0, "LiFe"},
        {"Charge 12xLiFe", ":/files/C12-7.kvr", 179, 835, "#12C07____B4", "#12C07____B4",
         {{1, '_'}}, 140, 179, {}, -1,
         34460, 42774, 34460, 42774,
         {}, 5000, 25000, 500, 2647, 4459,
         115, 87,
         208, 330,
         2831, 3573, {0, 100}, 100, "LiFe"},
        {"Charge 8xNiCd", ":/files/C08-1.kvr", 713, 3556, "#08C01_____4", "#08C01__EE_4",
         {{1, '_'}, {647, 'I'}, {713, 'E'}}, 647, 713, {647, 648, 713}, -1,
         10083, 11515, 10083, 11515,
         {394, 798}, 0, 1995, 0, 1995, 1758,
         732, 723,
         0, 0,
         0, 0, {}, 0, "NiMh"},
    };
    return all;
}

// Field widths of a recorded line; 0 marks a balancing character.
QList<int> fieldWidths()
{
    // Seven leading fields, then 16 cells, each a 4-digit value and a 1-character level. That
    // gives 39 fields; 40 + 16*5 = 120 characters plus 38 commas makes the 158 that lineForm
    // requires. The width 12 of the header is never checked there, because lineForm starts at
    // field 1.
    QList<int> w = {12, 5, 5, 5, 3, 5, 5};
    for (int i = 0; i < 16; ++i)
        w << 4 << 0;
    return w;
}

// No Text flag, so CR bytes reach the caller; returns an empty array when the file cannot be
// opened.
QByteArray readRaw(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The lines as the replay reads them: text mode, a stream, white space trimmed.
QStringList readLines(const QString &path)
{
    // Text mode turns CR LF into LF and trimmed() drops any remaining white space; the list is
    // empty when the file cannot be opened.
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line))
        lines << line.trimmed();
    return lines;
}

int field(const QString &line, int index)
{
    // A missing section or non-numeric text gives 0; leading zeros are accepted, so "00303" reads
    // as 303.
    return line.section(QLatin1Char(','), index, index).toInt();
}

char flag9At(const Recording &r, int line)
{
    char c = '_';
    for (const Flag9Change &change : r.flag9)
        if (line >= change.fromLine)
            c = change.value;
    return c;
}

} // namespace

// Lets Recording be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Recording)

class TestRecordings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineForm_data();
    void lineForm();
    void headers_data();
    void headers();
    void processTime_data();
    void processTime();
    void fiveSecondStepsAcrossAllRecordings();
    void voltageCapacityResistanceTemperature_data();
    void voltageCapacityResistanceTemperature();
    void currentProfile_data();
    void currentProfile();
    void cells_data();
    void cells();
    void everyLineIsAccepted_data();
    void everyLineIsAccepted();

private:
    // Shared by every *_data slot: one row per recording, named by its name. Each call rereads
    // every file through readLines.
    void addRecordings();
};

void TestRecordings::initTestCase()
{
    TestSupport::initApplication();
}

void TestRecordings::addRecordings()
{
    QTest::addColumn<Recording>("recording");
    QTest::addColumn<QStringList>("lines");
    for (const Recording &r : recordings())
        QTest::newRow(r.name) << r << readLines(QString::fromLatin1(r.path));
}

void TestRecordings::lineForm_data()
{
    addRecordings();
}

void TestRecordings::lineForm()
{
    QFETCH(Recording, recording);

    // Raw bytes, because text mode would hide the CR characters checked below.
    const QByteArray raw = readRaw(QString::fromLatin1(recording.path));
    QVERIFY(raw.endsWith("\r\n"));
    // Chopping the final CR LF before splitting on LF leaves no empty trailing entry. Every line
    // except the last keeps its CR, and the last keeps none.
    const QList<QByteArray> lines = raw.chopped(2).split('\n');
    QCOMPARE(lines.size(), recording.lines);

    const QList<int> widths = fieldWidths();
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        const QString where = QStringLiteral("line %1").arg(n + 1);
        // every line, the last included, ends with CR LF; no other control character
        QVERIFY2(n == lines.size() - 1 || line.endsWith('\r'), qPrintable(where));
        // The last line already lost its CR to chopped(2).
        const QByteArray text = n == lines.size() - 1 ? line : line.chopped(1);
        QVERIFY2(!text.contains('\r'), qPrintable(where));
        QCOMPARE(text.size(), 158);
        QVERIFY2(text.startsWith('#'), qPrintable(where));

        const QList<QByteArray> fields = text.split(',');
        QCOMPARE(fields.size(), widths.size());
        // Field 0, the header, is checked by headers instead.
        for (int f = 1; f < fields.size(); ++f) {
            const QByteArray &value = fields.at(f);
            if (widths.at(f) == 0) {
                // ':' is the character after '9' in ASCII; cells() reads it as level 100.
                QVERIFY2(value.size() == 1 && value.at(0) >= '0' && value.at(0) <= ':', qPrintable(where));
            } else {
                QVERIFY2(value.size() == widths.at(f), qPrintable(where + QStringLiteral(" field %1").arg(f)));
                for (char c : value)
                    QVERIFY2(c >= '0' && c <= '9', qPrintable(where + QStringLiteral(" field %1").arg(f)));
            }
        }
    }
}

void TestRecordings::headers_data()
{
    addRecordings();
}

void TestRecordings::headers()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    QCOMPARE(lines.size(), recording.lines);
    QCOMPARE(lines.first().left(12), QString::fromLatin1(recording.firstHeader));
    QCOMPARE(lines.last().left(12), QString::fromLatin1(recording.lastHeader));

    const QString first = QString::fromLatin1(recording.firstHeader);
    for (int n = 0; n < lines.size(); ++n) {
        const QString header = lines.at(n).section(QLatin1Char(','), 0, 0);
        const bool last = n == lines.size() - 1;
        // Every header character except positions 8 and 9 must equal the first line's.
        for (int pos = 0; pos < 12; ++pos) {
            if (pos == 8 || pos == 9)
                continue;
            QVERIFY2(header.at(pos) == first.at(pos), qPrintable(QStringLiteral("line %1: %2").arg(n + 1).arg(header)));
        }
        // Position 8 is '_' on every line but the last. For Charge 4xLiFe the last line carries
        // lastHeader "#04C07__EEB2"[8], which is 'E'.
        const QChar endState = last ? QLatin1Char(recording.lastHeader[8]) : QLatin1Char('_');
        QVERIFY2(header.at(8) == endState, qPrintable(QStringLiteral("line %1: %2").arg(n + 1).arg(header)));
        QVERIFY2(header.at(9) == QLatin1Char(flag9At(recording, n + 1)),
                 qPrintable(QStringLiteral("line %1: %2").arg(n + 1).arg(header)));
    }
}

void TestRecordings::processTime_data()
{
    addRecordings();
}

void TestRecordings::processTime()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    QCOMPARE(field(lines.first(), 1), 0);
    QCOMPARE(field(lines.last(), 1), recording.lastTime);

    QList<int> irregular;
    // Steps of 1..8 s are accepted; each step other than 5 s is recorded by the 1-based number of
    // its later line.
    for (int n = 1; n < lines.size(); ++n) {
        const int step = field(lines.at(n), 1) - field(lines.at(n - 1), 1);
        QVERIFY2(step >= 1 && step <= 8, qPrintable(QStringLiteral("line %1: step %2").arg(n + 1).arg(step)));
        if (step != 5)
            irregular << n + 1;
    }
    QVERIFY(!irregular.isEmpty());
    QCOMPARE(irregular.first(), recording.irregularFrom);
    QVERIFY(irregular.last() <= recording.irregularTo);
    if (!recording.exactIrregular.isEmpty())
        QCOMPARE(irregular, recording.exactIrregular);
    if (recording.lastStep > 0)
        QCOMPARE(field(lines.last(), 1) - field(lines.at(lines.size() - 2), 1), recording.lastStep);
}

void TestRecordings::fiveSecondStepsAcrossAllRecordings()
{
    // The five recordings have 61+769+61+178+712 = 1781 steps; 1729 of them are 5 s, which leaves
    // 52 irregular steps.
    int steps = 0;
    int fiveSeconds = 0;
    for (const Recording &r : recordings()) {
        const QStringList lines = readLines(QString::fromLatin1(r.path));
        for (int n = 1; n < lines.size(); ++n) {
            ++steps;
            if (field(lines.at(n), 1) - field(lines.at(n - 1), 1) == 5)
                ++fiveSeconds;
        }
    }
    QCOMPARE(steps, 1781);
    QCOMPARE(fiveSeconds, 1729);
}

void TestRecordings::voltageCapacityResistanceTemperature_data()
{
    addRecordings();
}

void TestRecordings::voltageCapacityResistanceTemperature()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    // maxR can start at 0 because the first resistance value must be 0 anyway.
    int minV = INT_MAX, maxV = INT_MIN, maxR = 0, minT = INT_MAX, maxT = INT_MIN;
    int previousCapacity = 0;
    for (const QString &line : lines) {
        const int v = field(line, 2);
        minV = qMin(minV, v);
        maxV = qMax(maxV, v);
        const int capacity = field(line, 5);
        // Capacity (field 5) must never decrease from one line to the next.
        QVERIFY2(capacity >= previousCapacity, qPrintable(line));
        previousCapacity = capacity;
        maxR = qMax(maxR, field(line, 6));
        minT = qMin(minT, field(line, 4));
        maxT = qMax(maxT, field(line, 4));
    }
    QCOMPARE(minV, recording.minVoltage);
    QCOMPARE(maxV, recording.maxVoltage);
    if (recording.firstVoltage) {
        QCOMPARE(field(lines.first(), 2), recording.firstVoltage);
        QCOMPARE(field(lines.last(), 2), recording.lastVoltage);
    }

    QCOMPARE(field(lines.first(), 5), 0);
    QCOMPARE(field(lines.last(), 5), recording.lastCapacity);

    QCOMPARE(field(lines.first(), 6), 0);
    QCOMPARE(maxR, recording.maxResistance);
    QCOMPARE(field(lines.last(), 6), recording.lastResistance);

    QCOMPARE(field(lines.first(), 4), recording.firstTemperature);
    QCOMPARE(field(lines.last(), 4), recording.lastTemperature);
    QCOMPARE(minT, recording.firstTemperature);
    QCOMPARE(maxT, recording.lastTemperature);
}

void TestRecordings::currentProfile_data()
{
    addRecordings();
}

void TestRecordings::currentProfile()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    QList<int> current;
    for (const QString &line : lines)
        current << field(line, 3);
    QCOMPARE(current.first(), 0);
    QCOMPARE(current.last(), recording.lastCurrent);
    if (recording.heldCurrent == 0) {
        // With no held current, the profile checks below do not apply.
        QCOMPARE(*std::max_element(current.begin(), current.end()), 0);
        return;
    }

    const int peak = *std::max_element(current.begin(), current.end());
    // A tolerance of 0, as in Charge 4xLiFe, demands a peak of exactly 2296.
    QVERIFY(qAbs(peak - recording.heldCurrent) <= recording.heldTolerance);

    // Rises in steps: never falls before the peak, each value held for a line or more.
    const int firstPeak = current.indexOf(peak);
    QList<int> rises;
    // Collects each new value up to the first peak. For Charge 4xLiFe the values run 0, 453, 916,
    // …, and risesThrough checks only the first two of them.
    for (int n = 1; n <= firstPeak; ++n) {
        QVERIFY2(current.at(n) >= current.at(n - 1), qPrintable(lines.at(n)));
        if (current.at(n) != current.at(n - 1))
            rises << current.at(n);
    }
    QVERIFY(rises.size() >= 3);
    if (recording.roughStep) {
        int previous = 0;
        for (int value : rises) {
            QVERIFY2(qAbs(value - previous - recording.roughStep) <= recording.roughStep / 10,
                     qPrintable(QString::number(value)));
            previous = value;
        }
    } else {
        // Only the prefix of the rises is compared, so later rises may take any values.
        QCOMPARE(rises.mid(0, recording.risesThrough.size()), recording.risesThrough);
    }

    // Held at the peak for most of the process, then only falling, if at all.
    const int lastPeak = current.lastIndexOf(peak);
    // Integer division: with 770 lines the first and last peak must be more than 385 lines apart.
    QVERIFY(lastPeak - firstPeak > lines.size() / 2);
    for (int n = firstPeak; n <= lastPeak; ++n)
        QCOMPARE(current.at(n), peak);
    for (int n = lastPeak + 1; n < current.size(); ++n)
        QVERIFY2(current.at(n) <= current.at(n - 1), qPrintable(lines.at(n)));
}

void TestRecordings::cells_data()
{
    addRecordings();
}

void TestRecordings::cells()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    // Cell count from header characters 1-2; "#12C07____B4" gives 12.
    const int count = QStringView(QString::fromLatin1(recording.firstHeader)).mid(1, 2).toInt();
    const bool cellData = recording.minCell != 0;
    int minCell = INT_MAX, maxCell = INT_MIN;
    QSet<int> levels;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char(','));
        int sum = 0;
        // Cell i has its value in field 7+2i and its level character in field 8+2i, for all 16
        // slots.
        for (int i = 0; i < 16; ++i) {
            const int voltage = f.at(7 + 2 * i).toInt();
            const QChar level = f.at(8 + 2 * i).at(0);
            // Slots beyond the cell count, and every slot of a recording without cell data, must
            // read 0 and '0'.
            if (!cellData || i >= count) {
                QVERIFY2(voltage == 0 && level == QLatin1Char('0'), qPrintable(line));
                continue;
            }
            minCell = qMin(minCell, voltage);
            maxCell = qMax(maxCell, voltage);
            sum += voltage;
            levels.insert(level == QLatin1Char(':') ? 100 : level.digitValue() * 10);
        }
        // The pack and its cells are measured apart, but tell the same story.
        if (cellData)
            QVERIFY2(qAbs(sum - f.at(2).toInt()) <= 20, qPrintable(line));
    }
    if (!cellData)
        return;
    QCOMPARE(minCell, recording.minCell);
    QCOMPARE(maxCell, recording.maxCell);
    for (int level : recording.levelsThatOccur)
        QVERIFY2(levels.contains(level), qPrintable(QString::number(level)));
    QCOMPARE(*std::max_element(levels.begin(), levels.end()), recording.maxLevel);
}

void TestRecordings::everyLineIsAccepted_data()
{
    addRecordings();
}

void TestRecordings::everyLineIsAccepted()
{
    QFETCH(Recording, recording);
    QFETCH(QStringList, lines);

    const QString header = QString::fromLatin1(recording.firstHeader);
    // Header character 3: 'C' gives mode 0, 'D' gives 1, and anything else (such as 'B') gives 2.
    const int mode = header.at(3) == QLatin1Char('C') ? 0 : header.at(3) == QLatin1Char('D') ? 1 : 2;
    // One object parses every line in turn, so after the loop state reflects the last line only.
    Zentor3Data record;
    for (int n = 0; n < lines.size(); ++n) {
        QVERIFY2(record.parse(lines.at(n)), qPrintable(QStringLiteral("line %1").arg(n + 1)));
        QCOMPARE(record.cellCount, header.mid(1, 2).toInt());
        QCOMPARE(record.mode, mode);
        // "07" gives 7 and "01" gives 1; kind is header character 10, such as 'B' or '_'.
        QCOMPARE(record.batteryType, header.mid(4, 2).toInt());
        QCOMPARE(record.kind, header.at(10).toLatin1());
        QCOMPARE(record.seconds, field(lines.at(n), 1));
        QCOMPARE(record.voltage, field(lines.at(n), 2));
    }
    QCOMPARE(record.state, recording.lastHeader[8]);
    QCOMPARE(Zentor3Data::batteryTypeName(record.batteryType), QString::fromLatin1(recording.typeName));
}

QTEST_MAIN(TestRecordings)
#include "tst_recordings.moc"
