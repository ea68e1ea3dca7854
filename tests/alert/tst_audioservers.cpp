#include <QtTest>

#include <QProcess>

#include "testsupport.h"

// The audio servers that script/test starts are the tests' own: each loads only what the
// sound tests use. A module that finds the machine's sound cards or Bluetooth, publishes to
// X11 or the network, or joins a bus would reach what belongs to the user's desktop.
class TestAudioServers : public QObject
{
    Q_OBJECT
private slots:
    void loadsOnlyWhatTheTestsUse_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("missing"); // why script/test could not start it
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("present"); // always there: the list was read
        const QStringList pulseAudio = {"module-native-protocol-unix", "module-null-sink"};
        QTest::newRow("PulseAudio") << "ZENTOR3_PULSEAUDIO_SERVER" << "ZENTOR3_PULSEAUDIO_MISSING"
                                    << pulseAudio + QStringList {"module-suspend-on-idle"}
                                    << "module-native-protocol-unix";
        QTest::newRow("PulseAudio without sinks") << "ZENTOR3_NOSINK_SERVER" << "ZENTOR3_PULSEAUDIO_MISSING"
                                                  << pulseAudio << "module-native-protocol-unix";
        // pipewire-pulse also names the PipeWire modules of its own process. Devices are
        // WirePlumber's, which script/test starts without its monitors; the portal and
        // real-time modules speak to the buses of script/test's own.
        const QStringList pipeWire = {"libpipewire-module-rt", "libpipewire-module-protocol-native",
                                      "libpipewire-module-profiler", "libpipewire-module-metadata",
                                      "libpipewire-module-spa-device-factory", "libpipewire-module-spa-node-factory",
                                      "libpipewire-module-client-node", "libpipewire-module-client-device",
                                      "libpipewire-module-portal", "libpipewire-module-access",
                                      "libpipewire-module-adapter", "libpipewire-module-link-factory",
                                      "libpipewire-module-session-manager"};
        QTest::newRow("PipeWire") << "ZENTOR3_PIPEWIRE_SERVER" << "ZENTOR3_PIPEWIRE_MISSING"
                                  << pipeWire + QStringList {"module-always-sink", "module-null-sink"} << "module-null-sink";
    }

    void loadsOnlyWhatTheTestsUse()
    {
        QFETCH(QString, variable);
        QFETCH(QString, missing);
        QFETCH(QStringList, allowed);
        QFETCH(QString, present);
        if (!qEnvironmentVariableIsEmpty(qPrintable(missing)))
            QSKIP(qPrintable(qEnvironmentVariable(qPrintable(missing))));
        const QString server = qEnvironmentVariable(qPrintable(variable));
        ZENTOR3_REQUIRE_AUDIO(!server.isEmpty(), "no server address; run under script/test");

        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        QVERIFY2(pactl.waitForFinished(30000), "pactl did not answer in 30 s");
        QVERIFY2(pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0,
                 pactl.readAllStandardError().constData());

        QStringList loaded;
        QStringList unexpected;
        const QList<QByteArray> lines = pactl.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            // A module's line starts with its index; a module's arguments may go on over lines.
            const QList<QByteArray> fields = line.split('\t');
            bool isIndex = false;
            fields.first().toUInt(&isIndex);
            if (fields.size() < 2 || !isIndex)
                continue;
            const QString module = QString::fromUtf8(fields.at(1));
            loaded << module;
            if (!allowed.contains(module))
                unexpected << QString::fromUtf8(line);
        }
        QVERIFY2(loaded.contains(present), qPrintable("no " + present + " among: " + loaded.join(", ")));
        QVERIFY2(unexpected.isEmpty(), qPrintable("modules the tests do not use:\n" + unexpected.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestAudioServers)
#include "tst_audioservers.moc"
