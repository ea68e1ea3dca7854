#include "audiooutput.h"
#include "pulseloop.h"
#include "wavfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QObject>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <pulse/pulseaudio.h>

namespace {

// How long a connection may take before its sounds fail. It runs on the server loop's
// thread; the window's thread waits at most answerWait for it.
constexpr pa_usec_t connectTimeout = 5 * PA_USEC_PER_SEC;
// A server that answers a local client at all answers within this.
constexpr pa_usec_t answerWait = 100 * PA_USEC_PER_MSEC;
// The program's end waits at most this for the server to end the streams still playing.
constexpr pa_usec_t endWait = 1 * PA_USEC_PER_SEC;
// A server that did not answer is not asked again before this.
constexpr pa_usec_t retryDelay = 30 * PA_USEC_PER_SEC;

class Engine;

struct Playback
{
    Engine *engine = nullptr;
    AudioOutput::Id id = 0;
    pa_sample_spec format;
    pa_channel_map map;
    pa_stream *stream = nullptr; // null while the connection is still being made
    pa_operation *drain = nullptr;
    QByteArray samples;
    qsizetype written = 0;
    bool ended = false;
    QObject *receiver = nullptr;
    AudioOutput::EndedHandler onEnded;
};

// A WAV file's channels are in the order of the extensible header's speaker mask.
bool wavChannelMap(const WavFile &wav, pa_channel_map *map)
{
    if (wav.channelMask == 0)
        return pa_channel_map_init_extend(map, unsigned(wav.channels), PA_CHANNEL_MAP_WAVEEX) != nullptr;
    static const pa_channel_position_t speakers[] = {
        PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
        PA_CHANNEL_POSITION_LFE, PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT,
        PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
        PA_CHANNEL_POSITION_REAR_CENTER, PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT,
        PA_CHANNEL_POSITION_TOP_CENTER, PA_CHANNEL_POSITION_TOP_FRONT_LEFT, PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
        PA_CHANNEL_POSITION_TOP_FRONT_RIGHT, PA_CHANNEL_POSITION_TOP_REAR_LEFT, PA_CHANNEL_POSITION_TOP_REAR_CENTER,
        PA_CHANNEL_POSITION_TOP_REAR_RIGHT};
    pa_channel_map_init(map);
    map->channels = uint8_t(wav.channels);
    int channel = 0;
    for (int bit = 0; bit < int(std::size(speakers)) && channel < wav.channels; ++bit) {
        if (wav.channelMask & (1u << bit))
            map->map[channel++] = speakers[bit];
    }
    // Channels the mask does not name go to no speaker in particular.
    for (int aux = 0; channel < wav.channels; ++aux)
        map->map[channel++] = pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + aux);
    return pa_channel_map_valid(map);
}

// Everything below runs either on the GUI thread holding the loop's lock, or on the
// loop's own thread, which holds the lock while it calls back.
class Engine
{
public:
    Engine() : m_loop(PulseLoop::start()) {}

    ~Engine()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        // Nobody is told: the receivers are going too.
        for (auto &entry : m_playbacks)
            closeStream(*entry.second);
        m_playbacks.clear();
        // Closing the connection would end the streams still playing as harmfully as
        // ending each of them at once.
        waitForStreamsToEnd();
        dropContext();
        pa_threaded_mainloop_unlock(m_loop);
        PulseLoop::stop(m_loop);
    }

    bool isAvailable()
    {
        if (!m_loop)
            return false;
        Locker lock(m_loop);
        if (!connectLocked())
            return false;
        if (!ready())
            waitBriefly();
        // Still connecting: a sound played now waits for the server without holding the window.
        if (!ready())
            return connecting();
        return m_sinkCount > 0;
    }

    AudioOutput::Id play(const WavFile &wav, QObject *receiver, AudioOutput::EndedHandler onEnded)
    {
        if (!m_loop)
            return 0;
        Locker lock(m_loop);
        if (!connectLocked() || (ready() && m_sinkCount == 0))
            return 0;

        auto playback = std::make_unique<Playback>();
        Playback &p = *playback;
        p.format.format = wav.encoding == WavFile::Unsigned8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        p.format.rate = uint32_t(wav.sampleRate);
        p.format.channels = uint8_t(wav.channels);
        if (!pa_sample_spec_valid(&p.format) || !wavChannelMap(wav, &p.map))
            return 0;
        p.engine = this;
        p.id = m_nextId++;
        p.samples = wav.samples;
        p.receiver = receiver;
        p.onEnded = std::move(onEnded);
        const AudioOutput::Id id = p.id;
        m_playbacks.emplace(id, std::move(playback));
        startNext();
        return id;
    }

    void release(AudioOutput::Id id)
    {
        if (!m_loop)
            return;
        Locker lock(m_loop);
        const auto it = m_playbacks.find(id);
        if (it == m_playbacks.end())
            return;
        closeStream(*it->second);
        m_playbacks.erase(it);
    }

private:
    using Locker = PulseLoop::Locker;

    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_loop); }

    bool ready() const
    {
        return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY && m_sinksKnown;
    }

    bool connecting() const { return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && !ready(); }

    // True when a connection is there or being made.
    bool connectLocked()
    {
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            dropContext();
        if (m_context)
            return true;
        if (m_retryAt && pa_rtclock_now() < m_retryAt)
            return false;
        m_retryAt = 0;
        const QByteArray name = QCoreApplication::applicationName().toUtf8();
        m_context = pa_context_new(api(), name.isEmpty() ? "zentor3" : name.constData());
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &Engine::onContextState, this);
        pa_context_set_subscribe_callback(m_context, &Engine::onSubscription, this);
        // Starting a server of its own would leave a daemon behind the user's back. Refused, or
        // no socket at all: the server is not there yet, and asking again costs nothing.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            qDebug("no audio output: %s", pa_strerror(pa_context_errno(m_context)));
            dropContext();
            return false;
        }
        m_connectTimer = pa_context_rttime_new(m_context, pa_rtclock_now() + connectTimeout, &Engine::onConnectTimeout, this);
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    }

    // Lets a healthy server finish the connection before the caller decides.
    void waitBriefly()
    {
        PulseLoop::waitUntil(m_loop, m_context, answerWait, [this] { return !connecting(); });
    }

    void waitForStreamsToEnd()
    {
        if (!m_context)
            return;
        PulseLoop::waitUntil(m_loop, m_context, endWait, [this] {
            return m_abandoned.empty() || pa_context_get_state(m_context) != PA_CONTEXT_READY;
        });
    }

    void failPlaybacks()
    {
        for (auto &entry : m_playbacks)
            endPlayback(*entry.second, true);
    }

    void stopConnectTimer()
    {
        if (m_connectTimer) {
            api()->time_free(m_connectTimer);
            m_connectTimer = nullptr;
        }
    }

    void dropContext()
    {
        if (!m_context)
            return;
        stopConnectTimer();
        // Streams do not outlive their connection.
        failPlaybacks();
        for (auto &entry : m_playbacks)
            closeStream(*entry.second);
        // The server ends the streams of a connection that goes.
        for (pa_stream *s : m_abandoned) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
        }
        m_abandoned.clear();
        if (m_sinkList) {
            pa_operation_cancel(m_sinkList);
            pa_operation_unref(m_sinkList);
            m_sinkList = nullptr;
        }
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        m_creating = nullptr;
        m_sinksKnown = false;
        m_sinkCount = 0;
        m_listAgain = false;
    }

    bool startStream(Playback &p)
    {
        p.stream = pa_stream_new(m_context, "sound", &p.format, &p.map);
        if (!p.stream)
            return false;
        pa_stream_set_state_callback(p.stream, &Engine::onStreamState, &p);
        pa_stream_set_write_callback(p.stream, &Engine::onWritable, &p);
        if (pa_stream_connect_playback(p.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            closeStream(p);
            return false;
        }
        return true;
    }

    // The connection is made and the outputs are known: sounds played meanwhile start.
    void becameReady()
    {
        stopConnectTimer();
        m_retryAt = 0;
        startNext();
    }

    // A server given many streams to create at once answers only some of them and keeps
    // the rest for good, so the waiting sounds get their streams one after the other, in
    // the order they were played.
    void startNext()
    {
        while (!m_creating && ready()) {
            const auto waiting = std::find_if(m_playbacks.begin(), m_playbacks.end(), [](const auto &entry) {
                return !entry.second->stream && !entry.second->ended;
            });
            if (waiting == m_playbacks.end())
                return;
            Playback &p = *waiting->second;
            if (m_sinkCount == 0 || !startStream(p))
                endPlayback(p, true);
            else if (pa_stream_get_state(p.stream) == PA_STREAM_CREATING)
                m_creating = p.stream;
        }
    }

    // The stream being created has its answer, whether it still has a sound or not.
    void created(pa_stream *s)
    {
        if (s != m_creating || pa_stream_get_state(s) == PA_STREAM_CREATING)
            return;
        m_creating = nullptr;
        startNext();
    }

    void closeStream(Playback &p)
    {
        if (p.drain) {
            pa_operation_cancel(p.drain);
            pa_operation_unref(p.drain);
            p.drain = nullptr;
        }
        pa_stream *s = p.stream;
        if (!s)
            return;
        p.stream = nullptr;
        pa_stream_set_write_callback(s, nullptr, nullptr);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state != PA_STREAM_CREATING && state != PA_STREAM_READY) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
            return;
        }
        // Either is ended by the server's answer: one it is still creating cannot be ended
        // before (the server would keep it for as long as the connection lasts), and one it
        // plays is corked first.
        pa_stream_set_state_callback(s, &Engine::onAbandonedState, this);
        m_abandoned.insert(s);
        if (state == PA_STREAM_READY)
            pause(s);
    }

    // PipeWire's PulseAudio service (0.3.65) can crash when a stream it plays is ended: its
    // main thread takes the stream's callbacks away while its audio thread calls them. Once
    // it has answered a cork, its audio thread has let go of the stream.
    void pause(pa_stream *s)
    {
        if (pa_operation *o = pa_stream_cork(s, 1, &Engine::onPaused, this))
            pa_operation_unref(o);
        else
            pa_stream_disconnect(s);
    }

    // The receiver is alive: it releases its playback, under the lock, before it goes.
    void endPlayback(Playback &p, bool failed)
    {
        if (p.ended)
            return;
        p.ended = true;
        QMetaObject::invokeMethod(
            p.receiver, [onEnded = p.onEnded, id = p.id, failed]() { onEnded(id, failed); }, Qt::QueuedConnection);
    }

    void listSinks()
    {
        if (m_sinkList) {
            m_listAgain = true;
            return;
        }
        m_listCount = 0;
        m_sinkList = pa_context_get_sink_info_list(m_context, &Engine::onSinkInfo, this);
        if (!m_sinkList) {
            m_sinksKnown = true;
            m_sinkCount = 0;
            becameReady();
        }
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        if (c != self->m_context)
            return;
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation *o = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
                pa_operation_unref(o);
            self->listSinks();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            qDebug("no audio output: %s", pa_strerror(pa_context_errno(c)));
            // Freed by the next call from the window's thread, not inside its own callback.
            self->stopConnectTimer();
            self->failPlaybacks();
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onConnectTimeout(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        api->time_free(e);
        self->m_connectTimer = nullptr;
        qDebug("no audio output: the audio server did not answer");
        // Only a server that hangs costs a wait, so only such a one is left alone for a while.
        self->m_retryAt = pa_rtclock_now() + retryDelay;
        // Ends the connection attempt; its state callback fails the sounds that waited.
        pa_context_disconnect(self->m_context);
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        if (c != self->m_context || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK)
            return;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->listSinks();
    }

    static void onSinkInfo(pa_context *c, const pa_sink_info *, int eol, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        if (c != self->m_context)
            return;
        if (eol == 0) {
            ++self->m_listCount;
            return;
        }
        pa_operation_unref(self->m_sinkList);
        self->m_sinkList = nullptr;
        self->m_sinkCount = eol > 0 ? self->m_listCount : 0;
        const bool first = !self->m_sinksKnown;
        self->m_sinksKnown = true;
        if (first)
            self->becameReady();
        if (self->m_listAgain) {
            self->m_listAgain = false;
            self->listSinks();
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void onAbandonedState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        // Before the stream may go below.
        self->created(s);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) {
            self->pause(s);
        } else if (!PA_STREAM_IS_GOOD(state)) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            self->m_abandoned.erase(s);
            pa_stream_unref(s);
            pa_threaded_mainloop_signal(self->m_loop, 0);
        }
    }

    static void onPaused(pa_stream *s, int, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        // Whether or not the server could cork it, the stream ends now.
        if (self->m_abandoned.count(s))
            pa_stream_disconnect(s);
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *p = static_cast<Playback *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            p->engine->endPlayback(*p, true);
        p->engine->created(s);
    }

    static void onWritable(pa_stream *s, size_t bytes, void *userdata)
    {
        auto *p = static_cast<Playback *>(userdata);
        const qsizetype left = p->samples.size() - p->written;
        const qsizetype chunk = qMin<qsizetype>(left, qsizetype(bytes));
        if (chunk > 0) {
            if (pa_stream_write(s, p->samples.constData() + p->written, size_t(chunk), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                pa_stream_set_write_callback(s, nullptr, nullptr);
                p->engine->endPlayback(*p, true);
                return;
            }
            p->written += chunk;
        }
        if (p->written == p->samples.size() && !p->drain) {
            // Nothing more to write: the end comes once the server has played it all.
            pa_stream_set_write_callback(s, nullptr, nullptr);
            p->drain = pa_stream_drain(s, &Engine::onDrained, p);
            if (!p->drain)
                p->engine->endPlayback(*p, true);
        }
    }

    static void onDrained(pa_stream *, int success, void *userdata)
    {
        auto *p = static_cast<Playback *>(userdata);
        p->engine->endPlayback(*p, !success);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_time_event *m_connectTimer = nullptr;
    pa_usec_t m_retryAt = 0;
    pa_operation *m_sinkList = nullptr;
    pa_stream *m_creating = nullptr; // the one stream the server is creating, if any
    int m_listCount = 0;
    int m_sinkCount = 0;
    bool m_sinksKnown = false;
    bool m_listAgain = false;
    AudioOutput::Id m_nextId = 1;
    std::map<AudioOutput::Id, std::unique_ptr<Playback>> m_playbacks;
    std::set<pa_stream *> m_abandoned;
};

Engine *g_engine = nullptr;

Engine *engine()
{
    if (!g_engine) {
        g_engine = new Engine;
        // Before the application's own teardown ends, not among the static destructors
        // after it, where server events would find a half-torn connection.
        qAddPostRoutine(&AudioOutput::shutdown);
    }
    return g_engine;
}

// For a program that ends without ever destroying its application object.
struct ShutdownAtExit
{
    ~ShutdownAtExit() { AudioOutput::shutdown(); }
} shutdownAtExit;

} // namespace

namespace AudioOutput {

bool isAvailable()
{
    return engine()->isAvailable();
}

Id play(const WavFile &wav, QObject *receiver, EndedHandler ended)
{
    return engine()->play(wav, receiver, std::move(ended));
}

void release(Id id)
{
    if (g_engine)
        g_engine->release(id);
}

void shutdown()
{
    delete g_engine;
    g_engine = nullptr;
}

} // namespace AudioOutput
