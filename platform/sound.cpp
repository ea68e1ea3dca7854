#include "sound.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

Sound::Sound(const QString &fileName, QObject *parent) : QObject(parent), m_fileName(fileName) {}

Sound::~Sound()
{
    if (m_effect)
        m_effect->stop();
}

bool Sound::isAvailable()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

QString Sound::fileName() const
{
    return m_fileName;
}

void Sound::play()
{
    if (m_playing)
        stop();
    m_started = false;
    // Without an output device the effect claims to play for ever, and a missing file
    // would only fail later: both end here, silently.
    const QFileInfo info(m_fileName);
    if (!info.isFile() || !info.isReadable() || !isAvailable()) {
        m_playing = true;
        end(true);
        return;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::statusChanged, this, &Sound::onStatusChanged);
        connect(m_effect, &QSoundEffect::playingChanged, this, &Sound::onPlayingChanged);
        m_effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    if (m_effect->status() == QSoundEffect::Error) {
        m_playing = true;
        end(true);
        return;
    }
    m_failed = false;
    m_playing = true;
    m_effect->play();
}

void Sound::stop()
{
    if (m_effect)
        m_effect->stop();
    if (m_playing)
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
    m_failed = failed;
    if (!m_playing)
        return;
    m_playing = false;
    m_started = false;
    emit finished();
}

void Sound::onStatusChanged()
{
    if (m_effect->status() == QSoundEffect::Error) {
        m_effect->stop();
        end(true);
    }
}

void Sound::onPlayingChanged()
{
    if (m_effect->isPlaying())
        m_started = true;
    else if (m_started)
        end(false);
}
