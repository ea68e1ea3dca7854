#include "audioserver.h"
#include "pulseloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <pulse/pulseaudio.h>
#include <utility>

namespace {

// Bounds on the tools and on starting a recording: far longer than a server on a busy
// machine takes.
constexpr int toolTimeoutMs = 20000;
// The steps in which the recording is judged loud or silent.
constexpr int stepMs = 5;
// The recording's fragments: its samples arrive this soon after the sink played them.
constexpr int fragmentMs = 20;
// Bounds on ending the recording, so that a slow or dead server cannot hold the test.
constexpr int endTimeoutMs = 5000;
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

// A record stream on a connection of its own. Its callbacks run on the loop's thread, which
// holds the loop's lock then; everything else takes the lock too.
class Recorder::Capture
{
public:
    Capture() : m_loop(PulseLoop::start()) {}

    ~Capture()
    {
        if (!m_loop)
            return;
        close();
        PulseLoop::stop(m_loop);
    }

    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // True once samples arrive; what arrived until then is dropped.
    bool open(const Sink &sink, int rate)
    {
        if (!m_loop)
            return false;
        const pa_sample_spec format {PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(sink.channels)};
        pa_channel_map map;
        if (!pa_sample_spec_valid(&format) || !pa_channel_map_parse(&map, sink.channelMap.toLatin1().constData())
            || !pa_channel_map_compatible(&map, &format)) {
            qWarning("cannot record %d channels at %d Hz as %s", sink.channels, rate, qPrintable(sink.channelMap));
            return false;
        }
        const QDeadlineTimer deadline(toolTimeoutMs);
        Locker lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "zentor3 test recorder");
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &Capture::onStateChanged, this);
        const QByteArray server = AudioServer::address().toLocal8Bit();
        if (pa_context_connect(m_context, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return failed("connect");
        waitLocked([this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }, deadline);
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return failed("connect");

        // The sink's own channel map: with any other the server would mix the channels.
        m_stream = pa_stream_new(m_context, "recording", &format, &map);
        if (!m_stream)
            return failed("record");
        pa_stream_set_state_callback(m_stream, &Capture::onStateChanged, this);
        pa_stream_set_read_callback(m_stream, &Capture::onReadable, this);
        pa_buffer_attr buffer;
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = buffer.prebuf = buffer.minreq = uint32_t(-1);
        buffer.fragsize = uint32_t(pa_usec_to_bytes(fragmentMs * PA_USEC_PER_MSEC, &format));
        // Heard on another sink's monitor, the sounds of other tests would be judged.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const QByteArray monitor = (sink.name + QStringLiteral(".monitor")).toLocal8Bit();
        if (pa_stream_connect_record(m_stream, monitor.constData(), &buffer, flags) < 0)
            return failed("record");
        // A null sink plays silence all the time: samples arrive once the recording runs.
        waitLocked([this] { return !m_arrived.isEmpty() || !runningOrCreating(); }, deadline);
        m_arrived.clear();
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return failed("record");
        return !deadline.hasExpired();
    }

    // What arrived since the last call.
    QByteArray take()
    {
        if (!m_loop)
            return {};
        Locker lock(m_loop);
        return std::exchange(m_arrived, QByteArray());
    }

    // Waits up to ms for samples; false when the recording has ended.
    bool waitForSamples(int ms)
    {
        if (!m_loop)
            return false;
        Locker lock(m_loop);
        if (!m_stream)
            return false;
        waitLocked([this] { return !m_arrived.isEmpty() || !runningOrCreating(); }, QDeadlineTimer(qMax(ms, 0)));
        return pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    // pipewire-pulse clears a running stream's callbacks while its data thread may call
    // them, and crashes: the stream is corked, which the server does in step with that
    // thread, and deleted only after the server answered. The connection goes last.
    void close()
    {
        if (!m_loop)
            return;
        Locker lock(m_loop);
        if (m_stream) {
            QDeadlineTimer deadline(endTimeoutMs);
            waitLocked([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, deadline);
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
                if (pa_operation *cork = pa_stream_cork(m_stream, 1, &Capture::onCorked, this)) {
                    waitLocked([this, cork] { return pa_operation_get_state(cork) != PA_OPERATION_RUNNING
                                                     || pa_stream_get_state(m_stream) != PA_STREAM_READY; },
                               deadline);
                    if (pa_operation_get_state(cork) == PA_OPERATION_RUNNING) {
                        qWarning("the server did not answer the cork of the recording");
                        pa_operation_cancel(cork);
                    }
                    pa_operation_unref(cork);
                }
            }
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY && pa_stream_disconnect(m_stream) == 0)
                waitLocked([this] { return pa_stream_get_state(m_stream) != PA_STREAM_READY; }, deadline);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }

private:
    using Locker = PulseLoop::Locker;

    bool runningOrCreating() const
    {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || state == PA_STREAM_CREATING;
    }

    bool failed(const char *what)
    {
        qWarning("cannot %s at %s: %s", what, qPrintable(AudioServer::address()),
                 pa_strerror(pa_context_errno(m_context)));
        return false;
    }

    // Holding the lock, waits until done() or the deadline.
    void waitLocked(const std::function<bool()> &done, const QDeadlineTimer &deadline)
    {
        if (!deadline.hasExpired())
            PulseLoop::waitUntil(m_loop, m_context, pa_usec_t(deadline.remainingTimeNSecs() / 1000), done);
    }

    static void onStateChanged(pa_context *, void *userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Capture *>(userdata)->m_loop, 0);
    }

    static void onStateChanged(pa_stream *, void *userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Capture *>(userdata)->m_loop, 0);
    }

    static void onCorked(pa_stream *, int, void *userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Capture *>(userdata)->m_loop, 0);
    }

    static void onReadable(pa_stream *s, size_t, void *userdata)
    {
        Capture *self = static_cast<Capture *>(userdata);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            // A hole is silence of that length: the recording's time stays right.
            if (data)
                self->m_arrived.append(static_cast<const char *>(data), qsizetype(bytes));
            else
                self->m_arrived.append(qsizetype(bytes), '\0');
            pa_stream_drop(s);
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    pa_threaded_mainloop *m_loop;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    QByteArray m_arrived;
};

Recorder::Recorder(const Sink &sink, int rate) : m_sink(sink), m_rate(rate) {}

Recorder::~Recorder() = default;

bool Recorder::start()
{
    m_samples.clear();
    m_capture = std::make_unique<Capture>();
    return m_capture->open(m_sink, m_rate);
}

bool Recorder::waitForSoundToEnd(int silenceMs, int timeoutMs)
{
    const qsizetype step = qsizetype(m_rate) * stepMs / 1000;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype judged = 0; // frames looked at so far
    bool heard = false;
    qsizetype silentSince = 0;
    bool recording = true;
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
        if (!recording || deadline.hasExpired())
            return false;
        recording = m_capture && m_capture->waitForSamples(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

QVector<double> Recorder::stop()
{
    collect();
    if (m_capture)
        m_capture->close();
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
    if (m_capture)
        m_samples += m_capture->take();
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
