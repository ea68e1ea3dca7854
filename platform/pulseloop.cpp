/*
 * Starts, stops and waits on libpulse's threaded main loop. waitUntil arms a timer on the
 * connection whose callback marks the wait as timed out and signals the loop, so the wait ends
 * even when the server stays silent.
 */
#include "pulseloop.h"

namespace PulseLoop {

namespace {

struct Wake
{
    pa_threaded_mainloop *loop;
    bool timedOut;
};

void onWake(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *wake = static_cast<Wake *>(userdata);
    wake->timedOut = true;
    pa_threaded_mainloop_signal(wake->loop, 0);
}

} // namespace

pa_threaded_mainloop *start()
{
    pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    return loop;
}

void stop(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

bool waitUntil(pa_threaded_mainloop *loop, pa_context *context, pa_usec_t timeout, const std::function<bool()> &done)
{
    if (done())
        return true;
    // Lives on this stack frame and is handed to the timer as its userdata.
    Wake wake {loop, false};
    pa_time_event *timer = pa_context_rttime_new(context, pa_rtclock_now() + timeout, &onWake, &wake);
    if (!timer)
        return false;
    while (!done() && !wake.timedOut)
        pa_threaded_mainloop_wait(loop);
    // Freed whether or not it fired, so no later callback writes to wake once this frame is gone.
    pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
}

} // namespace PulseLoop
