#ifndef SERVERTAP_H
#define SERVERTAP_H

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

// Stands between the program and the audio server on a socket of its own, passes every
// byte on unchanged and reads the commands that create, cork and end playback streams,
// so a test sees in what order the program ends its streams. It passes no file
// descriptors, so the program must not share memory with the server: clientConfig() says
// so to the audio library (PULSE_CLIENTCONFIG), and every sample goes through the tap.
class ServerTap
{
public:
    // server: the real server's socket, in PULSE_SERVER's "unix:PATH" form.
    explicit ServerTap(const QString &server);
    ~ServerTap();
    ServerTap(const ServerTap &) = delete;
    ServerTap &operator=(const ServerTap &) = delete;

    // Listens in a folder of its own; false when it cannot.
    bool start();
    // Where the program is to connect, in PULSE_SERVER's form.
    QString address() const;
    // A client.conf that keeps the audio library from sharing memory with the server.
    QString clientConfig() const;

    // Playback streams the server has created, and how many of them have gone since: ended
    // by the program, killed by the server, or with their connection.
    int created() const;
    int ended() const;
    // Connections that the program has closed.
    int closed() const;
    // One line for each stream that the program ended, or whose connection it closed,
    // while the server still played it: not corked, or the cork not yet answered.
    QStringList faults() const;
    // How each connection began and ended, for a test's message when the program found no
    // server through the tap.
    QStringList events() const;

private:
    struct Connection;
    void run();
    void fail(const QString &what);
    void note(const QString &what);

    QString m_server;
    QString m_dir;
    QString m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    QStringList m_faults;
    QStringList m_events;
    std::atomic<int> m_created {0};
    std::atomic<int> m_ended {0};
    std::atomic<int> m_closed {0};
    int m_nextConnection = 1; // the tap's thread only
};

#endif
