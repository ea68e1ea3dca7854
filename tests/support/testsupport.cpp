/*
 * Shared test helpers: the application's start-up set-up, paths in the source tree, this process's
 * CPU time, a wait that sleeps in the event loop, and whether the audio servers' addresses were
 * exported.
 */
#include "testsupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <ctime>

#include "startup.h"

namespace TestSupport {

void initApplication()
{
    Startup::registerResources();
    Startup::setApplicationIdentity();
}

QString sourcePath(const QString &relative)
{
    return QDir(QString::fromLocal8Bit(qgetenv("ZENTOR3_SOURCE_DIR"))).filePath(relative);
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds are summed, e.g. 2 s and 500000000 ns give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool audioServersStarted()
{
    return !qEnvironmentVariableIsEmpty("ZENTOR3_PULSEAUDIO_SERVER") || !qEnvironmentVariableIsEmpty("ZENTOR3_PIPEWIRE_SERVER");
}

} // namespace TestSupport
