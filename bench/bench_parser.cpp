// Parses the recorded worked-example line in a loop and prints lines per second.
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

#include "zentor3data.h"

int main()
{
    // A 12-character header plus 38 commas make 39 fields, describing 4 cells.
    const QString line = QStringLiteral(
        "#04C07____B2,03520,13941,02296,197,02003,00051,3483,0,3484,0,3483,0,3502,:,"
        "0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0");
    Zentor3Data record;
    const int rounds = 2'000'000;
    int accepted = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        accepted += record.parse(line) ? 1 : 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("parser\t%.0f lines/s\t(%d lines in %.3f s, %d accepted)\n", rounds / seconds, rounds,
                seconds, accepted);
    // Exits with 1 unless every round was accepted, so a parser that starts rejecting this line
    // fails the bench and does not just time rejections.
    return accepted == rounds ? 0 : 1;
}
