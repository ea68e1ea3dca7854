// CPU use and event-loop wake-ups per second while the window sits connected to a silent
// charger, and while it replays a recording in demo mode. ZENTOR3_IDLE_SECONDS sets the span.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "maindialog.h"
#include "startup.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Sums the user and system CPU time of this process, in seconds.
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Runs a private event loop for the given number of seconds, counting each wake-up of the event
// dispatcher and the CPU time spent. E.g. 0.03 s of CPU over 60 s prints 0.050 %.
void measure(const char *figure, int seconds, const char *goal)
{
    int wakeUps = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double cpuBefore = cpuSeconds();
    loop.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    // The connection is removed before returning because the lambda refers to the local counter.
    QObject::disconnect(counter);
    std::printf("%s\t%.3f %% CPU\t%.2f wake-ups/s over %d s (%s)\n", figure, 100.0 * cpu / seconds,
                double(wakeUps) / seconds, seconds, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    // Settings go to a throwaway directory, so the bench neither reads nor changes the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Startup::registerResources();
    Startup::setApplicationIdentity();
    const int seconds = qEnvironmentVariableIsSet("ZENTOR3_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("ZENTOR3_IDLE_SECONDS") : 60;

    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return 1;
    termios raw{};
    tcgetattr(slave, &raw);
    // The slave is put in raw mode. The window is pointed at the terminal named by ptsname, and
    // nothing ever writes to the master, so that terminal plays the silent charger.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    QSettings().setValue(QStringLiteral("bt_port"), QString::fromLocal8Bit(ptsname(master)));
    QSettings().setValue(QStringLiteral("demo_mode"), false);
    {
        MainDialog window;
        // onConnect is reached by name through the meta-object system.
        QMetaObject::invokeMethod(&window, "onConnect");
        measure("idle, connected to a silent charger", seconds, "goal < 0.1 %, about 1 wake-up/s for the watchdog");
    }

    QSettings().setValue(QStringLiteral("demo_mode"), true);
    {
        MainDialog window;
        measure("idle, demo mode", seconds, "goal < 0.1 %, about 0.5 wake-ups/s for the line timer");
    }
    close(slave);
    close(master);
    return 0;
}
