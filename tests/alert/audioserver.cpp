#include "audioserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <numeric>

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

std::optional<QVector<Sink>> sinks()
{
    bool ok = false;
    const QByteArray out = pactl({QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sinks")}, &ok);
    const QJsonDocument list = QJsonDocument::fromJson(out);
    if (!ok || !list.isArray())
        return std::nullopt;
    QVector<Sink> result;
    for (const QJsonValue &entry : list.array()) {
        const QJsonObject sink = entry.toObject();
        const QString map = sink.value("channel_map").toString();
        result.append({sink.value("name").toString(), int(map.split(',').size()), map});
    }
    return result;
}

int loadModule(const QString &module, const QStringList &arguments)
{
    bool ok = false;
    const QByteArray out = pactl(QStringList {QStringLiteral("load-module"), module} + arguments, &ok);
    bool isNumber = false;
    const int index = out.trimmed().toInt(&isNumber);
    return ok && isNumber ? index : -1;
}

bool unloadModule(int index)
{
    bool ok = false;
    pactl({QStringLiteral("unload-module"), QString::number(index)}, &ok);
    return ok;
}

Recorder::Recorder(const Sink &sink, int rate) : m_sink(sink), m_rate(rate), m_energy(sink.channels, 0.0) {}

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
    m_partialFrame.clear();
    m_energy = QVector<double>(m_sink.channels, 0.0);
    return m_parec.state() == QProcess::Running && !deadline.hasExpired();
}

bool Recorder::waitForEnergy(double least, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        takeSamples();
        if (std::accumulate(m_energy.cbegin(), m_energy.cend(), 0.0) >= least)
            return true;
        if (m_parec.state() != QProcess::Running || deadline.hasExpired())
            return false;
        m_parec.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QVector<double> Recorder::stop()
{
    takeSamples();
    m_parec.terminate();
    m_parec.waitForFinished(toolTimeoutMs);
    takeSamples();
    return m_energy;
}

void Recorder::takeSamples()
{
    // Reads arrive in pieces of any length; a frame split between two is counted with the second.
    const QByteArray samples = m_partialFrame + m_parec.readAllStandardOutput();
    const qsizetype frameBytes = 2 * m_sink.channels;
    qsizetype frame = 0;
    for (; frame + frameBytes <= samples.size(); frame += frameBytes) {
        for (int c = 0; c < m_sink.channels; ++c) {
            const double v = qFromLittleEndian<qint16>(samples.constData() + frame + 2 * c);
            m_energy[c] += v * v;
        }
    }
    m_partialFrame = samples.mid(frame);
}

} // namespace AudioServer
