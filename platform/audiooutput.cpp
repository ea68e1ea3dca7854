#include "audiooutput.h"
#include "wavfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QObject>
#include <map>
#include <memory>
#include <pulse/pulseaudio.h>

namespace {

// A server that accepts the connection but never answers must not hold the window longer.
constexpr pa_usec_t connectTimeout = 3 * PA_USEC_PER_SEC;

class Engine;

struct Playback
{
    Engine *engine = nullptr;
    AudioOutput::Id id = 0;
    pa_stream *stream = nullptr;
    pa_operation *drain = nullptr;
    QByteArray samples;
    qsizetype written = 0;
    bool ended = false;
    QObject *receiver = nullptr;
    AudioOutput::EndedHandler onEnded;
};

// Everything below runs either on the GUI thread holding the loop's lock, or on the
// loop's own thread, which holds the lock while it calls back.
class Engine
{
public:
    Engine()
    {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }

    ~Engine()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        for (auto &entry : m_playbacks)
            closeStream(*entry.second);
        m_playbacks.clear();
        dropContext();
        pa_threaded_mainloop_unlock(m_loop);
        // Stops and joins the loop's thread; it must not hold the lock then.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    bool isAvailable()
    {
        if (!m_loop)
            return false;
        Locker lock(m_loop);
        return availableLocked();
    }

    AudioOutput::Id play(const WavFile &wav, QObject *receiver, AudioOutput::EndedHandler onEnded)
    {
        if (!m_loop)
            return 0;
        Locker lock(m_loop);
        if (!availableLocked())
            return 0;

        pa_sample_spec sampleFormat;
        sampleFormat.format = wav.encoding == WavFile::Unsigned8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        sampleFormat.rate = uint32_t(wav.sampleRate);
        sampleFormat.channels = uint8_t(wav.channels);
        pa_channel_map map;
        if (!pa_sample_spec_valid(&sampleFormat)
            || !pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT))
            return 0;
        pa_stream *stream = pa_stream_new(m_context, "sound", &sampleFormat, &map);
        if (!stream)
            return 0;

        auto playback = std::make_unique<Playback>();
        playback->engine = this;
        playback->id = m_nextId++;
        playback->stream = stream;
        playback->samples = wav.samples;
        playback->receiver = receiver;
        playback->onEnded = std::move(onEnded);
        Playback *p = playback.get();
        m_playbacks.emplace(p->id, std::move(playback));

        pa_stream_set_state_callback(stream, &Engine::onStreamState, p);
        pa_stream_set_write_callback(stream, &Engine::onWritable, p);
        if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            closeStream(*p);
            m_playbacks.erase(p->id);
            return 0;
        }
        return p->id;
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
    class Locker
    {
    public:
        explicit Locker(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Locker() { pa_threaded_mainloop_unlock(m_loop); }
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    bool ready() const
    {
        return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY && m_sinksKnown;
    }

    bool availableLocked()
    {
        if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            dropContext();
        if (!m_context && !connectLocked())
            return false;
        if (!ready()) {
            Wait wait {m_loop, false};
            pa_time_event *timer =
                pa_context_rttime_new(m_context, pa_rtclock_now() + connectTimeout, &Engine::onTimeout, &wait);
            while (!ready() && !wait.timedOut && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                pa_threaded_mainloop_wait(m_loop);
            if (timer)
                pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
            if (!ready()) {
                qDebug("no audio output: %s", wait.timedOut ? "the audio server did not answer"
                                                             : pa_strerror(pa_context_errno(m_context)));
                dropContext();
                return false;
            }
        }
        return m_sinkCount > 0;
    }

    bool connectLocked()
    {
        const QByteArray name = QCoreApplication::applicationName().toUtf8();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), name.isEmpty() ? "zentor3" : name.constData());
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &Engine::onContextState, this);
        pa_context_set_subscribe_callback(m_context, &Engine::onSubscription, this);
        // Starting a server of its own would leave a daemon behind the user's back.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            qDebug("no audio output: %s", pa_strerror(pa_context_errno(m_context)));
            dropContext();
            return false;
        }
        return true;
    }

    void dropContext()
    {
        if (!m_context)
            return;
        // Streams do not outlive their connection.
        for (auto it = m_playbacks.begin(); it != m_playbacks.end(); ++it) {
            if (it->second->stream)
                endPlayback(*it->second, true);
            closeStream(*it->second);
        }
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
        m_sinksKnown = false;
        m_sinkCount = 0;
        m_listAgain = false;
    }

    void closeStream(Playback &p)
    {
        if (p.drain) {
            pa_operation_cancel(p.drain);
            pa_operation_unref(p.drain);
            p.drain = nullptr;
        }
        if (!p.stream)
            return;
        pa_stream_set_state_callback(p.stream, nullptr, nullptr);
        pa_stream_set_write_callback(p.stream, nullptr, nullptr);
        pa_stream_disconnect(p.stream);
        pa_stream_unref(p.stream);
        p.stream = nullptr;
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
        }
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Engine *>(userdata);
        if (c != self->m_context)
            return;
        if (pa_context_get_state(c) == PA_CONTEXT_READY) {
            if (pa_operation *o = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
                pa_operation_unref(o);
            self->listSinks();
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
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
        self->m_sinksKnown = true;
        if (self->m_listAgain) {
            self->m_listAgain = false;
            self->listSinks();
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    struct Wait
    {
        pa_threaded_mainloop *loop;
        bool timedOut;
    };

    static void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
    {
        auto *wait = static_cast<Wait *>(userdata);
        wait->timedOut = true;
        pa_threaded_mainloop_signal(wait->loop, 0);
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *p = static_cast<Playback *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            p->engine->endPlayback(*p, true);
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
    pa_operation *m_sinkList = nullptr;
    int m_listCount = 0;
    int m_sinkCount = 0;
    bool m_sinksKnown = false;
    bool m_listAgain = false;
    AudioOutput::Id m_nextId = 1;
    std::map<AudioOutput::Id, std::unique_ptr<Playback>> m_playbacks;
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
