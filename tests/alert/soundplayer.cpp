// Plays a sound file for a moment and ends while it still plays, as the monitor does when
// the user quits during an alert. Says "playing" once connected and playing; exit code 0
// when the sound was playing at the end.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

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
    if (!sound.isPlaying())
        return 3;
    fputs("playing\n", stdout);
    fflush(stdout);
    app.exec();
    return sound.isPlaying() ? 0 : 3;
}
