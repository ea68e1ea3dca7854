// Plays a sound file for a moment and ends while it still plays, as the monitor does when
// the user quits during an alert. Exit code 0 when the sound was playing at the end.
#include <QCoreApplication>
#include <QTimer>

#include "sound.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || !Sound::isAvailable())
        return 2;
    Sound sound(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&sound, &Sound::finished, &app, &QCoreApplication::quit);
    QTimer::singleShot(200, &app, &QCoreApplication::quit);
    sound.play();
    app.exec();
    return sound.isPlaying() ? 0 : 3;
}
