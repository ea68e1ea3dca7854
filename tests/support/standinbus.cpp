#include "standinbus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

bool connectAs(const QString &name, const QString &address, const QString &service, const QString &path,
               QObject *object, QString *why)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        *why = QStringLiteral("cannot reach the bus at ") + address + QStringLiteral(": ") + bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(path, object, QDBusConnection::ExportAllSlots)) {
        *why = QStringLiteral("cannot register ") + path;
        return false;
    }
    if (!bus.registerService(service)) {
        *why = QStringLiteral("cannot take the name ") + service + QStringLiteral(": ") + bus.lastError().message();
        return false;
    }
    return true;
}

void disconnectAs(const QString &name)
{
    if (!name.isEmpty())
        QDBusConnection::disconnectFromBus(name);
}

} // namespace

PrivateBus::PrivateBus(Type type) : m_type(type)
{
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool PrivateBus::start(QString *why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        *why = QStringLiteral("dbus-daemon is not installed (script/test installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    // No <servicedir>: a desktop's service files would start its real portal here.
    const QString config = QStringLiteral(
                               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>%1</type>\n"
                               "  <listen>unix:path=%2</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n")
                               .arg(m_type == System ? QStringLiteral("system") : QStringLiteral("session"),
                                    m_dir.filePath(QStringLiteral("bus")));
    QFile file(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        *why = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    file.close();

    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + file.fileName(), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000)) {
        *why = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // It prints its address once it listens.
    const QDeadlineTimer deadline(30000);
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running
           && m_daemon.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))) && !deadline.hasExpired()) {
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *why = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return false;
    }
    return true;
}

// One granted request's handle, as the portal serves it.
class StandInRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    StandInRequest(StandInPortal *portal, const QString &handle) : QObject(portal), m_portal(portal), m_handle(handle) {}

public slots:
    void Close() { m_portal->closeRequest(m_handle); }

private:
    StandInPortal *m_portal;
    QString m_handle;
};

StandInPortal::StandInPortal(Answer answer, QObject *parent) : QObject(parent), m_answer(answer)
{
}

StandInPortal::~StandInPortal()
{
    disconnectAs(m_connection);
}

bool StandInPortal::serve(const QString &address, QString *why)
{
    m_connection = QStringLiteral("stand-in portal %1").arg(quintptr(this));
    return connectAs(m_connection, address, portalService, portalPath, this, why);
}

QDBusObjectPath StandInPortal::Inhibit(const QString &window, uint flags, const QVariantMap &options)
{
    PortalRequest request;
    request.sender = message().service();
    request.window = window;
    request.flags = flags;
    request.options = options;
    QString sender = request.sender;
    sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    request.handle = portalPath + QStringLiteral("/request/%1/t%2").arg(sender).arg(m_requests.size() + 1);
    if (onRequest)
        onRequest(request);

    switch (m_answer) {
    case Refuses:
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("the stand-in portal refuses"));
        request.handle.clear();
        break;
    case NeverAnswers:
        setDelayedReply(true);
        request.handle.clear();
        break;
    case Grants: {
        QDBusConnection bus(m_connection);
        bus.registerObject(request.handle, new StandInRequest(this, request.handle), QDBusConnection::ExportAllSlots);
        const bool watched = std::any_of(m_requests.cbegin(), m_requests.cend(),
                                         [&](const PortalRequest &r) { return r.sender == request.sender; });
        if (!watched) {
            auto *watcher = new QDBusServiceWatcher(request.sender, bus, QDBusServiceWatcher::WatchForUnregistration, this);
            connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &StandInPortal::callerLeft);
        }
        break;
    }
    }
    m_requests.append(request);
    return QDBusObjectPath(request.handle.isEmpty() ? QStringLiteral("/") : request.handle);
}

void StandInPortal::closeRequest(const QString &handle)
{
    for (PortalRequest &request : m_requests) {
        if (request.handle == handle)
            request.closed = true;
    }
    QDBusConnection(m_connection).unregisterObject(handle);
}

void StandInPortal::callerLeft(const QString &sender)
{
    for (PortalRequest &request : m_requests) {
        if (request.sender == sender)
            request.callerLeft = true;
    }
}

bool LogindLock::released() const
{
    pollfd end{readEnd, POLLIN, 0};
    return ::poll(&end, 1, 0) > 0 && (end.revents & POLLHUP);
}

StandInLogind::StandInLogind(QObject *parent) : QObject(parent)
{
}

StandInLogind::~StandInLogind()
{
    disconnectAs(m_connection);
    for (const LogindLock &lock : m_locks)
        ::close(lock.readEnd);
}

bool StandInLogind::serve(const QString &address, QString *why)
{
    m_connection = QStringLiteral("stand-in logind %1").arg(quintptr(this));
    return connectAs(m_connection, address, QStringLiteral("org.freedesktop.login1"),
                     QStringLiteral("/org/freedesktop/login1"), this, why);
}

QDBusUnixFileDescriptor StandInLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                               const QString &mode)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    // The reply takes a copy of the write end; once the caller's copies close, the pipe hangs up.
    const QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    m_locks.append({what, who, why, mode, ends[0]});
    return lock;
}

#include "standinbus.moc"
