/*
 * Tests the startup helpers inside the test process. It covers the application identity set up by
 * TestSupport::initApplication, the size limit used by HighResolution::isHighResolution, and how
 * Startup::styleSheetPath picks an override file in a folder over a built-in sheet chosen by
 * resolution. It also checks how Startup::applyStyleSheet loads that sheet and how
 * Startup::showMainWindow sizes the window. cleanup clears the application's style sheet after
 * each test so that one test's sheet cannot satisfy another's checks.
 */
#include <QtTest>
#include <QApplication>
#include <QTemporaryDir>

#include "highresolution.h"
#include "startup.h"
#include "testsupport.h"

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestSupport::initApplication(); }
    void cleanup() { qApp->setStyleSheet(QString()); }

    void identity()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("zentor3"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Mardek"));
        QVERIFY(QCoreApplication::organizationDomain().endsWith(QStringLiteral(".example.com")));
    }

    void highResolution_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("high");
        // 480x640 is the smallest high size; the rows one short in width or in height show that
        // both sides must reach it.
        QTest::newRow("480x640") << QSize(480, 640) << true;
        QTest::newRow("larger desktop") << QSize(1920, 1040) << true;
        QTest::newRow("240x320") << QSize(240, 320) << false;
        QTest::newRow("one short in width") << QSize(479, 640) << false;
        QTest::newRow("one short in height") << QSize(800, 639) << false;
        // An invalid QSize, -1 by -1, counts as low.
        QTest::newRow("empty") << QSize() << false;
    }
    void highResolution()
    {
        QFETCH(QSize, available);
        QFETCH(bool, high);
        QCOMPARE(HighResolution::isHighResolution(available), high);
    }

    void builtInSheetFollowsResolution()
    {
        QTemporaryDir dir;
        QCOMPARE(Startup::styleSheetPath(dir.path(), true), QStringLiteral(":/files/application-vga.qss"));
        QCOMPARE(Startup::styleSheetPath(dir.path(), false), QStringLiteral(":/files/application-qvga.qss"));
    }

    void overrideReplacesBuiltInSheet()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("application.qss"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The expected text has é from this single byte, so applyStyleSheet must read the file as
        // Latin-1.
        file.write("QLabel { color: \xe9; }"); // one byte, one Latin-1 character
        file.close();
        // The override wins over both built-in sheets.
        for (bool high : {true, false}) {
            QCOMPARE(Startup::styleSheetPath(dir.path(), high), path);
            QVERIFY(Startup::applyStyleSheet(*qApp, path));
            QCOMPARE(qApp->styleSheet(), QStringLiteral("QLabel { color: \u00e9; }"));
        }
    }

    void emptyOverrideLeavesNoRules()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("application.qss"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A sheet is set first, so the test shows that an empty file replaces it rather than being
        // skipped.
        qApp->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        QCOMPARE(Startup::styleSheetPath(dir.path(), true), path);
        QVERIFY(Startup::applyStyleSheet(*qApp, path));
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void unreadableOverrideWarnsAndSetsNoSheet()
    {
        // A folder of that name exists but cannot be read as a file, even by root.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("application.qss")));
        const QString path = Startup::styleSheetPath(dir.path(), true);
        QCOMPARE(path, dir.filePath(QStringLiteral("application.qss")));
        // ignoreMessage also fails the test if this warning is never emitted.
        QTest::ignoreMessage(QtWarningMsg, "Unable to open :/files/application.qss");
        QVERIFY(!Startup::applyStyleSheet(*qApp, path));
        // After a failed load the sheet stays empty, as cleanup left it.
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void missingBuiltInSheetWarns()
    {
        QTest::ignoreMessage(QtWarningMsg, "Unable to open :/files/application.qss");
        QVERIFY(!Startup::applyStyleSheet(*qApp, QStringLiteral(":/files/no-such-sheet.qss")));
    }

    void windowSizedOnlyOnHighResolution()
    {
        QWidget high;
        Startup::showMainWindow(high, true);
        QVERIFY(high.isMaximized());
        // normalGeometry is the size the window returns to when it is no longer maximized: 480x640
        // on high resolution, while on low resolution the earlier resize is kept.
        QCOMPARE(high.normalGeometry().size(), QSize(480, 640));

        QWidget low;
        low.resize(200, 100);
        Startup::showMainWindow(low, false);
        QVERIFY(low.isMaximized());
        QCOMPARE(low.normalGeometry().size(), QSize(200, 100));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
