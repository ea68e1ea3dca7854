// Start-up to the first painted window and peak memory of the monitor, each beside the same
// figures for a bare Qt Widgets window, measured in the same run.
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

// Holds the wall time from spawn to exit and the child's peak resident size in kilobytes.
struct Run
{
    double seconds = 0;
    long peakKb = 0;
};

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Standard error goes to /dev/null. The time runs until the child exits, so both binaries must
// quit on their own. A failed spawn returns a zero Run.
Run runOnce(const char *binary, const std::vector<std::string> &env)
{
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(binary), nullptr};
    const double start = now();
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary, &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {now() - start, usage.ru_maxrss};
}

Run median(const char *binary, const std::vector<std::string> &env, int rounds)
{
    std::vector<Run> runs;
    // The first run is thrown away so that reading the binary from disk does not count.
    runOnce(binary, env); // warm the file cache
    for (int i = 0; i < rounds; ++i)
        runs.push_back(runOnce(binary, env));
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    // Takes the middle run by time (15 rounds give index 7). Its peak memory is then replaced by
    // the highest seen in any run.
    Run m = runs[runs.size() / 2];
    long peak = 0;
    for (const Run &r : runs)
        peak = std::max(peak, r.peakKb);
    m.peakKb = peak;
    return m;
}

} // namespace

int main()
{
    QTemporaryDir config;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        // Inherited platform and config settings are dropped, so the pair set below are the only
        // ones the child sees.
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + config.path().toStdString());
    // Both binaries get this same environment, this variable included.
    env.push_back("ZENTOR3_QUIT_WHEN_PAINTED=1");

    const int rounds = 15;
    const Run monitor = median(ZENTOR3_BINARY, env, rounds);
    const Run minimal = median(MINIMAL_BINARY, env, rounds);
    // Ratios above 1 mean the monitor is slower or larger than the bare window.
    std::printf("start-up to first paint\t%.1f ms\tminimal window %.1f ms, ratio %.2f (goal < 1.5)\n",
                monitor.seconds * 1e3, minimal.seconds * 1e3, monitor.seconds / minimal.seconds);
    std::printf("peak memory\t%.1f MB\tminimal window %.1f MB, ratio %.2f (goal < 1.3)\n",
                monitor.peakKb / 1024.0, minimal.peakKb / 1024.0, double(monitor.peakKb) / minimal.peakKb);
    return 0;
}
