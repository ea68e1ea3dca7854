/*
 * Tests the EkranData page: the layout of its form, its initial label texts, and the texts that
 * updateData writes for a Zentor3Data record under English and German locales. Rows of texts_data
 * start from lifeCharge, change a few fields and compare only the labels they list, through
 * labelTexts. setJednaCela switches the voltage label between pack voltage and per-cell voltage.
 * The switch tests show that updateData divides exactly, while a switch on its own reuses a stored
 * integer average. Reports with extreme ints check that the spread, the negated current and the
 * average are formed without wrapping.
 */
#include <QLayout>
#include <QLabel>
#include <QtTest>

#include <climits>

#include "ekrandata.h"
#include "pagerecords.h"
#include "testsupport.h"

using namespace PageRecords;

namespace {

const QString Degree = QStringLiteral("\u00B0");

// Builds the map of all ten data labels, for rows and tests that compare every text.
Texts allTexts(const QString &type, const QString &mode, const QString &voltage, const QString &current,
               const QString &spread, const QString &temp, const QString &power, const QString &resistance,
               const QString &time, const QString &energy)
{
    return {{"dataType", type},         {"dataMode", mode},
            {"dataVoltage", voltage},   {"dataCurrent", current},
            {"dataBalancer", spread},   {"dataTemp", temp},
            {"dataBalancerPower", power}, {"dataResistance", resistance},
            {"dataTime", time},         {"dataEnergy", energy}};
}

} // namespace

class TestEkranData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initApplication(); }

    void form()
    {
        EkranData page(nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("ekranData"));
        QCOMPARE(page.windowTitle(), QStringLiteral("Zentor 3"));
        QWidget *background = page.findChild<QWidget *>("dataTlo");
        QVERIFY(background);
        const QStringList rows[] = {{"dataType", "dataMode"},
                                    {"dataVoltage", "dataCurrent"},
                                    {"dataBalancer", "dataTemp"},
                                    {"dataBalancerPower", "dataResistance"},
                                    {"dataTime", "dataEnergy"}};
        const char *rowLayouts[] = {"horizontalLayout_6", "horizontalLayout_5", "horizontalLayout_4",
                                    "horizontalLayout_3", "horizontalLayout"};
        QLayout *inner = background->layout();
        QVERIFY(inner);
        QCOMPARE(inner->objectName(), QStringLiteral("verticalLayout_2"));
        // Seven items: a spacer, the five rows of two labels each, and a closing spacer.
        QCOMPARE(inner->count(), 7);
        QVERIFY(inner->itemAt(0)->spacerItem());
        QVERIFY(inner->itemAt(6)->spacerItem());
        for (int r = 0; r < 5; ++r) {
            QLayout *row = inner->itemAt(r + 1)->layout();
            QVERIFY(row);
            QCOMPARE(row->objectName(), QString::fromLatin1(rowLayouts[r]));
            for (int i = 0; i < 2; ++i) {
                auto *label = qobject_cast<QLabel *>(row->itemAt(i)->widget());
                QVERIFY(label);
                QCOMPARE(label->objectName(), rows[r].at(i));
                QCOMPARE(label->parentWidget(), background);
                QCOMPARE(label->alignment(), Qt::AlignCenter);
            }
        }
        // Before any update the labels show the placeholders of the form, which differ from what
        // updateData writes for an empty record.
        QCOMPARE(labelTexts(page, {{"dataType", ""}, {"dataVoltage", ""}, {"dataBalancerPower", ""}, {"dataEnergy", ""}}),
                 (Texts{{"dataType", "---"}, {"dataVoltage", "00.00V"}, {"dataBalancerPower", ""},
                        {"dataEnergy", "00.000Ah"}}));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("oneCell");
        QTest::addColumn<Zentor3Data>("record");
        QTest::addColumn<Texts>("expected");

        const Zentor3Data life = lifeCharge();
        // Copies the LiFe record and applies one change, so each row differs from lifeCharge only
        // in the fields it names.
        auto with = [&life](auto change) {
            Zentor3Data data = life;
            change(data);
            return data;
        };

        // An empty record has mode 3, type 12 and no cell data, so type, mode and spread show
        // dashes, a zero temperature and resistance show dash patterns, and the balancer label is
        // empty.
        QTest::newRow("empty record") << "en_US" << false << Zentor3Data()
            << allTexts("-----", "-----", " 0.00 V", " 0.00 A", "-----", "--.- " + Degree + "C", "",
                        "Ri -.---", "00:00:00", "0.000Ah");
        // Trace: 11578 mV gives 11.58 V, 453 mA gives 0.45 A padded to width, the spread 2930 -
        // 2822 is 108 mV, and 225 tenths give 22.5.
        QTest::newRow("4 LiFe charging") << "en_US" << false << life
            << allTexts(" 4xLiFe", "Charge", "11.58 V", " 0.45 A", "108 mV", "22.5 " + Degree + "C", "B: 0 %",
                        "Ri -.---", "00:00:05", "0.000Ah");
        QTest::newRow("German decimal comma") << "de_DE" << false << life
            << allTexts(" 4xLiFe", "Charge", "11,58 V", " 0,45 A", "108 mV", "22,5 " + Degree + "C", "B: 0 %",
                        "Ri -,---", "00:00:05", "0,000Ah");
        // With maxCellVoltage 4056 the spread is 4056 - 2822 = 1234, grouped by the locale; 25
        // milliohm shows as 0,025.
        QTest::newRow("German dashes and grouping") << "de_DE" << false
            << with([](Zentor3Data &d) { d.temperature = 0; d.resistance = 25; d.maxCellVoltage = 4056; })
            << Texts{{"dataTemp", "--,- " + Degree + "C"}, {"dataResistance", "Ri 0,025"},
                     {"dataBalancer", "1.234 mV"}};
        QTest::newRow("English grouping of the spread") << "en_US" << false
            << with([](Zentor3Data &d) { d.maxCellVoltage = 4056; })
            << Texts{{"dataBalancer", "1,234 mV"}};
        QTest::newRow("discharge negates the current") << "en_US" << false
            << with([](Zentor3Data &d) { d.mode = 1; })
            << Texts{{"dataMode", "Discharge"}, {"dataCurrent", "-0.45 A"}};
        QTest::newRow("balancing keeps the sign") << "en_US" << false
            << with([](Zentor3Data &d) { d.mode = 2; })
            << Texts{{"dataMode", "Balancing"}, {"dataCurrent", " 0.45 A"}};
        QTest::newRow("mode none with cells") << "en_US" << false
            << with([](Zentor3Data &d) { d.mode = 3; }) << Texts{{"dataMode", "-----"}, {"dataType", " 4xLiFe"}};
        QTest::newRow("capacity 99999") << "en_US" << false
            << with([](Zentor3Data &d) { d.capacity = 99999; }) << Texts{{"dataEnergy", "99.999Ah"}};
        // From 100000 mAh upward the energy keeps its width by dropping to two decimals: 100.00Ah.
        QTest::newRow("capacity 100000") << "en_US" << false
            << with([](Zentor3Data &d) { d.capacity = 100000; }) << Texts{{"dataEnergy", "100.00Ah"}};
        // Temperatures are padded to four characters, so 0.5 gets a leading blank and -5.0 gets
        // none.
        QTest::newRow("temperature 0.5") << "en_US" << false
            << with([](Zentor3Data &d) { d.temperature = 5; }) << Texts{{"dataTemp", " 0.5 " + Degree + "C"}};
        QTest::newRow("temperature -5.0") << "en_US" << false
            << with([](Zentor3Data &d) { d.temperature = -50; }) << Texts{{"dataTemp", "-5.0 " + Degree + "C"}};
        QTest::newRow("resistance 25") << "en_US" << false
            << with([](Zentor3Data &d) { d.resistance = 25; }) << Texts{{"dataResistance", "Ri 0.025"}};
        // Hours are not limited to two digits.
        QTest::newRow("100 hours") << "en_US" << false
            << with([](Zentor3Data &d) { d.hours = 100; d.minutes = 0; d.secs = 0; })
            << Texts{{"dataTime", "100:00:00"}};
        QTest::newRow("12 LiPo") << "en_US" << false
            << with([](Zentor3Data &d) { d.cellCount = 12; d.batteryType = 5; }) << Texts{{"dataType", "12xLiPo"}};
        // Time parts below ten are zero-padded to two digits.
        QTest::newRow("balancing level plain") << "de_DE" << false
            << with([](Zentor3Data &d) { d.maxBalance = 100; d.hours = 1; d.minutes = 2; d.secs = 3; })
            << Texts{{"dataBalancerPower", "B: 100 %"}, {"dataTime", "01:02:03"}};
        // A kind other than 'B' means no cell data: the spread shows dashes and the balancer label
        // is emptied.
        QTest::newRow("no cell data") << "en_US" << false
            << with([](Zentor3Data &d) { d.kind = '_'; })
            << Texts{{"dataBalancer", "-----"}, {"dataBalancerPower", ""}};
        // Per-cell voltage divides the pack voltage by cellCount exactly: 8000 / 3 = 2666.67 mV
        // shows as 2.667 Vc.
        QTest::newRow("one cell, 8000 mV over 3") << "en_US" << true
            << with([](Zentor3Data &d) { d.voltage = 8000; d.cellCount = 3; }) << Texts{{"dataVoltage", "2.667 Vc"}};
        // A count of 0 gives 0.000 Vc rather than a division by zero, and the type shows dashes.
        QTest::newRow("one cell, no cells") << "en_US" << true
            << with([](Zentor3Data &d) { d.cellCount = 0; })
            << Texts{{"dataVoltage", "0.000 Vc"}, {"dataType", "-----"}};
        QTest::newRow("one cell, German") << "de_DE" << true << life << Texts{{"dataVoltage", "2,894 Vc"}};
        // Reports can carry any int: the spread and the negated current are formed wide.
        QTest::newRow("spread beyond int") << "en_US" << false
            << with([](Zentor3Data &d) { d.maxCellVoltage = INT_MAX; d.minCellVoltage = -1; })
            << Texts{{"dataBalancer", "2,147,483,648 mV"}};
        // Negated, INT_MIN mA is 2147483648 mA, beyond int, which shows as 2,147,483.65 A.
        QTest::newRow("discharge of INT_MIN mA") << "en_US" << false
            << with([](Zentor3Data &d) { d.mode = 1; d.current = INT_MIN; })
            << Texts{{"dataCurrent", "2,147,483.65 A"}};
        // INT_MIN divided exactly by -1 is 2147483648 mV; the type shows the count -1 as given.
        QTest::newRow("one cell, INT_MIN over -1") << "en_US" << true
            << with([](Zentor3Data &d) { d.voltage = INT_MIN; d.cellCount = -1; })
            << Texts{{"dataVoltage", "2,147,483.648 Vc"}, {"dataType", "-1xLiFe"}};
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(bool, oneCell);
        QFETCH(Zentor3Data, record);
        QFETCH(Texts, expected);
        // LocaleScope puts the previous default back when the row ends, so de_DE rows do not carry
        // into later rows or tests.
        LocaleScope scope(locale);
        EkranData page(nullptr);
        // The switch is set before updateData, so the voltage text comes from the exact division
        // in that update.
        page.setJednaCela(oneCell);
        page.updateData(record);
        QCOMPARE(labelTexts(page, expected), expected);
    }

    // After a switch the voltage comes from the stored, truncated average; the next
    // report divides exactly again.
    void oneCellSwitch()
    {
        EkranData page(nullptr);
        QLabel *voltage = page.findChild<QLabel *>("dataVoltage");
        Zentor3Data data = lifeCharge();
        data.voltage = 8000;
        data.cellCount = 3;
        page.setJednaCela(true);
        page.updateData(data);
        QCOMPARE(voltage->text(), QStringLiteral("2.667 Vc"));
        page.setJednaCela(false);
        // Switching off rewrites the pack voltage of the last report at once.
        QCOMPARE(voltage->text(), QStringLiteral(" 8.00 V"));
        page.setJednaCela(true);
        // The stored average is 8000 / 3 truncated to 2666 mV, so this text differs from the 2.667
        // shown before.
        QCOMPARE(voltage->text(), QStringLiteral("2.666 Vc"));
        page.updateData(data);
        QCOMPARE(voltage->text(), QStringLiteral("2.667 Vc"));
    }

    void switchBeforeAnyReport()
    {
        EkranData page(nullptr);
        QLabel *voltage = page.findChild<QLabel *>("dataVoltage");
        Zentor3Data empty;
        // The empty record leaves a stored average of 0, so switching on shows 0.000 Vc.
        page.updateData(empty);
        page.setJednaCela(true);
        QCOMPARE(voltage->text(), QStringLiteral("0.000 Vc"));
        page.setJednaCela(false);
        QCOMPARE(voltage->text(), QStringLiteral(" 0.00 V"));
    }

    // The switch rewrites the voltage alone.
    void switchLeavesOtherLabels()
    {
        EkranData page(nullptr);
        Zentor3Data data = lifeCharge();
        page.updateData(data);
        const Texts before = labelTexts(page, allTexts("", "", "", "", "", "", "", "", "", ""));
        page.setJednaCela(true);
        Texts after = labelTexts(page, before);
        // The stored 11578 / 4 truncates to 2894 mV.
        QCOMPARE(after.take("dataVoltage"), QStringLiteral("2.894 Vc"));
        Texts expected = before;
        expected.remove("dataVoltage");
        QCOMPARE(after, expected);
    }

    // INT_MIN / -1 traps on x86: the stored average saturates instead.
    void storedAverageOfInt_MinOverMinusOne()
    {
        EkranData page(nullptr);
        Zentor3Data data;
        data.voltage = INT_MIN;
        data.cellCount = -1;
        page.updateData(data);
        page.setJednaCela(true);
        // The saturated average is INT_MAX, 2147483647 mV.
        QCOMPARE(page.findChild<QLabel *>("dataVoltage")->text(), QStringLiteral("2,147,483.647 Vc"));
    }

    void cellDataGoesAway()
    {
        EkranData page(nullptr);
        Zentor3Data data = lifeCharge();
        data.maxBalance = 40;
        page.updateData(data);
        QCOMPARE(page.findChild<QLabel *>("dataBalancerPower")->text(), QStringLiteral("B: 40 %"));
        data.kind = '_';
        // A later report without cell data clears the earlier 'B: 40 %' rather than leaving it.
        page.updateData(data);
        QCOMPARE(labelTexts(page, {{"dataBalancer", ""}, {"dataBalancerPower", ""}}),
                 (Texts{{"dataBalancer", "-----"}, {"dataBalancerPower", ""}}));
    }
};

QTEST_MAIN(TestEkranData)
#include "tst_ekrandata.moc"
