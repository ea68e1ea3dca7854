#ifndef SINKEVENTS_H
#define SINKEVENTS_H

#include <pulse/pulseaudio.h>

// Keeps the audio server busy sending events to its clients, as volume keys or a plugged
// headset do on a desktop: the default sink's volume flips between 100 % and 99 %, one
// change right after the other, until the object is destroyed; it is left at 100 %.
class SinkEvents
{
public:
    SinkEvents();
    ~SinkEvents();
    SinkEvents(const SinkEvents &) = delete;
    SinkEvents &operator=(const SinkEvents &) = delete;

    // False when no server could be reached.
    bool isRunning() const;
    // How many volume changes the server has carried out so far.
    long changes() const;

private:
    static void onContextState(pa_context *c, void *userdata);
    static void onSinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *userdata);
    static void onVolumeSet(pa_context *c, int success, void *userdata);
    void changeVolume();
    void waitFor(pa_operation *o);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_ready = false;
    bool m_stopping = false;
    int m_channels = 0;
    long m_changes = 0;
};

#endif
