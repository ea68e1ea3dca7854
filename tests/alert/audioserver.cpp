#include "audioserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

// Bounds on the tools: far longer than a server on a busy machine takes.
constexpr int toolTimeoutMs = 20000;

QByteArray pactl(const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForStarted(toolTimeoutMs) && process.waitForFinished(toolTimeoutMs);
    if (!finished)
        process.kill();
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!*ok)
        qWarning("pactl %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

} // namespace

namespace AudioServer {

int streamsOfThisProcess()
{
    bool ok = false;
    const QByteArray out = pactl({QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sink-inputs")}, &ok);
    const QJsonDocument list = QJsonDocument::fromJson(out);
    if (!ok || !list.isArray())
        return -1;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    int count = 0;
    for (const QJsonValue &input : list.array()) {
        if (input.toObject().value("properties").toObject().value("application.process.id").toString() == pid)
            ++count;
    }
    return count;
}

Recorder::Recorder(const Sink &sink, int rate) : m_sink(sink), m_rate(rate) {}

Recorder::~Recorder()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(toolTimeoutMs);
    }
}

bool Recorder::start()
{
    // The sink's own channel map: with any other the server would mix the channels.
    m_parec.start(QStringLiteral("parec"),
                  {QStringLiteral("--device=") + m_sink.name + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(m_rate),
                   QStringLiteral("--channels=%1").arg(m_sink.channels),
                   QStringLiteral("--channel-map=") + m_sink.channelMap, QStringLiteral("--latency-msec=20")});
    if (!m_parec.waitForStarted(toolTimeoutMs))
        return false;
    // A null sink plays silence all the time: bytes arrive once the recording runs.
    QDeadlineTimer deadline(toolTimeoutMs);
    while (m_parec.bytesAvailable() == 0 && m_parec.state() == QProcess::Running && !deadline.hasExpired())
        m_parec.waitForReadyRead(int(deadline.remainingTime()));
    m_parec.readAllStandardOutput();
    return m_parec.state() == QProcess::Running && !deadline.hasExpired();
}

QVector<double> Recorder::stop()
{
    QByteArray samples = m_parec.readAllStandardOutput();
    m_parec.terminate();
    m_parec.waitForFinished(toolTimeoutMs);
    samples += m_parec.readAllStandardOutput();
    QVector<double> energy(m_sink.channels, 0.0);
    const qsizetype frameBytes = 2 * m_sink.channels;
    for (qsizetype frame = 0; frame + frameBytes <= samples.size(); frame += frameBytes) {
        for (int c = 0; c < m_sink.channels; ++c) {
            const double v = qFromLittleEndian<qint16>(samples.constData() + frame + 2 * c);
            energy[c] += v * v;
        }
    }
    return energy;
}

} // namespace AudioServer
