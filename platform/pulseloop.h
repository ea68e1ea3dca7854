#ifndef PULSELOOP_H
#define PULSELOOP_H

#include <functional>
#include <pulse/pulseaudio.h>

// What every user of libpulse's threaded main loop here needs: its lock held for a scope,
// and a wait for the server that ends by itself.
namespace PulseLoop {

// A loop whose thread runs, or null when it cannot start.
pa_threaded_mainloop *start();
// Stops and joins the loop's thread, which must be able to take the lock, and frees the loop.
void stop(pa_threaded_mainloop *loop);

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

// With the loop's lock held: waits until done() is true, or `timeout` has passed even when
// the server says nothing (a timer on the connection wakes it). The loop's callbacks signal
// the loop whenever what done() looks at may have changed. False when done() is still false.
bool waitUntil(pa_threaded_mainloop *loop, pa_context *context, pa_usec_t timeout, const std::function<bool()> &done);

} // namespace PulseLoop

#endif // PULSELOOP_H
