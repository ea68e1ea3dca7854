#ifndef AUDIOOUTPUT_H
#define AUDIOOUTPUT_H

#include <QtGlobal>
#include <functional>

class QObject;
struct WavFile;

// The connection to the audio server (PulseAudio or a server that speaks its protocol),
// shared by every sound of the program and used from the GUI thread only. It is torn
// down, streams first and always under the server loop's lock, when the application
// object is destroyed, so no server event can reach a stream or connection that is gone.
namespace AudioOutput {

using Id = quint64;

// True when a server is reachable and has at least one output, or is still being asked:
// a sound played then waits for the connection. Connects on first use and again after the
// server was lost; a server that refused or was not running is asked again at the next call,
// one that did not answer in time only after a while. Holds the caller for a tenth of a
// second at most.
bool isAvailable();

using EndedHandler = std::function<void(Id playback, bool failed)>;

// Starts playing, or queues the sound until the connection is made and the sounds played
// before it have their streams; 0 when it cannot. Never waits for the server. `ended` is
// called once, in the receiver's thread, when the samples have been played, the stream
// failed or the server never answered; never after release() or after the receiver is
// destroyed.
Id play(const WavFile &wav, QObject *receiver, EndedHandler ended);

// Stops a playback at once and forgets it; an unknown id is ignored.
void release(Id id);

// Ends every playback and then the connection, waiting a second at most for the server to
// stop the streams. The next use connects again.
void shutdown();

} // namespace AudioOutput

#endif // AUDIOOUTPUT_H
