#include "audioserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QtEndian>
#include <algorithm>

namespace {

// Bounds on the tools: far longer than a server on a busy machine takes.
constexpr int toolTimeoutMs = 20000;
// The steps in which the recording is judged loud or silent.
constexpr int stepMs = 5;
// Louder than any noise a null sink makes, far quieter than the tests' tones.
constexpr int soundLevel = 1000;

void toServer(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), AudioServer::address());
    process.setProcessEnvironment(environment);
}

QByteArray pactl(const QStringList &arguments, bool *ok)
{
    QProcess process;
    toServer(process);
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

QString address()
{
    // Before a test points PULSE_SERVER elsewhere, it asks for this.
    static const QString server = [] {
        const QString named = qEnvironmentVariable("PULSE_SERVER");
        return named.isEmpty() ? QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native")
                               : named;
    }();
    return server;
}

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

Sink listeningSink()
{
    const QString name = qEnvironmentVariable("ZENTOR3_LISTEN_SINK");
    if (name.isEmpty())
        return {};
    // Read by the audio library when the program next connects.
    qputenv("PULSE_SINK", name.toLocal8Bit());
    for (const Sink &sink : sinks().value_or(QVector<Sink>())) {
        if (sink.name == name)
            return sink;
    }
    return {};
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
    toServer(m_parec);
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

bool Recorder::waitForSoundToEnd(int silenceMs, int timeoutMs)
{
    const qsizetype step = qsizetype(m_rate) * stepMs / 1000;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype judged = 0; // frames looked at so far
    bool heard = false;
    qsizetype silentSince = 0;
    for (;;) {
        collect();
        for (; judged + step <= frames(); judged += step) {
            if (isLoud(judged, step, soundLevel)) {
                heard = true;
                silentSince = judged + step;
            }
        }
        if (heard && (judged - silentSince) * 1000 >= qsizetype(silenceMs) * m_rate)
            return true;
        if (deadline.hasExpired() || m_parec.state() != QProcess::Running)
            return false;
        m_parec.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

QVector<double> Recorder::stop()
{
    collect();
    m_parec.terminate();
    m_parec.waitForFinished(toolTimeoutMs);
    collect();
    QVector<double> energy(m_sink.channels, 0.0);
    for (qsizetype f = 0; f < frames(); ++f) {
        for (int c = 0; c < m_sink.channels; ++c) {
            const double v = sample(f, c);
            energy[c] += v * v;
        }
    }
    return energy;
}

double Recorder::peak() const
{
    int loudest = 0;
    for (qsizetype f = 0; f < frames(); ++f) {
        for (int c = 0; c < m_sink.channels; ++c)
            loudest = qMax(loudest, qAbs(int(sample(f, c))));
    }
    return loudest / 32768.0;
}

int Recorder::heardMs() const
{
    const int level = qMax(1, int(peak() * 32768 / 4));
    const qsizetype step = qsizetype(m_rate) * stepMs / 1000;
    int steps = 0;
    for (qsizetype start = 0; start + step <= frames(); start += step)
        steps += isLoud(start, step, level);
    return steps * stepMs;
}

double Recorder::shareOfTone(int toneMs) const
{
    const qsizetype step = qsizetype(m_rate) * stepMs / 1000;
    double share = 0;
    for (int c = 0; c < m_sink.channels; ++c) {
        QVector<double> steps;
        double total = 0;
        for (qsizetype start = 0; start + step <= frames(); start += step) {
            double energy = 0;
            for (qsizetype f = start; f < start + step; ++f)
                energy += double(sample(f, c)) * sample(f, c);
            steps << energy;
            total += energy;
        }
        // The tone's own level is that of a typical step it was heard in: a click on a busy
        // server would make the loudest sample say too much.
        const double loudestStep = steps.isEmpty() ? 0 : *std::max_element(steps.cbegin(), steps.cend());
        QVector<double> heard;
        for (const double energy : std::as_const(steps)) {
            if (energy > 0 && energy >= loudestStep / 16) // a quarter of the amplitude
                heard << energy;
        }
        if (heard.isEmpty())
            continue;
        std::nth_element(heard.begin(), heard.begin() + heard.size() / 2, heard.end());
        const double tone = heard[heard.size() / 2] * toneMs / stepMs;
        share = qMax(share, total / tone);
    }
    return share;
}

void Recorder::collect()
{
    m_samples += m_parec.readAllStandardOutput();
}

bool Recorder::isLoud(qsizetype from, qsizetype count, int level) const
{
    for (qsizetype f = from; f < from + count; ++f) {
        for (int c = 0; c < m_sink.channels; ++c) {
            if (qAbs(int(sample(f, c))) >= level)
                return true;
        }
    }
    return false;
}

qint16 Recorder::sample(qsizetype frame, int channel) const
{
    return qFromLittleEndian<qint16>(m_samples.constData() + (frame * m_sink.channels + channel) * 2);
}

qsizetype Recorder::frames() const
{
    return m_sink.channels > 0 ? m_samples.size() / (2 * m_sink.channels) : 0;
}

} // namespace AudioServer
