#include "sound.h"
#include "audiooutput.h"
#include "wavfile.h"

#include <QDebug>
#include <QFile>

Sound::Sound(const QString &fileName, QObject *parent) : QObject(parent), m_fileName(fileName) {}

Sound::~Sound()
{
    // Before the object goes, so the output calls nothing back into it.
    AudioOutput::release(m_playback);
}

bool Sound::isAvailable()
{
    return AudioOutput::isAvailable();
}

QString Sound::fileName() const
{
    return m_fileName;
}

void Sound::play()
{
    if (m_playing)
        stop();
    m_playing = true;
    m_failed = false;
    QFile file(m_fileName);
    const WavFile wav = file.open(QIODevice::ReadOnly) ? WavFile::parse(file.readAll()) : WavFile();
    if (!wav.isValid()) {
        if (file.isOpen())
            qDebug("%s: not an 8-bit or 16-bit PCM WAV file", qPrintable(m_fileName));
        end(true);
        return;
    }
    if (wav.samples.isEmpty()) {
        end(false);
        return;
    }
    m_playback = AudioOutput::play(wav, this, [this](quint64 playback, bool failed) { onOutputEnded(playback, failed); });
    // No output: the window goes on without a sound.
    if (!m_playback)
        end(true);
}

void Sound::stop()
{
    AudioOutput::release(m_playback);
    m_playback = 0;
    end(false);
}

bool Sound::isPlaying() const
{
    return m_playing;
}

bool Sound::hasFailed() const
{
    return m_failed;
}

void Sound::end(bool failed)
{
    if (!m_playing)
        return;
    m_failed = failed;
    m_playing = false;
    emit finished();
}

void Sound::onOutputEnded(quint64 playback, bool failed)
{
    // An end of an earlier play() that was stopped meanwhile.
    if (playback != m_playback)
        return;
    AudioOutput::release(m_playback);
    m_playback = 0;
    end(failed);
}
