#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QString>

namespace TestSupport {

// Registers the embedded resources and gives the application its identity,
// as start-up does, so tests see what the program sees.
void initApplication();

// Path of a file in the source tree.
QString sourcePath(const QString &relative);

// CPU time this process has used so far, in seconds.
double processCpuSeconds();

// Runs the event loop for ms. Unlike QTest::qWait, which wakes every 10 ms, it sleeps between
// events, so the CPU time it takes is the program's own work, not the wait's.
void idleFor(int ms);

// True when script/test started the audio servers of this run (it exports their addresses):
// a test that finds no server, output or sink of theirs has then found a fault.
bool audioServersStarted();

} // namespace TestSupport

// For what script/test provides: skipped when run by hand without it, failed under it.
#define ZENTOR3_REQUIRE_AUDIO(condition, message)                                                       \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            if (TestSupport::audioServersStarted())                                                     \
                QFAIL(message ", though script/test started the audio servers");                      \
            QSKIP(message);                                                                             \
        }                                                                                               \
    } while (false)

#endif
