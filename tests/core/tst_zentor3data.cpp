/*
 * Tests how Zentor3Data::parse fills a record from one report line and what it leaves behind.
 * Lines are built with ReportLine, whose default is the worked line of a 4-cell LiFe charge; its
 * header, a single field or a cell pair can be replaced. Rejected rows start from the parsed
 * worked record and list the fields that the line overwrote before parse stopped, because parse
 * returns false but keeps what it already wrote. Accepted rows parse into a fresh record and list
 * how the result differs from the worked one. verifyRecord compares the header values, the
 * numbers, all MaxCells cells and the statistics.
 */
#include <QtTest>

#include "reportline.h"
#include "zentor3data.h"

Q_DECLARE_METATYPE(Zentor3Data)

namespace {

void verifyRecord(const Zentor3Data &actual, const Zentor3Data &expected)
{
    QCOMPARE(actual.mode, expected.mode);
    QCOMPARE(actual.batteryType, expected.batteryType);
    QCOMPARE(actual.flag6, expected.flag6);
    QCOMPARE(actual.capacityX10, expected.capacityX10);
    QCOMPARE(actual.state, expected.state);
    QCOMPARE(actual.flag9, expected.flag9);
    QCOMPARE(actual.kind, expected.kind);
    QCOMPARE(actual.balancerCurrent, expected.balancerCurrent);
    QCOMPARE(actual.seconds, expected.seconds);
    QCOMPARE(actual.hours, expected.hours);
    QCOMPARE(actual.minutes, expected.minutes);
    QCOMPARE(actual.secs, expected.secs);
    QCOMPARE(actual.voltage, expected.voltage);
    QCOMPARE(actual.current, expected.current);
    QCOMPARE(actual.temperature, expected.temperature);
    QCOMPARE(actual.capacity, expected.capacity);
    QCOMPARE(actual.resistance, expected.resistance);
    QCOMPARE(actual.cellCount, expected.cellCount);
    // All MaxCells entries are checked, not just cellCount of them, because parse can write cells
    // or leave them alone beyond the count.
    for (int i = 0; i < Zentor3Data::MaxCells; ++i) {
        QCOMPARE(actual.cells[i].voltage, expected.cells[i].voltage);
        QCOMPARE(actual.cells[i].balance, expected.cells[i].balance);
    }
    QCOMPARE(actual.maxCellVoltage, expected.maxCellVoltage);
    QCOMPARE(actual.minCellVoltage, expected.minCellVoltage);
    QCOMPARE(actual.maxBalance, expected.maxBalance);
}

Zentor3Data workedRecord()
{
    Zentor3Data d;
    d.parse(ReportLine::workedExample());
    return d;
}

// A line whose 16 cells all carry distinct voltages and levels, to see how many are read.
ReportLine sixteenCells(const QString &header)
{
    ReportLine line;
    line.header(header);
    for (int i = 0; i < 16; ++i)
        line.cell(i, QString::number(3000 + i), QString::number(i % 10));
    return line;
}

} // namespace

class TestZentor3Data : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void staticTables_data();
    void staticTables();
    void workedExample();
    void rejectedLines_data();
    void rejectedLines();
    void acceptedOddities_data();
    void acceptedOddities();
    void cellCountBeyondSixteenReadsOnlySixteen();
    void rejectedLineNeverChangesCellStatistics();
};

void TestZentor3Data::initialState()
{
    const Zentor3Data d;
    // 3 and 12 are the values that modeName and batteryTypeName map to "None", so a new record
    // shows no mode or type.
    QCOMPARE(d.mode, 3);
    QCOMPARE(d.batteryType, 12);
    // '_' is the initial value of each one-character header flag.
    for (char c : {d.flag6, d.capacityX10, d.state, d.flag9, d.kind})
        QCOMPARE(c, '_');
    for (int v : {d.balancerCurrent, d.seconds, d.hours, d.minutes, d.secs, d.voltage, d.current,
                  d.temperature, d.capacity, d.resistance, d.cellCount, d.maxCellVoltage,
                  d.minCellVoltage, d.maxBalance})
        QCOMPARE(v, 0);
    for (const Zentor3Cell &cell : d.cells) {
        QCOMPARE(cell.voltage, 0);
        QCOMPARE(cell.balance, 0);
    }
}

void TestZentor3Data::staticTables_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("limits"); // low, high, graph minimum, graph maximum

    QTest::newRow("NiCd") << 0 << "NiCd" << QList<int>{850, 1650, 600, 1850};
    QTest::newRow("NiMh") << 1 << "NiMh" << QList<int>{1000, 1650, 850, 1850};
    QTest::newRow("LiFe") << 7 << "LiFe" << QList<int>{2800, 3650, 2200, 3800};
    QTest::newRow("LiHV") << 11 << "LiHV" << QList<int>{3300, 4350, 3000, 4550};
    // Type 12 and types outside the table such as -1 and 99 all give "None" and zero limits.
    QTest::newRow("none 12") << 12 << "None" << QList<int>{0, 0, 0, 0};
    QTest::newRow("none -1") << -1 << "None" << QList<int>{0, 0, 0, 0};
    QTest::newRow("none 99") << 99 << "None" << QList<int>{0, 0, 0, 0};
}

void TestZentor3Data::staticTables()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QList<int>, limits);
    QCOMPARE(Zentor3Data::batteryTypeName(type), name);
    QCOMPARE(Zentor3Data::lowReferenceVoltage(type), limits[0]);
    QCOMPARE(Zentor3Data::highReferenceVoltage(type), limits[1]);
    QCOMPARE(Zentor3Data::graphMinimumVoltage(type), limits[2]);
    QCOMPARE(Zentor3Data::graphMaximumVoltage(type), limits[3]);

    QCOMPARE(Zentor3Data::modeName(0), QStringLiteral("Charge"));
    QCOMPARE(Zentor3Data::modeName(1), QStringLiteral("Discharge"));
    QCOMPARE(Zentor3Data::modeName(2), QStringLiteral("Balancing"));
    QCOMPARE(Zentor3Data::modeName(3), QStringLiteral("None"));
    // Modes outside 0..3 give an empty string, unlike out-of-range battery types.
    QCOMPARE(Zentor3Data::modeName(4), QString());
    QCOMPARE(Zentor3Data::modeName(-1), QString());
}

void TestZentor3Data::workedExample()
{
    Zentor3Data d;
    QVERIFY(d.parse(ReportLine::workedExample()));
    QCOMPARE(ReportLine::workedExample().size(), 158);
    QCOMPARE(d.cellCount, 4);
    QCOMPARE(d.mode, 0);
    QCOMPARE(d.batteryType, 7);
    QCOMPARE(d.flag6, '_');
    QCOMPARE(d.capacityX10, '_');
    QCOMPARE(d.state, '_');
    QCOMPARE(d.flag9, '_');
    QCOMPARE(d.kind, 'B');
    QCOMPARE(d.balancerCurrent, 500);
    // 3520 s splits into 0 h, 58 min (3480 s) and 40 s, which fill hours, minutes and secs.
    QCOMPARE(d.seconds, 3520);
    QCOMPARE(d.hours, 0);
    QCOMPARE(d.minutes, 58);
    QCOMPARE(d.secs, 40);
    QCOMPARE(d.voltage, 13941);
    QCOMPARE(d.current, 2296);
    QCOMPARE(d.temperature, 197);
    QCOMPARE(d.capacity, 2003);
    QCOMPARE(d.resistance, 51);
    const int volts[] = {3483, 3484, 3483, 3502};
    const int levels[] = {0, 0, 0, 100};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(d.cells[i].voltage, volts[i]);
        QCOMPARE(d.cells[i].balance, levels[i]);
    }
    for (int i = 4; i < 16; ++i)
        QCOMPARE(d.cells[i].voltage, 0);
    // Maximum and minimum come only from the four cells read, 3502 and 3483; cells 4..15 stay at 0
    // and are not counted.
    QCOMPARE(d.maxCellVoltage, 3502);
    QCOMPARE(d.minCellVoltage, 3483);
    QCOMPARE(d.maxBalance, 100);
}

void TestZentor3Data::rejectedLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Zentor3Data>("expected"); // the worked record after the rejected line

    const Zentor3Data base = workedRecord();
    auto row = [&](const char *name, const QString &line, const std::function<void(Zentor3Data &)> &change) {
        Zentor3Data expected = base;
        change(expected);
        QTest::newRow(name) << line << expected;
    };
    const auto unchanged = [](Zentor3Data &) {};

    row("empty line", QString(), unchanged);
    row("blank before #", QLatin1Char(' ') + ReportLine::workedExample(), unchanged);
    // Without a leading '#' the line is refused before any field is written.
    row("no # at all", ReportLine().header(QStringLiteral("x04C07____B2")), unchanged);
    // The line must have exactly 39 fields: 38 fields, 40 fields or a trailing empty field all
    // fail with nothing written.
    row("38 fields", ReportLine().removeLastField(), unchanged);
    row("40 fields", ReportLine().appendField(QStringLiteral("0")), unchanged);
    row("trailing comma", ReportLine::workedExample() + QLatin1Char(','), unchanged);
    // The header must be 12 characters long; 11 or 13 fail before the cell count is read.
    row("header of 11", ReportLine().header(QStringLiteral("#04C07____B")), unchanged);
    row("header of 13", ReportLine().header(QStringLiteral("#04C07____B2_")), unchanged);
    // A cell count that is not a number is stored as 0 and stops the parse; the later header
    // fields keep the worked values.
    row("cell count not a number", ReportLine().header(QStringLiteral("#x5C07____B2")),
        [](Zentor3Data &e) { e.cellCount = 0; });
    // An unknown mode letter sets mode to 3 (None) after the count 5 has already been stored.
    row("mode X", ReportLine().header(QStringLiteral("#05X07____B2")),
        [](Zentor3Data &e) { e.cellCount = 5; e.mode = 3; });
    // A non-numeric battery type leaves batteryType at the worked 7, unlike a non-numeric cell
    // count.
    row("battery type 0x", ReportLine().header(QStringLiteral("#05D0x____B2")),
        [](Zentor3Data &e) { e.cellCount = 5; e.mode = 1; });
    // Types outside the table, 12 and -1, are both stored as 12 and reject the line.
    row("battery type 12", ReportLine().header(QStringLiteral("#05D12____B2")),
        [](Zentor3Data &e) { e.cellCount = 5; e.mode = 1; e.batteryType = 12; });
    row("battery type -1", ReportLine().header(QStringLiteral("#05B-1____B2")),
        [](Zentor3Data &e) { e.cellCount = 5; e.mode = 2; e.batteryType = 12; });
    // The whole header is read before the time fails: '4' gives balancerCurrent 1000 and seconds
    // becomes 0, while hours, minutes and secs keep 0, 58 and 40.
    row("process time", ReportLine().header(QStringLiteral("#05D03a1SI_4")).field(1, QStringLiteral("1x")),
        [](Zentor3Data &e) {
            e.cellCount = 5; e.mode = 1; e.batteryType = 3; e.flag6 = 'a'; e.capacityX10 = '1';
            e.state = 'S'; e.flag9 = 'I'; e.kind = '_'; e.balancerCurrent = 1000; e.seconds = 0;
        });
    // Time 3725 is split into 1:02:05 before the voltage '13941V' fails and is zeroed.
    row("voltage with a letter", ReportLine().field(1, QStringLiteral("03725")).field(2, QStringLiteral("13941V")),
        [](Zentor3Data &e) { e.seconds = 3725; e.hours = 1; e.minutes = 2; e.secs = 5; e.voltage = 0; });
    // Each of these rows gives the previous field a new value, to show that it was written, and
    // makes the next field fail, which is then set to 0.
    row("current", ReportLine().field(2, QStringLiteral("12000")).field(3, QString()),
        [](Zentor3Data &e) { e.voltage = 12000; e.current = 0; });
    row("temperature", ReportLine().field(3, QStringLiteral("100")).field(4, QStringLiteral("0x1")),
        [](Zentor3Data &e) { e.current = 100; e.temperature = 0; });
    // 99999999999 does not fit an int, so it fails instead of wrapping.
    row("capacity", ReportLine().field(4, QStringLiteral("250")).field(5, QStringLiteral("99999999999")),
        [](Zentor3Data &e) { e.temperature = 250; e.capacity = 0; });
    // With capacityX10 '1' the value is multiplied by 10; 300000000 times 10 exceeds INT_MAX, so
    // it is rejected and zeroed.
    row("capacity in tens out of range",
        ReportLine().header(QStringLiteral("#04C07_1__B2")).field(5, QStringLiteral("300000000")),
        [](Zentor3Data &e) { e.capacityX10 = '1'; e.capacity = 0; });
    // '5 5' has a blank inside and fails, unlike the padded ' 12 ' accepted below.
    row("resistance", ReportLine().field(5, QStringLiteral("7")).field(6, QStringLiteral("5 5")),
        [](Zentor3Data &e) { e.capacity = 7; e.resistance = 0; });
    // Cell 0 gets 3000 mV, and its level digit 5 becomes 50; the voltage '--' of cell 1 fails
    // before its level is read.
    row("voltage of cell 2", ReportLine().field(6, QStringLiteral("9")).cell(0, QStringLiteral("3000"), QStringLiteral("5"))
                                 .cell(1, QStringLiteral("--"), QStringLiteral("9")),
        [](Zentor3Data &e) {
            e.resistance = 9;
            e.cells[0] = {3000, 50};
            e.cells[1].voltage = 0; // its balance keeps the earlier 0
        });
}

void TestZentor3Data::rejectedLines()
{
    QFETCH(QString, line);
    QFETCH(Zentor3Data, expected);
    // Starting from the worked record gives the fields the line never reached known non-zero
    // values, so a stray write shows.
    Zentor3Data d = workedRecord();
    QVERIFY(!d.parse(line));
    verifyRecord(d, expected);
}

void TestZentor3Data::acceptedOddities_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Zentor3Data>("expected"); // a fresh record after the line

    const Zentor3Data worked = workedRecord();
    auto row = [&](const char *name, const QString &line, const std::function<void(Zentor3Data &)> &change) {
        Zentor3Data expected = worked;
        change(expected);
        QTest::newRow(name) << line << expected;
    };

    // A sign or a leading blank in the count is accepted, as in the other numeric fields.
    row("cell count +4", ReportLine().header(QStringLiteral("#+4C07____B2")), [](Zentor3Data &) {});
    row("cell count blank 4", ReportLine().header(QStringLiteral("# 4C07____B2")), [](Zentor3Data &) {});
    // A count of 0 or -1 reads no cells, so the cells and statistics of the fresh record stay 0.
    row("cell count 00", ReportLine().header(QStringLiteral("#00C07____B2")), [](Zentor3Data &e) {
        e.cellCount = 0;
        for (auto &c : e.cells) c = {};
        e.maxCellVoltage = e.minCellVoltage = e.maxBalance = 0; // entry 0 of a fresh record
    });
    row("cell count -1", ReportLine().header(QStringLiteral("#-1C07____B2")), [](Zentor3Data &e) {
        e.cellCount = -1;
        for (auto &c : e.cells) c = {};
        e.maxCellVoltage = e.minCellVoltage = e.maxBalance = 0;
    });
    row("capacity in tens", ReportLine().header(QStringLiteral("#04C07_1__B2")).field(5, QStringLiteral("00123")),
        [](Zentor3Data &e) { e.capacityX10 = '1'; e.capacity = 1230; });
    row("capacity in mAh", ReportLine().field(5, QStringLiteral("00123")), [](Zentor3Data &e) { e.capacity = 123; });
    // The level is its first character read as a digit times 10: '7' and '75' both give 70, and
    // 'A' or an empty field gives 0 without rejecting the line.
    row("balance 7", ReportLine().cell(3, QStringLiteral("3502"), QStringLiteral("7")),
        [](Zentor3Data &e) { e.cells[3].balance = 70; e.maxBalance = 70; });
    row("balance two digits 75", ReportLine().cell(3, QStringLiteral("3502"), QStringLiteral("75")),
        [](Zentor3Data &e) { e.cells[3].balance = 70; e.maxBalance = 70; });
    row("balance A", ReportLine().cell(3, QStringLiteral("3502"), QStringLiteral("A")),
        [](Zentor3Data &e) { e.cells[3].balance = 0; e.maxBalance = 0; });
    row("balance empty", ReportLine().cell(3, QStringLiteral("3502"), QString()),
        [](Zentor3Data &e) { e.cells[3].balance = 0; e.maxBalance = 0; });
    // The balancer current codes seen in these rows are '1' 250, '2' 500, '3' 750, '4' 1000, and
    // '5' and '_' give 0.
    row("balancer current 5", ReportLine().header(QStringLiteral("#04C07____B5")), [](Zentor3Data &e) { e.balancerCurrent = 0; });
    row("balancer current _", ReportLine().header(QStringLiteral("#04C07____B_")), [](Zentor3Data &e) { e.balancerCurrent = 0; });
    row("balancer current 4", ReportLine().header(QStringLiteral("#04C07____B4")), [](Zentor3Data &e) { e.balancerCurrent = 1000; });
    row("time 3725", ReportLine().field(1, QStringLiteral("3725")),
        [](Zentor3Data &e) { e.seconds = 3725; e.hours = 1; e.minutes = 2; e.secs = 5; });
    row("time 59", ReportLine().field(1, QStringLiteral("59")),
        [](Zentor3Data &e) { e.seconds = 59; e.hours = 0; e.minutes = 0; e.secs = 59; });
    // A negative time splits with truncating division, so every part carries the minus sign.
    row("time -3725", ReportLine().field(1, QStringLiteral("-3725")),
        [](Zentor3Data &e) { e.seconds = -3725; e.hours = -1; e.minutes = -2; e.secs = -5; });
    row("signed and padded numbers", ReportLine().field(2, QStringLiteral(" 12 ")).field(3, QStringLiteral("+4")).field(4, QStringLiteral("-050")),
        [](Zentor3Data &e) { e.voltage = 12; e.current = 4; e.temperature = -50; });
    // Only cellCount cells (4) are read, so the bad fifth cell is never parsed.
    row("fifth cell not a number", ReportLine().cell(4, QStringLiteral("abc"), QStringLiteral("x")), [](Zentor3Data &) {});
    row("no cell data", ReportLine().header(QStringLiteral("#04D07__E__1")), [](Zentor3Data &e) {
        // Statistics are left alone for a line without cell data; a fresh record keeps zeros.
        e.mode = 1; e.state = 'E'; e.kind = '_'; e.balancerCurrent = 250;
        e.maxCellVoltage = e.minCellVoltage = e.maxBalance = 0;
    });
    // '1' in the capacity flag multiplies the worked 2003 by 10 to give 20030, and '3' gives 750
    // mA.
    row("end states and flags", ReportLine().header(QStringLiteral("#04B07_1MIB3")), [](Zentor3Data &e) {
        e.mode = 2; e.capacityX10 = '1'; e.state = 'M'; e.flag9 = 'I'; e.balancerCurrent = 750; e.capacity = 20030;
    });
}

void TestZentor3Data::acceptedOddities()
{
    QFETCH(QString, line);
    QFETCH(Zentor3Data, expected);
    // Starting fresh, any field the line did not write keeps its initial value and differs from
    // the worked record that the rows expect.
    Zentor3Data d;
    QVERIFY(d.parse(line));
    verifyRecord(d, expected);
}

void TestZentor3Data::cellCountBeyondSixteenReadsOnlySixteen()
{
    // Counts above 16 are stored as given, but only 16 cell pairs are read.
    for (const QString &header : {QStringLiteral("#20C07____B2"), QStringLiteral("#99C07____B2"), QStringLiteral("#16C07____B2")}) {
        Zentor3Data d;
        QVERIFY2(d.parse(sixteenCells(header)), qPrintable(header));
        QCOMPARE(d.cellCount, header.mid(1, 2).toInt());
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(d.cells[i].voltage, 3000 + i);
            QCOMPARE(d.cells[i].balance, (i % 10) * 10);
        }
        QCOMPARE(d.maxCellVoltage, 3015);
        QCOMPARE(d.minCellVoltage, 3000);
        QCOMPARE(d.maxBalance, 90);
    }

    // Cells past the count keep what an earlier line left in them.
    Zentor3Data d;
    QVERIFY(d.parse(sixteenCells(QStringLiteral("#16C07____B2"))));
    // The worked line has count 4, so the 1234 of cell 5 is not read, and the statistics cover
    // cells 0..3 only.
    QVERIFY(d.parse(ReportLine().cell(5, QStringLiteral("1234"))));
    QCOMPARE(d.cells[5].voltage, 3005);
    QCOMPARE(d.maxCellVoltage, 3502);
}

void TestZentor3Data::rejectedLineNeverChangesCellStatistics()
{
    Zentor3Data d = workedRecord();
    // The 4000 of cell 0 is written before cell 1 fails, yet max, min and maxBalance keep the
    // worked values.
    QVERIFY(!d.parse(ReportLine().cell(0, QStringLiteral("4000")).cell(1, QStringLiteral("nan"))));
    QCOMPARE(d.cells[0].voltage, 4000);
    QCOMPARE(d.maxCellVoltage, 3502);
    QCOMPARE(d.minCellVoltage, 3483);
    QCOMPARE(d.maxBalance, 100);
}

QTEST_APPLESS_MAIN(TestZentor3Data)
#include "tst_zentor3data.moc"
