// The charger link end to end on the offscreen platform: one report from bytes to refreshed
// pages, and a 100 KB burst through a pseudo-terminal with the longest stall of the event loop.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "highresolution.h"
#include "maindialog.h"
#include "startup.h"

class MainDialogInspector
{
public:
    explicit MainDialogInspector(MainDialog &window) : w(window) {}
    qsizetype samples() const { return w.probki.size(); }
    void connectPort() { w.onConnect(); }
    bool isOpen() const { return w.port.isOpen(); }

private:
    MainDialog &w;
};

namespace {

QByteArray report(int seconds, int voltage)
{
    return QStringLiteral("#04C07____B2,%1,%2,02296,197,02003,00051,3483,0,3484,0,3483,0,3502,:,"
                          "0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,0000,0,"
                          "0000,0,0000,0\r\n")
        .arg(seconds, 5, 10, QLatin1Char('0'))
        .arg(voltage, 5, 10, QLatin1Char('0'))
        .toLatin1();
}

struct Pty
{
    int master = -1;
    int slave = -1;
    QString path;

    Pty()
    {
        char name[PATH_MAX] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios modes {};
        ::tcgetattr(slave, &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(slave, TCSANOW, &modes);
        path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }

    // Blocking, from a thread of its own, as a charger on the far end would send.
    void writeAll(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
};

// Runs the event loop until done() holds; false after the timeout.
template<typename Done>
bool spin(Done done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen screen sized like the handheld's VGA screen.
    QTemporaryDir configDir;
    QFile screen(configDir.filePath("screen.json"));
    if (!screen.open(QIODevice::WriteOnly))
        return 1;
    screen.write(R"({"screens":[{"name":"vga","x":0,"y":0,"width":480,"height":640,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toLocal8Bit() + "/zentor3-bench-link");
    QApplication app(argc, argv);
    Startup::registerResources();
    Startup::setApplicationIdentity();
    // Style and sheet as the program starts with them.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    Startup::applyStyleSheet(app, Startup::styleSheetPath(QCoreApplication::applicationDirPath(),
                                                          HighResolution::isHighResolutionScreen()));
    QSettings().clear();

    Pty pty;
    if (pty.path.isEmpty()) {
        std::fprintf(stderr, "bench_link: no pseudo-terminal\n");
        return 1;
    }
    QSettings().setValue("bt_port", pty.path);

    MainDialog window;
    MainDialogInspector in(window);
    in.connectPort();
    if (!in.isOpen()) {
        std::fprintf(stderr, "bench_link: port did not open\n");
        return 1;
    }

    // One report at a time: bytes into the master, wait for the sample, let the pages paint.
    constexpr int singles = 200;
    QList<qint64> times;
    int seconds = 0;
    for (int i = 0; i < singles + 10; ++i) {
        const qsizetype before = in.samples();
        const QByteArray line = report(seconds += 5, 11578 + (i % 50));
        QElapsedTimer t;
        t.start();
        pty.writeAll(line);
        if (!spin([&] { return in.samples() > before; })) {
            std::fprintf(stderr, "bench_link: report lost\n");
            return 1;
        }
        QCoreApplication::processEvents(); // the paints the refresh asked for
        if (i >= 10) // warm-up left out
            times << t.nsecsElapsed();
    }
    std::sort(times.begin(), times.end());
    const double medianUs = double(times[times.size() / 2]) / 1000.0;
    const double p95Us = double(times[times.size() * 95 / 100]) / 1000.0;

    // A 100 KB burst written at once, first with the window painting, then hidden; a zero
    // timer measures how long the loop is held at a time.
    struct Burst
    {
        int lines = 0;
        qsizetype bytes = 0;
        double ms = 0;
        double longestBlockMs = 0;
    };
    auto runBurst = [&](Burst &result) {
        QByteArray burst;
        int lines = 0;
        while (burst.size() < 100 * 1024) {
            burst += report(seconds += 5, 11578 + (lines % 50));
            ++lines;
        }
        const qsizetype target = in.samples() + lines;
        qint64 longestGapNs = 0;
        QElapsedTimer gap;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
            gap.restart();
        });
        probe.start(0);
        gap.start();
        QElapsedTimer burstTime;
        burstTime.start();
        std::thread writer([&] { pty.writeAll(burst); });
        const bool complete = spin([&] { return in.samples() >= target; }, 60000);
        result.ms = double(burstTime.nsecsElapsed()) / 1e6;
        writer.join();
        probe.stop();
        result.lines = lines;
        result.bytes = burst.size();
        result.longestBlockMs = double(longestGapNs) / 1e6;
        return complete;
    };
    Burst shown, hidden;
    const bool shownComplete = runBurst(shown);
    window.hide();
    const bool hiddenComplete = runBurst(hidden);
    if (!shownComplete || !hiddenComplete) {
        std::fprintf(stderr, "bench_link: burst incomplete\n");
        return 1;
    }

    // 10 bits a byte on the wire.
    const double linkMs = double(shown.bytes) * 10.0 / 57600.0 * 1000.0;
    std::printf("one report end to end\t%.0f us\tmedian, p95 %.0f us (%d reports, pages painted)\n",
                medianUs, p95Us, singles);
    std::printf("100 KB burst through a pseudo-terminal\t%.2f %% of link time\t%d lines in %.1f ms of the "
                "%.0f ms the link needs (goal < 1 %%); without painting %.2f %%\n",
                100.0 * shown.ms / linkMs, shown.lines, shown.ms, linkMs, 100.0 * hidden.ms / linkMs);
    std::printf("longest event-loop block in the burst\t%.1f ms\tgoal < 50 ms; %.1f ms without painting\n",
                shown.longestBlockMs, hidden.longestBlockMs);
    return 0;
}
