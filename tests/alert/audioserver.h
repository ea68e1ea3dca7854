#ifndef AUDIOSERVER_H
#define AUDIOSERVER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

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

// Records what a sink plays, as 16-bit samples in the sink's own channel order.
class Recorder
{
public:
    Recorder(const Sink &sink, int rate);
    ~Recorder();

    // Waits until samples arrive; false when the recorder did not start.
    bool start();
    // Ends the recording: the energy of each channel since start().
    QVector<double> stop();

private:
    Sink m_sink;
    int m_rate;
    QProcess m_parec;
};

} // namespace AudioServer

#endif
