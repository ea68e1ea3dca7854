#ifndef SOUND_H
#define SOUND_H

#include <QObject>
#include <QString>

// Plays one WAV file (8-bit or 16-bit PCM), in place of the handheld's sound class. Made
// without a parent and deleted when stopped or replaced. A file that cannot be played
// ends the sound at once.
class Sound : public QObject
{
    Q_OBJECT
public:
    explicit Sound(const QString &fileName, QObject *parent = nullptr);
    ~Sound() override;

    // True when the audio server has an output, or has not answered yet: a sound played
    // then waits for it, and fails by itself if it never answers.
    static bool isAvailable();

    QString fileName() const;
    void play();
    void stop();
    bool isPlaying() const;

    // True once the file turned out to be missing, unreadable or not a sound, or the
    // audio output failed while it played.
    bool hasFailed() const;

signals:
    // Emitted once per play() when the sound has ended, was stopped or failed.
    void finished();

private:
    void end(bool failed);
    void onOutputEnded(quint64 playback, bool failed);

    QString m_fileName;
    quint64 m_playback = 0;
    bool m_playing = false;
    bool m_failed = false;
};

#endif // SOUND_H
