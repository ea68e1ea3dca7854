/*
 * Starts the program binary named by ZENTOR3_BINARY once per data row, each time with its own
 * temporary config and runtime folders and a settings file holding the row's bytes, or no file at
 * all. ZENTOR3_QUIT_WHEN_PAINTED makes a good run end by itself, so the test waits for the exit,
 * requires exit code 0 and then scans stderr for failure texts.
 */
#include <QtTest>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

// The real program, started as a user would, must come up and paint its window whatever
// its settings file holds.
class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void startsWithAnySettingsFile_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("demo mode") << QByteArray("[General]\ndemo_mode=true\ntest_data=Charge 12xLiFe\n");
        // Broken section headers, control bytes, a non-boolean demo_mode and an unclosed quote
        // give the parser malformed lines, not just unknown keys.
        QTest::newRow("garbage text") << QByteArray("[[[General\n=\n\\\\\x01\x02\n[General]\ndemo_mode=maybe\ngraph_time=\"\n");
        QByteArray noise(64 * 1024, '\0');
        // A fixed seed gives the same 64 KiB of noise on every run, so a failure repeats.
        QRandomGenerator generator(1234);
        for (char &c : noise)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << noise;
    }
    void startsWithAnySettingsFile()
    {
        QFETCH(QByteArray, settings);
        QTemporaryDir config;
        // A runtime folder of its own (owner-only, as a user's is): no other instance is found there.
        QTemporaryDir runtime;
        // An empty row writes nothing, so "no file" really has no settings file rather than an
        // empty one.
        if (!settings.isEmpty()) {
            QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Mardek")));
            QFile file(config.filePath(QStringLiteral("Mardek/zentor3.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ZENTOR3_QUIT_WHEN_PAINTED"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(QString::fromLocal8Bit(qgetenv("ZENTOR3_BINARY")), QStringList());
        QVERIFY(program.waitForStarted(5000));
        QVERIFY2(program.waitForFinished(30000), "the program did not paint its window");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(!errors.contains("Unable to open"), errors.constData());
        QVERIFY2(!errors.contains("Single instance"), errors.constData());
        QVERIFY2(!errors.contains("ERROR: AddressSanitizer") && !errors.contains("runtime error"), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
