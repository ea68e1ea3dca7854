#include "ptycharger.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyCharger::PtyCharger(QObject *parent) : QObject(parent)
{
    char name[PATH_MAX] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);

    // Raw from the start: no echo back to the master and no line editing before the program
    // sets its own modes.
    termios modes {};
    if (::tcgetattr(m_slave, &modes) == 0) {
        ::cfmakeraw(&modes);
        ::tcsetattr(m_slave, TCSANOW, &modes);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyCharger::drainMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyCharger::flushOutgoing);

    // A master that reports an error is looked at again later instead of spinning on it.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(50);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_readNotifier)
            m_readNotifier->setEnabled(true);
    });
}

PtyCharger::~PtyCharger()
{
    closeMaster();
}

bool PtyCharger::isValid() const
{
    return !m_slavePath.isEmpty();
}

bool PtyCharger::isMasterOpen() const
{
    return m_master >= 0;
}

QString PtyCharger::slavePath() const
{
    return m_slavePath;
}

void PtyCharger::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    m_outgoing += bytes;
    flushOutgoing();
}

void PtyCharger::writeLine(const QByteArray &line)
{
    write(line + "\r\n");
}

qint64 PtyCharger::bytesToWrite() const
{
    return m_outgoing.size();
}

bool PtyCharger::waitForWritten(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_outgoing.isEmpty(); }, timeoutMs);
}

qint64 PtyCharger::bytesUnread() const
{
    if (m_slave < 0)
        return -1;
    // The kernel hands bytes written into the master to the slave's input queue a moment later,
    // from a worker of its own; until then FIONREAD counts 0 for them. A poll of the slave waits
    // for that hand-over when the queue is empty, so bytes still on their way are counted too.
    pollfd slave {m_slave, POLLIN, 0};
    if (::poll(&slave, 1, 0) < 0)
        return -1;
    int count = 0;
    if (::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

QByteArray PtyCharger::received() const
{
    return m_received;
}

QByteArray PtyCharger::readAvailable()
{
    drainMaster();
    QByteArray bytes;
    bytes.swap(m_received);
    return bytes;
}

bool PtyCharger::waitForReceived(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return m_received.size() >= count; }, timeoutMs);
}

void PtyCharger::closeMaster()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_outgoing.clear();
}

void PtyCharger::drainMaster()
{
    if (m_master < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            m_received.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of file or an error such as EIO: look again later.
        if (m_readNotifier) {
            m_readNotifier->setEnabled(false);
            m_retryTimer->start();
        }
        return;
    }
}

void PtyCharger::flushOutgoing()
{
    while (m_master >= 0 && !m_outgoing.isEmpty()) {
        const ssize_t n = ::write(m_master, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (n > 0) {
            m_outgoing.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            m_outgoing.clear(); // the pseudo-terminal is gone; waiting for room would spin
        break; // full for now: the write notifier says when there is room
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_outgoing.isEmpty());
}
