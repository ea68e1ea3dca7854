/*
 * Checks the voltage page, which lists up to sixteen cells as labels in a 4x4 grid under the same
 * top row of average, minimum, maximum and spread. Each data row sets a locale and a record and
 * calls updateData once. It then compares the top row, every cell label's text and the colour
 * parsed from each label's style sheet. Other tests cover a shorter report after a longer one and
 * records at the int limits. cleanup puts the en_US default locale back after each test.
 */
#include <QtTest>

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>

#include "ekranvoltage.h"
#include "testsupport.h"

namespace {

// cellCount follows the list, while at most MaxCells voltages are copied; tests overwrite
// cellCount to try counts that disagree with the list.
Zentor3Data record(int pack, const QList<int> &cells, int min, int max)
{
    Zentor3Data d;
    d.kind = 'B';
    d.cellCount = int(cells.size());
    d.voltage = pack;
    d.minCellVoltage = min;
    d.maxCellVoltage = max;
    for (int i = 0; i < cells.size() && i < Zentor3Data::MaxCells; ++i)
        d.cells[i].voltage = cells[i];
    return d;
}

// Cell labels are named voltageVol0 to voltageVol15, by zero-based index.
QLabel *cell(const EkranVoltage &page, int i)
{
    return page.findChild<QLabel *>(QStringLiteral("voltageVol%1").arg(i));
}

QStringList topRow(const EkranVoltage &page)
{
    QStringList texts;
    for (const char *name : {"voltageVoltage", "voltageVoltageMin", "voltageVoltageMax", "voltageVoltageDelta"})
        texts.append(page.findChild<QLabel *>(QLatin1String(name))->text());
    return texts;
}

QStringList cellTexts(const EkranVoltage &page)
{
    QStringList texts;
    for (int i = 0; i < Zentor3Data::MaxCells; ++i)
        texts.append(cell(page, i)->text());
    return texts;
}

// The colour each cell label was given, by name; empty for none.
QStringList cellColours(const EkranVoltage &page)
{
    QStringList colours;
    for (int i = 0; i < Zentor3Data::MaxCells; ++i) {
        const QString sheet = cell(page, i)->styleSheet();
        // The colour is read from the third space-separated field of the sheet onward, minus its
        // last character; an empty sheet counts as no colour.
        colours.append(sheet.isEmpty() ? QString() : sheet.section(QLatin1Char(' '), 2).chopped(1));
    }
    return colours;
}

// Fills a list up to MaxCells entries, with empty strings by default, since every label is
// compared, including the unused ones.
QStringList padded(QStringList list, const QString &with = QString())
{
    while (list.size() < Zentor3Data::MaxCells)
        list.append(with);
    return list;
}

// The last two cells share the maximum, so only cell 4 can take the mark.
const QList<int> fourCells = {2822, 2893, 2930, 2930};
// The maximum 3564 appears at cells 6, 10 and 11, and the minimum 3552 only at cell 12.
const QList<int> twelveCells = {3560, 3561, 3562, 3563, 3558, 3564, 3559, 3557, 3556, 3564, 3564, 3552};

} // namespace

class TestEkranVoltage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Before any report the top row shows zeros. Every cell label is blank and unstyled, and cell
    // i sits at row i / 4 and column i % 4, so index 5 is at row 1, column 1.
    void formBeforeTheFirstReport()
    {
        EkranVoltage page(nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("EkranVoltage"));
        QCOMPARE(page.windowTitle(), QStringLiteral("EkranVoltage"));
        QCOMPARE(topRow(page), QStringList({"0.000 V", "0.000 V", "0.000 V", "0 mV"}));

        QWidget *background = page.findChild<QWidget *>(QStringLiteral("voltageTlo"));
        QVERIFY(background);
        auto *inner = qobject_cast<QVBoxLayout *>(background->layout());
        QVERIFY(inner);
        QCOMPARE(inner->spacing(), 2);
        QCOMPARE(inner->contentsMargins(), QMargins(0, 0, 0, 10));
        QCOMPARE(inner->count(), 4);
        // Spacers sit above and below the grid, and only the grid stretches.
        QVERIFY(inner->itemAt(1)->spacerItem());
        QVERIFY(inner->itemAt(3)->spacerItem());
        QCOMPARE(inner->itemAt(1)->spacerItem()->sizeHint(), QSize(20, 60));
        QCOMPARE(inner->itemAt(1)->expandingDirections(), Qt::Vertical);
        QCOMPARE(inner->stretch(2), 1);
        auto *grid = qobject_cast<QGridLayout *>(inner->itemAt(2)->layout());
        QVERIFY(grid);
        QCOMPARE(grid->objectName(), QStringLiteral("voltageGridLayout"));
        QCOMPARE(grid->horizontalSpacing(), 0);
        QCOMPARE(grid->verticalSpacing(), 0);

        for (int i = 0; i < Zentor3Data::MaxCells; ++i) {
            QLabel *label = cell(page, i);
            QVERIFY(label);
            // The style sheets select the cell labels by this property.
            QCOMPARE(label->property("voltageVol"), QVariant(true));
            QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
            QVERIFY(label->text().isEmpty());
            QVERIFY(label->styleSheet().isEmpty());
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({i / 4, i % 4, 1, 1}));
        }
    }

    // Each cell label shows the one-based number padded to two characters, a colon and the voltage
    // in volts with three decimals. Yellow marks the maximum, cyan the minimum and white the rest.
    void showsTheCells_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pack");
        QTest::addColumn<QList<int>>("cells");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("colours");

        // Only the highest-numbered cell at an extreme takes the mark.
        QTest::newRow("four cells") << "en_US" << 4 << 11578 << fourCells << 2822 << 2930
            << QStringList({"2.894 V", "2.822 V", "2.930 V", "108 mV"})
            << padded({" 1: 2.822", " 2: 2.893", " 3: 2.930", " 4: 2.930"})
            << padded({"cyan", "white", "white", "yellow"});
        // Of cells 6, 10 and 11 at 3564 mV, only 11 turns yellow; the average 42774 / 12 = 3564.5
        // mV shows as 3.565 V.
        QTest::newRow("twelve cells") << "en_US" << 12 << 42774 << twelveCells << 3552 << 3564
            << QStringList({"3.565 V", "3.552 V", "3.564 V", "12 mV"})
            << padded({" 1: 3.560", " 2: 3.561", " 3: 3.562", " 4: 3.563", " 5: 3.558", " 6: 3.564",
                       " 7: 3.559", " 8: 3.557", " 9: 3.556", "10: 3.564", "11: 3.564", "12: 3.552"})
            << padded({"white", "white", "white", "white", "white", "white",
                       "white", "white", "white", "white", "yellow", "cyan"});
        QTest::newRow("comma locale") << "de_DE" << 4 << 11578 << fourCells << 2822 << 2930
            << QStringList({"2,894 V", "2,822 V", "2,930 V", "108 mV"})
            << padded({" 1: 2,822", " 2: 2,893", " 3: 2,930", " 4: 2,930"})
            << padded({"cyan", "white", "white", "yellow"});
        // With all cells equal, the last cell is both extremes and ends cyan, not yellow.
        QTest::newRow("all equal") << "en_US" << 3 << 10500 << QList<int>({3500, 3500, 3500}) << 3500 << 3500
            << QStringList({"3.500 V", "3.500 V", "3.500 V", "0 mV"})
            << padded({" 1: 3.500", " 2: 3.500", " 3: 3.500"})
            << padded({"white", "white", "cyan"});
        QTest::newRow("one cell") << "en_US" << 1 << 4012 << QList<int>({4012}) << 4012 << 4012
            << QStringList({"4.012 V", "4.012 V", "4.012 V", "0 mV"})
            << padded({" 1: 4.012"}) << padded({"cyan"});
        // Half-millivolt averages round as the double product falls.
        QTest::newRow("2127 over 2") << "en_US" << 2 << 2127 << QList<int>({1063, 1064}) << 1063 << 1064
            << QStringList({"1.064 V", "1.063 V", "1.064 V", "1 mV"})
            << padded({" 1: 1.063", " 2: 1.064"}) << padded({"cyan", "yellow"});
        QTest::newRow("13346 over 4") << "en_US" << 4 << 13346 << QList<int>({3336, 3337, 3336, 3337}) << 3336 << 3337
            << QStringList({"3.337 V", "3.336 V", "3.337 V", "1 mV"})
            << padded({" 1: 3.336", " 2: 3.337", " 3: 3.336", " 4: 3.337"})
            << padded({"white", "white", "cyan", "yellow"});
        QTest::newRow("grouped spread") << "de_DE" << 2 << 5000 << QList<int>({1000, 4000}) << 1000 << 4000
            << QStringList({"2,500 V", "1,000 V", "4,000 V", "3.000 mV"})
            << padded({" 1: 1,000", " 2: 4,000"}) << padded({"cyan", "yellow"});
        // A value that matches neither extreme exactly stays white.
        QTest::newRow("no exact match") << "en_US" << 2 << 7000 << QList<int>({3499, 3501}) << 3498 << 3502
            << QStringList({"3.500 V", "3.498 V", "3.502 V", "4 mV"})
            << padded({" 1: 3.499", " 2: 3.501"}) << padded({"white", "white"});
        // With no cells, every label stays blank and unstyled.
        QTest::newRow("no cells") << "en_US" << 0 << 11578 << fourCells << 2822 << 2930
            << QStringList({"2 V", "2.822 V", "2.930 V", "108 mV"}) << padded({}) << padded({});
        // A negative count shows no cells but still divides the pack voltage into a negative
        // average.
        QTest::newRow("negative count") << "en_US" << -4 << 11578 << fourCells << 2822 << 2930
            << QStringList({"-2.894 V", "2.822 V", "2.930 V", "108 mV"}) << padded({}) << padded({});

        // Reports twenty cells but supplies sixteen voltages. Only sixteen labels exist, numbered
        // 1 to 16 and showing 3.600 to 3.615 V, while the average uses all twenty: 72000 / 20 =
        // 3600 mV.
        QList<int> sixteen;
        QStringList texts, colours;
        for (int i = 0; i < 16; ++i) {
            sixteen.append(3600 + i);
            // arg(i + 1, 2) right-aligns the number in two characters and arg(i, 2, 10, '0')
            // zero-pads the millivolt tail, giving "16: 3.615" for i = 15.
            texts.append(QStringLiteral("%1: 3.6%2").arg(i + 1, 2).arg(i, 2, 10, QLatin1Char('0')));
            colours.append(i == 0 ? "cyan" : i == 15 ? "yellow" : "white");
        }
        QTest::newRow("twenty cells") << "en_US" << 20 << 72000 << sixteen << 3600 << 3615
            << QStringList({"3.600 V", "3.600 V", "3.615 V", "15 mV"}) << texts << colours;
    }
    void showsTheCells()
    {
        QFETCH(QString, locale);
        QFETCH(int, count);
        QFETCH(int, pack);
        QFETCH(QList<int>, cells);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QStringList, top);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, colours);
        QLocale::setDefault(QLocale(locale));
        EkranVoltage page(nullptr);
        Zentor3Data d = record(pack, cells, min, max);
        d.cellCount = count;
        page.updateData(d);
        QCOMPARE(topRow(page), top);
        QCOMPARE(cellTexts(page), texts);
        QCOMPARE(cellColours(page), colours);
    }

    void fewerCellsAfterMore()
    {
        EkranVoltage page(nullptr);
        Zentor3Data twelve = record(42774, twelveCells, 3552, 3564);
        page.updateData(twelve);
        Zentor3Data four = record(11578, fourCells, 2822, 2930);
        page.updateData(four);
        // Texts of the labels past the new count are cleared, so only four remain.
        QCOMPARE(cellTexts(page), padded({" 1: 2.822", " 2: 2.893", " 3: 2.930", " 4: 2.930"}));
        // The labels that are gone keep their last colour until they show a cell again.
        QCOMPARE(cellColours(page), QStringList({"cyan", "white", "white", "yellow",
                                                 "white", "white", "white", "white", "white", "white", "yellow",
                                                 "cyan", "", "", "", ""}));
        // A zero count on the same data blanks every text, while label 0 still keeps the cyan from
        // the four-cell report.
        Zentor3Data none = four;
        none.cellCount = 0;
        page.updateData(none);
        QCOMPARE(cellTexts(page), padded({}));
        QCOMPARE(cellColours(page).at(0), QStringLiteral("cyan"));
    }

    void extremeRecords_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {-1, 0, 16, 17, 99})
            QTest::addRow("%d cells", count) << count;
    }
    // Cells alternate INT_MAX and INT_MIN; the spread INT_MAX - INT_MIN does not fit an int but is
    // still shown in full.
    void extremeRecords()
    {
        QFETCH(int, count);
        EkranVoltage page(nullptr);
        Zentor3Data d = record(INT_MIN, {}, INT_MIN, INT_MAX);
        for (int i = 0; i < Zentor3Data::MaxCells; ++i)
            d.cells[i].voltage = i % 2 ? INT_MIN : INT_MAX;
        d.cellCount = count;
        page.updateData(d);
        QCOMPARE(topRow(page).last(), QStringLiteral("4,294,967,295 mV"));
        // Counts the labels shown: none for a negative count, otherwise the count capped at 16, so
        // 17 and 99 fill all sixteen.
        const int shown = count < 0 ? 0 : qMin(count, 16);
        for (int i = 0; i < Zentor3Data::MaxCells; ++i)
            QCOMPARE(cell(page, i)->text().isEmpty(), i >= shown);
        // Cell 16 (index 15) holds INT_MIN, shown as -2,147,483.648 V. Indexes 13, 14 and 15 hold
        // INT_MIN, INT_MAX and INT_MIN, and only the last at each extreme is marked: 13 stays
        // white, 14 turns yellow and 15 turns cyan.
        if (shown == 16) {
            QCOMPARE(cell(page, 15)->text(), QStringLiteral("16: -2,147,483.648"));
            QCOMPARE(cellColours(page).mid(13), QStringList({"white", "yellow", "cyan"}));
        }
    }

    // ignoreMessage turns the destructor's debug line into an expected message of this test.
    void destructorSaysSo()
    {
        auto *page = new EkranVoltage(nullptr);
        QTest::ignoreMessage(QtDebugMsg, "delete EkranVoltage");
        delete page;
    }
};

QTEST_MAIN(TestEkranVoltage)
#include "tst_ekranvoltage.moc"
