#include "sound.h"

// Placeholder until the sound layer is written: no device, nothing plays.
Sound::Sound(const QString &fileName, QObject *parent) : QObject(parent), m_fileName(fileName) {}
Sound::~Sound() = default;
bool Sound::isAvailable() { return false; }
QString Sound::fileName() const { return m_fileName; }
void Sound::play() {}
void Sound::stop() {}
bool Sound::isPlaying() const { return false; }
