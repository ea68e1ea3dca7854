#ifndef AUDIOSERVER_H
#define AUDIOSERVER_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>

// The audio server the tests play to, asked through its own command-line tool pactl and
// heard through a recording of its own, so what is checked is what the server holds, not
// what the program believes. Both always ask the server that PULSE_SERVER named when they
// were first used, even after the test points the program somewhere else.
namespace AudioServer {

// The tools' server, in PULSE_SERVER's form.
QString address();

// The server's playback streams that this process has made; -1 when it cannot be asked.
int streamsOfThisProcess();

// A sink the test run has made, by its name and channels.
struct Sink
{
    QString name;
    int channels = 0;
    QString channelMap; // as pactl names the positions, comma-separated
};

// The sinks the server lists now; nothing when it cannot be asked.
std::optional<QVector<Sink>> sinks();

// Loads a module, as a desktop does when a device appears: its index, or -1 when refused.
int loadModule(const QString &module, const QStringList &arguments);
bool unloadModule(int index);

// The sink that script/test keeps for tests that listen to what they play, and to which
// this process's sounds go from now on; an empty name without one.
Sink listeningSink();

// Records what a sink plays, as 16-bit samples in the sink's own channel order.
class Recorder
{
public:
    Recorder(const Sink &sink, int rate);
    ~Recorder();

    // Waits until samples arrive; false when the recorder did not start.
    bool start();

    // Waits until the recording holds a sound followed by silenceMs of silence: the server
    // has played what it was given. False when that did not come within timeoutMs.
    bool waitForSoundToEnd(int silenceMs = 200, int timeoutMs = 20000);

    // Ends the recording: the energy of each channel since start().
    QVector<double> stop();

    // Of what has been recorded so far: the loudest sample (full scale 1), and for how long a
    // sound was heard, in 5 ms steps of at least a quarter of that loudness on any channel.
    double peak() const;
    int heardMs() const;
    // How much of the energy of a steady tone of toneMs, as loud as the recording is where
    // it is heard, the loudest channel holds: about 1 when the whole tone was played.
    double shareOfTone(int toneMs) const;

private:
    class Capture;

    void collect();
    // True when any sample of count frames from `from` on reaches level.
    bool isLoud(qsizetype from, qsizetype count, int level) const;
    qint16 sample(qsizetype frame, int channel) const;
    qsizetype frames() const;

    Sink m_sink;
    int m_rate;
    std::unique_ptr<Capture> m_capture;
    QByteArray m_samples;
};

} // namespace AudioServer

#endif
