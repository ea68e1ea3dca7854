/*
 * Connects to the default audio server on a threaded main loop, reads the default sink's channel
 * count, then starts a chain of volume changes in which each completed change starts the next. The
 * constructor and destructor hold the loop's lock while they wait on the server, and the callbacks
 * run on the loop's thread. m_stopping ends the chain before the destructor restores full volume.
 */
#include "sinkevents.h"

SinkEvents::SinkEvents()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "sink events");
    pa_context_set_state_callback(m_context, &SinkEvents::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Waits until the context is ready or has failed; onContextState wakes this wait on each
        // state change.
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_loop);
    }
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        waitFor(pa_context_get_sink_info_by_name(m_context, "@DEFAULT_SINK@", &SinkEvents::onSinkInfo, this));
    // When no sink answers, m_channels stays 0, so no chain starts and the destructor sends no
    // reset.
    m_ready = m_channels > 0;
    if (m_ready)
        changeVolume();
    pa_threaded_mainloop_unlock(m_loop);
}

SinkEvents::~SinkEvents()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    // Set under the lock, so a change completing after this starts no further change that could
    // follow the reset.
    m_stopping = true;
    if (m_ready) {
        pa_cvolume volume;
        pa_cvolume_set(&volume, m_channels, PA_VOLUME_NORM);
        waitFor(pa_context_set_sink_volume_by_name(m_context, "@DEFAULT_SINK@", &volume, nullptr, nullptr));
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool SinkEvents::isRunning() const
{
    return m_ready;
}

long SinkEvents::changes() const
{
    pa_threaded_mainloop_lock(m_loop);
    const long changes = m_changes;
    pa_threaded_mainloop_unlock(m_loop);
    return changes;
}

void SinkEvents::onContextState(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<SinkEvents *>(userdata)->m_loop, 0);
}

void SinkEvents::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *self = static_cast<SinkEvents *>(userdata);
    if (eol == 0 && info)
        self->m_channels = info->volume.channels;
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

void SinkEvents::onVolumeSet(pa_context *, int success, void *userdata)
{
    auto *self = static_cast<SinkEvents *>(userdata);
    // A failed change ends the chain for good.
    if (self->m_stopping || !success)
        return;
    // Runs with the loop's lock held, which is why changes() takes the lock to read this counter.
    ++self->m_changes;
    self->changeVolume();
}

void SinkEvents::changeVolume()
{
    pa_cvolume volume;
    // The first change has m_changes 0 and sets 99 %. Once it completes, m_changes is 1 and the
    // next change sets 100 %.
    pa_cvolume_set(&volume, m_channels, m_changes % 2 ? PA_VOLUME_NORM : PA_VOLUME_NORM * 99 / 100);
    if (pa_operation *o = pa_context_set_sink_volume_by_name(m_context, "@DEFAULT_SINK@", &volume,
                                                             &SinkEvents::onVolumeSet, this))
        pa_operation_unref(o);
}

void SinkEvents::waitFor(pa_operation *o)
{
    if (!o)
        return;
    pa_operation_set_state_callback(
        o, [](pa_operation *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        m_loop);
    // The caller must hold the lock. The state callback wakes this loop once the operation is done
    // or cancelled.
    while (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(o);
}
