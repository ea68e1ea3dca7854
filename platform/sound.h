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

signals:
    void finished();

private:
    QString m_fileName;
    QSoundEffect *m_effect = nullptr;
};

#endif // SOUND_H
