#ifndef AUDIOSERVER_H
#define AUDIOSERVER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// The audio server the tests play to, asked through its own command-line tools (pactl,
// parec), so what is checked is what the server holds, not what the program believes.
namespace AudioServer {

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

// Records what a sink plays, as 16-bit samples in the sink's own channel order.
class Recorder
{
public:
    Recorder(const Sink &sink, int rate);
    ~Recorder();

    // Waits until samples arrive; false when the recorder did not start.
    bool start();
    // Waits until the channels together hold at least this energy since start(); false when
    // they do not within timeoutMs.
    bool waitForEnergy(double least, int timeoutMs);
    // Ends the recording: the energy of each channel since start().
    QVector<double> stop();

private:
    void takeSamples();

    Sink m_sink;
    int m_rate;
    QProcess m_parec;
    QByteArray m_partialFrame;
    QVector<double> m_energy;
};

} // namespace AudioServer

#endif
