/*
 * Sits between the program and a PulseAudio server on a Unix socket of its own, passing every byte
 * on unchanged while reading the protocol's control packets to follow each playback stream from
 * creation through cork to deletion. start() makes the socket and a client config and then runs
 * run() on a thread; the program is pointed at address() and clientConfig(). run() pairs each
 * accepted client with a fresh connection to the real server, and each Connection keeps the tags
 * of requests still unanswered and the state of each stream by channel. Streams ended or dropped
 * while still playing go to faults(), and connections, creations and closes go to events() and the
 * counters.
 */
#include "servertap.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The protocol's own numbers: commands, the channel of a packet, the size of a frame's
// descriptor and the tags of the values in a packet.
enum Command : quint32 {
    Error = 0,
    Reply = 2,
    CreatePlaybackStream = 3,
    DeletePlaybackStream = 4,
    CorkPlaybackStream = 41,
    PlaybackStreamKilled = 64,
};
constexpr quint32 packetChannel = 0xffffffffu;
constexpr int descriptorSize = 20;
constexpr char tagU32 = 'L';
constexpr char tagTrue = '1';
constexpr char tagFalse = '0';

// Reads the values at the start of a packet, in order.
class PacketReader
{
public:
    explicit PacketReader(const QByteArray &packet) : m_at(packet.constData()), m_end(m_at + packet.size()) {}

    // Reads a tag byte and four big-endian bytes; on a short packet or another tag it fails
    // without moving, so every later read fails too.
    bool u32(quint32 *value)
    {
        if (m_end - m_at < 5 || *m_at != tagU32)
            return false;
        *value = qFromBigEndian<quint32>(m_at + 1);
        m_at += 5;
        return true;
    }

    // A boolean is its tag byte alone, with no payload.
    bool boolean(bool *value)
    {
        if (m_at == m_end || (*m_at != tagTrue && *m_at != tagFalse))
            return false;
        *value = *m_at++ == tagTrue;
        return true;
    }

private:
    const char *m_at;
    const char *m_end;
};

// The path must be shorter than sun_path so that its terminating zero still fits; a longer one is
// refused, never cut short.
bool socketAddress(const QByteArray &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address->sun_path)
        return false;
    qstrcpy(address->sun_path, path.constData());
    return true;
}

bool connectTo(int fd, const QByteArray &path)
{
    sockaddr_un address;
    return socketAddress(path, &address) && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

// Loops over partial sends. MSG_NOSIGNAL makes a peer that has gone return an error rather than
// raise SIGPIPE, and a send of zero bytes counts as failure.
bool sendAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

// One client accepted by the tap and the tap's own socket to the server; it owns both descriptors
// and closes them when destroyed.
struct ServerTap::Connection
{
    enum class State { Playing, CorkAsked, Corked };

    int number = 0;
    int client = -1;
    int server = -1;
    qint64 bytesFromClient = 0;
    qint64 bytesFromServer = 0;
    QByteArray fromClient;
    QByteArray fromServer;
    // A creation's channel is known only from the server's reply, so its tag waits here until
    // then.
    std::set<quint32> creating;                     // tags of the creations asked for
    std::map<quint32, std::pair<quint32, bool>> corks; // tag -> channel, corked
    std::map<quint32, State> streams;              // by channel

    ~Connection()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

ServerTap::ServerTap(const QString &server) : m_server(server) {}

// One byte on the wake pipe ends the thread's poll; the join must come before closing the
// descriptors that the thread still polls.
ServerTap::~ServerTap()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

bool ServerTap::start()
{
    if (!m_server.startsWith(QLatin1String("unix:")))
        return false;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/servertap-XXXXXX"));
    if (!dir.isValid())
        return false;
    // The QTemporaryDir object dies at the end of start(), but the socket and config must outlive
    // it; the destructor removes the directory instead.
    dir.setAutoRemove(false);
    m_dir = dir.path();
    m_path = m_dir + QStringLiteral("/native");
    QFile config(clientConfig());
    // The tap passes on only the bytes of the stream, with no descriptors alongside them, so the
    // client is told to keep audio in the socket rather than in shared memory.
    if (!config.open(QIODevice::WriteOnly) || config.write("enable-shm = no\n") < 0)
        return false;
    config.close();
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    if (m_listen < 0 || !socketAddress(m_path.toLocal8Bit(), &address))
        return false;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listen, 64) != 0)
        return false;
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    // The thread starts last: if an earlier step fails it is not joinable, and the destructor only
    // closes what was opened.
    m_thread = std::thread([this] { run(); });
    return true;
}

QString ServerTap::address() const
{
    return QStringLiteral("unix:") + m_path;
}

QString ServerTap::clientConfig() const
{
    return m_dir + QStringLiteral("/client.conf");
}

int ServerTap::created() const
{
    return m_created;
}

int ServerTap::ended() const
{
    return m_ended;
}

int ServerTap::closed() const
{
    return m_closed;
}

QStringList ServerTap::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

QStringList ServerTap::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void ServerTap::note(const QString &what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events << what;
}

void ServerTap::fail(const QString &what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults << what;
}

void ServerTap::run()
{
    // Strips the five characters of "unix:", which start() required.
    const QByteArray serverPath = m_server.mid(5).toLocal8Bit();
    std::vector<std::unique_ptr<Connection>> connections;

    // What a stream's state says when the program ends it.
    const auto endedWhilePlaying = [](Connection::State state) -> const char * {
        switch (state) {
        case Connection::State::Playing:
            return "never corked";
        case Connection::State::CorkAsked:
            return "its cork not yet answered";
        case Connection::State::Corked:
            break;
        }
        return nullptr;
    };

    // Each packet starts with a command and a tag. Cork requests are remembered by tag until
    // answered; only a cork of a stream still Playing moves it to CorkAsked.
    const auto fromClient = [&](Connection &c, const QByteArray &packet) {
        PacketReader read(packet);
        quint32 command = 0;
        quint32 tag = 0;
        if (!read.u32(&command) || !read.u32(&tag))
            return;
        quint32 channel = 0;
        bool corked = false;
        if (command == CreatePlaybackStream) {
            c.creating.insert(tag);
        } else if (command == CorkPlaybackStream && read.u32(&channel) && read.boolean(&corked)) {
            c.corks[tag] = {channel, corked};
            const auto stream = c.streams.find(channel);
            if (corked && stream != c.streams.end() && stream->second == Connection::State::Playing)
                stream->second = Connection::State::CorkAsked;
        } else if (command == DeletePlaybackStream && read.u32(&channel)) {
            const auto stream = c.streams.find(channel);
            // A channel whose creation the tap never saw answered is not judged.
            if (stream == c.streams.end())
                return;
            if (const char *why = endedWhilePlaying(stream->second))
                fail(QStringLiteral("connection %1 ended stream %2 while it played: %3").arg(c.number).arg(channel).arg(why));
            c.streams.erase(stream);
            ++m_ended;
        }
    };

    // The tag of a reply names the request it answers; for a creation, the reply's first value is
    // the new stream's channel.
    const auto fromServer = [&](Connection &c, const QByteArray &packet) {
        PacketReader read(packet);
        quint32 command = 0;
        quint32 tag = 0;
        if (!read.u32(&command) || !read.u32(&tag))
            return;
        if (command == Reply) {
            quint32 channel = 0;
            if (c.creating.erase(tag) && read.u32(&channel)) {
                c.streams[channel] = Connection::State::Playing;
                ++m_created;
            }
            const auto cork = c.corks.find(tag);
            if (cork != c.corks.end()) {
                const auto stream = c.streams.find(cork->second.first);
                if (stream != c.streams.end())
                    stream->second = cork->second.second ? Connection::State::Corked : Connection::State::Playing;
                c.corks.erase(cork);
            }
        } else if (command == Error) {
            c.creating.erase(tag);
            c.corks.erase(tag);
        } else if (command == PlaybackStreamKilled) {
            quint32 channel = 0;
            if (read.u32(&channel) && c.streams.erase(channel))
                ++m_ended;
        }
    };

    // Passes the bytes on and reads the packets among the frames that are whole.
    const auto relay = [&](Connection &c, bool clientSide, const char *data, qsizetype size) {
        if (!sendAll(clientSide ? c.server : c.client, data, size))
            return false;
        (clientSide ? c.bytesFromClient : c.bytesFromServer) += size;
        QByteArray &buffer = clientSide ? c.fromClient : c.fromServer;
        buffer.append(data, size);
        qsizetype at = 0;
        while (buffer.size() - at >= descriptorSize) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData() + at);
            const quint32 channel = qFromBigEndian<quint32>(buffer.constData() + at + 4);
            // E.g. 30 bytes buffered with length 16: 30 - 20 = 10 < 16, so the frame waits for the
            // next recv, and only whole frames are removed.
            if (buffer.size() - at - descriptorSize < qsizetype(length))
                break;
            if (channel == packetChannel) {
                const QByteArray packet = buffer.mid(at + descriptorSize, length);
                clientSide ? fromClient(c, packet) : fromServer(c, packet);
            }
            at += descriptorSize + length;
        }
        buffer.remove(0, at);
        return true;
    };

    for (;;) {
        // Rebuilt on every pass because connections come and go; index 0 is the wake pipe, index 1
        // the listening socket, then a client and server pair per connection.
        std::vector<pollfd> fds {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto &c : connections) {
            fds.push_back({c->client, POLLIN, 0});
            fds.push_back({c->server, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe, including a hangup, ends the thread.
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto c = std::make_unique<Connection>();
                c->number = m_nextConnection++;
                c->client = client;
                c->server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                // The program's credentials do not pass the tap, and PulseAudio lets in a
                // client with another cookie only on credentials. With this the kernel attaches
                // the tap's own to all it sends, also before the server, having just accepted,
                // has asked for them.
                const int passCredentials = 1;
                if (c->server >= 0
                    && ::setsockopt(c->server, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials) == 0
                    && connectTo(c->server, serverPath)) {
                    note(QStringLiteral("connection %1 made").arg(c->number));
                    connections.push_back(std::move(c));
                } else {
                    note(QStringLiteral("connection %1: the server refused it (%2)").arg(c->number).arg(qt_error_string(errno)));
                }
            }
        }
        // Only those the poll was asked about; one accepted just now comes next time.
        const size_t polled = (fds.size() - 2) / 2;
        std::vector<Connection *> gone;
        for (size_t i = 0; i < polled; ++i) {
            Connection &c = *connections[i];
            for (const bool clientSide : {true, false}) {
                const pollfd &fd = fds[2 + 2 * i + (clientSide ? 0 : 1)];
                if (!fd.revents)
                    continue;
                char data[65536];
                const ssize_t got = ::recv(fd.fd, data, sizeof data, 0);
                // An interrupted read skips this side for now; the next poll reports it again.
                if (got < 0 && errno == EINTR)
                    continue;
                if (got > 0 && relay(c, clientSide, data, got))
                    continue;
                // Either the side read from has gone, or the one that the bytes were for.
                const bool programGone = clientSide == (got <= 0);
                note(QStringLiteral("connection %1 closed by the %2 after %3 and %4 bytes from each")
                         .arg(c.number)
                         .arg(programGone ? "program" : "server")
                         .arg(c.bytesFromClient)
                         .arg(c.bytesFromServer));
                // The program closed its connection: the server ends every stream of it.
                if (programGone) {
                    for (const auto &[channel, state] : c.streams) {
                        if (const char *why = endedWhilePlaying(state))
                            fail(QStringLiteral("connection %1 closed while stream %2 played: %3")
                                     .arg(c.number)
                                     .arg(channel)
                                     .arg(why));
                    }
                    ++m_closed;
                }
                // On either side the connection's remaining streams all count as ended, but only
                // the program's close is judged for playing streams and counted in closed.
                m_ended += int(c.streams.size());
                c.streams.clear();
                gone.push_back(&c);
                // The other side of a dropped connection is not read; both its sockets close when
                // it is erased.
                break;
            }
        }
        // Erasing waits until after the loop, because erasing inside it would shift the indexes
        // that still match fds.
        for (Connection *c : gone) {
            connections.erase(std::find_if(connections.begin(), connections.end(),
                                           [c](const std::unique_ptr<Connection> &held) { return held.get() == c; }));
        }
    }
}
