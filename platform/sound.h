#ifndef SOUND_H
#define SOUND_H

#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QSoundEffect;
QT_END_NAMESPACE

// Plays one WAV file, in place of the handheld's sound class. Made without a parent and
// deleted when stopped or replaced. A file that cannot be played ends the sound at once.
class Sound : public QObject
{
    Q_OBJECT
public:
    explicit Sound(const QString &fileName, QObject *parent = nullptr);
    ~Sound() override;

    // True when the machine has an audio output device.
    static bool isAvailable();

    QString fileName() const;
    void play();
    void stop();
    bool isPlaying() const;

    // True once the file turned out to be missing, unreadable or not a sound.
    bool hasFailed() const;

signals:
    // Emitted once per play() when the sound has ended, was stopped or failed.
    void finished();

private:
    void end(bool failed);
    void onStatusChanged();
    void onPlayingChanged();

    QString m_fileName;
    QSoundEffect *m_effect = nullptr;
    bool m_playing = false;
    bool m_failed = false;
    // The effect reports playing only some time after play(); until then its
    // "not playing" means "not started yet", not "ended".
    bool m_started = false;
};

#endif // SOUND_H
