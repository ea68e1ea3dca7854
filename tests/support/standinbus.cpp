#include "standinbus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString sessionManagerError = QStringLiteral("org.gnome.SessionManager.GeneralError");

// The object is registered before the name is taken, so a caller that sees the name appear already
// finds the object behind it.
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
    // Nothing to drop if serve() was never called and no connection name was set.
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
    // Asks the daemon to stop first; it is only killed if it has not exited within five seconds.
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

    // The daemon stays in the foreground, so it is owned by this QProcess, and prints the address
    // it listens on to standard output.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + file.fileName(), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000)) {
        *why = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // It prints its address once it listens.
    const QDeadlineTimer deadline(30000);
    // Waits until a whole line is there, the daemon exits or the 30 s run out; the qMax keeps the
    // timeout at 1 ms or more, because 0 would not wait and -1 would wait forever.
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

StandInService::StandInService(const QString &service, const QString &path) : m_service(service), m_path(path)
{
}

StandInService::~StandInService()
{
    disconnectAs(m_connection);
}

bool StandInService::serve(const QString &address, QString *why)
{
    m_connection = QStringLiteral("stand-in %1 %2").arg(m_service).arg(quintptr(this));
    return connectAs(m_connection, address, m_service, m_path, this, why);
}

Inhibition &StandInService::add(Inhibition inhibition, bool watchCaller)
{
    // The sender is taken from the message being handled, so this is only meaningful while one of
    // the D-Bus slots is running.
    inhibition.sender = message().service();
    if (onRequest)
        onRequest(inhibition);
    // One watcher per sender: a second granted request from the same caller reuses the first
    // watcher, and callerLeft() then flags all of that caller's inhibitions.
    if (watchCaller && inhibition.granted && !m_watched.contains(inhibition.sender)) {
        m_watched << inhibition.sender;
        auto *watcher = new QDBusServiceWatcher(inhibition.sender, QDBusConnection(m_connection),
                                                QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &StandInService::callerLeft);
    }
    m_inhibitions.append(inhibition);
    // The reference points into the list and lasts only until the list next grows.
    return m_inhibitions.last();
}

void StandInService::answer(const std::function<QDBusMessage(const QDBusMessage &)> &reply)
{
    // The slot's own return value is then not sent; the reply built from the copied request goes
    // out on the named connection, now or later.
    setDelayedReply(true);
    const QDBusMessage request = message();
    const QString name = m_connection;
    whenAnswering([request, reply, name] { QDBusConnection(name).send(reply(request)); });
}

void StandInService::whenAnswering(const std::function<void()> &send)
{
    // With m_answerLater set, replies wait in m_pending until answerPending() runs.
    if (m_answerLater)
        m_pending.append(send);
    else
        send();
}

void StandInService::answerPending()
{
    // The list is emptied before any callback runs, so a callback that queues another answer
    // leaves it for the next round.
    const QList<std::function<void()>> pending = std::exchange(m_pending, {});
    for (const std::function<void()> &send : pending)
        send();
}

bool StandInService::anyActive(uint flags) const
{
    // A flags value of 0 matches any active inhibition; otherwise any shared bit is enough, so
    // asking for 4 matches one whose flags are 12.
    return std::any_of(m_inhibitions.cbegin(), m_inhibitions.cend(),
                       [flags](const Inhibition &i) { return i.active() && (!flags || (i.flags & flags)); });
}

Inhibition *StandInService::find(uint cookie)
{
    for (Inhibition &inhibition : m_inhibitions) {
        // Only active entries match, so releasing the same cookie a second time gets an error.
        if (inhibition.active() && inhibition.cookie == cookie)
            return &inhibition;
    }
    return nullptr;
}

void StandInService::callerLeft(const QString &sender)
{
    for (Inhibition &inhibition : m_inhibitions) {
        if (inhibition.sender == sender)
            inhibition.callerLeft = true;
    }
}

StandInSessionManager::StandInSessionManager()
    : StandInService(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"))
{
}

bool StandInSessionManager::isInhibited(uint flags) const
{
    return anyActive(flags);
}

uint StandInSessionManager::Inhibit(const QString &appId, uint toplevelXid, const QString &reason, uint flags)
{
    Inhibition inhibition;
    inhibition.application = appId;
    inhibition.window = toplevelXid;
    inhibition.reason = reason;
    inhibition.flags = flags;
    // Cookies count every request, refused ones included, so they run 1, 2, 3 in the order the
    // requests arrived.
    inhibition.cookie = uint(inhibitions().size() + 1);
    // gsm-manager.c refuses these before it inhibits anything.
    QString refusal;
    if (appId.isEmpty())
        refusal = QStringLiteral("Application ID not specified");
    else if (reason.isEmpty())
        refusal = QStringLiteral("Reason not specified");
    else if (flags == 0)
        refusal = QStringLiteral("Invalid inhibit flags");
    inhibition.granted = refusal.isEmpty();
    // Refused requests are recorded as well, so tests can see that they were made.
    add(inhibition);
    const uint cookie = inhibition.cookie;
    answer([refusal, cookie](const QDBusMessage &request) {
        return refusal.isEmpty() ? request.createReply(cookie) : request.createErrorReply(sessionManagerError, refusal);
    });
    // The 0 is never sent, because answer() switched the slot to a delayed reply.
    return 0;
}

void StandInSessionManager::Uninhibit(uint cookie)
{
    if (Inhibition *inhibition = find(cookie))
        inhibition->released = true;
    else
        sendErrorReply(sessionManagerError, QStringLiteral("Unable to uninhibit: Invalid cookie"));
}

StandInPowerManager::StandInPowerManager()
    : StandInService(QStringLiteral("org.freedesktop.PowerManagement"),
                     QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"))
{
}

bool StandInPowerManager::hasInhibit() const
{
    return anyActive();
}

uint StandInPowerManager::Inhibit(const QString &application, const QString &reason)
{
    Inhibition inhibition;
    inhibition.application = application;
    inhibition.reason = reason;
    inhibition.cookie = uint(inhibitions().size() + 1);
    // Every request is granted; there are no refusal rules here.
    inhibition.granted = true;
    const uint cookie = add(inhibition).cookie;
    answer([cookie](const QDBusMessage &request) { return request.createReply(cookie); });
    return 0;
}

void StandInPowerManager::UnInhibit(uint cookie)
{
    if (Inhibition *inhibition = find(cookie))
        inhibition->released = true;
    else
        sendErrorReply(QStringLiteral("org.freedesktop.PowerManagement.Inhibit.Error"), QStringLiteral("Invalid cookie"));
}

// One request's handle, as the portal serves it until it is closed.
class StandInRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    // Owned by the portal, so it is deleted along with it.
    StandInRequest(StandInPortal *portal, const QString &handle) : QObject(portal), m_portal(portal), m_handle(handle) {}

public slots:
    void Close() { m_portal->close(m_handle); }

private:
    StandInPortal *m_portal;
    QString m_handle;
};

StandInPortal::StandInPortal(Verdict verdict)
    : StandInService(QStringLiteral("org.freedesktop.portal.Desktop"), portalPath), m_verdict(verdict)
{
}

bool StandInPortal::holds() const
{
    return anyActive();
}

QDBusObjectPath StandInPortal::Inhibit(const QString &window, uint flags, const QVariantMap &options)
{
    Inhibition inhibition;
    inhibition.flags = flags;
    inhibition.options = options;
    inhibition.reason = options.value(QStringLiteral("reason")).toString();
    inhibition.application = window;
    const QString caller = message().service();
    QString sender = caller;
    // The caller's unique name becomes a path element: ":1.42" turns into "1_42".
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString token = options.value(QStringLiteral("handle_token")).toString();
    if (token.isEmpty())
        token = QStringLiteral("t%1").arg(inhibitions().size() + 1);
    // With no handle_token option, the third request from ":1.42" gets the handle
    // "/org/freedesktop/portal/desktop/request/1_42/t3".
    inhibition.handle = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // One never answered holds nothing either.
    inhibition.granted = m_verdict == Grants;
    const Inhibition asked = add(inhibition);
    const QString handle = asked.handle;

    QDBusConnection bus(connection());
    if (m_verdict != Refuses)
        bus.registerObject(handle, new StandInRequest(this, handle), QDBusConnection::ExportAllSlots);
    const QString name = connection();
    const Verdict verdict = m_verdict;
    // The lambda captures copies only, so it can still run after this call has returned, either
    // from the timer or from answerPending().
    const auto sendVerdict = [name, caller, handle, verdict] {
        if (verdict == Silent)
            return;
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            caller, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(verdict) << QVariantMap();
        QDBusConnection(name).send(response);
    };
    // When sent immediately, the Response signal leaves before the method return, which is only
    // sent after the slot returns, so the caller hears the verdict before it has the handle.
    if (m_order == VerdictFirst) {
        whenAnswering(sendVerdict);
        return QDBusObjectPath(handle);
    }
    setDelayedReply(true);
    // The handle goes out before the verdict, the order the real portal keeps.
    bus.send(message().createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    if (onHandleSent) {
        // The bus answers this only after it has passed on what this connection sent before.
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        // The blocking GetId round trip ensures the caller has received the handle before the hook
        // runs.
        onHandleSent(asked);
    }
    // The real portal's backend answers about 15 ms after the handle has gone out.
    whenAnswering([this, sendVerdict] { QTimer::singleShot(15, this, sendVerdict); });
    return QDBusObjectPath(handle);
}

void StandInPortal::close(const QString &handle)
{
    // Every inhibition with this handle is released, and the request object is removed so the
    // handle can no longer be closed.
    for (Inhibition &inhibition : changeInhibitions()) {
        if (inhibition.handle == handle)
            inhibition.released = true;
    }
    QDBusConnection(connection()).unregisterObject(handle);
}

StandInLogind::StandInLogind()
    : StandInService(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"))
{
}

StandInLogind::~StandInLogind()
{
    // Only the read ends are held here; the write ends went to callers in the replies.
    for (int end : std::as_const(m_readEnds)) {
        if (end >= 0)
            ::close(end);
    }
}

bool StandInLogind::holds(int index) const
{
    // An index with no lock yet, or one out of range, counts as not held.
    const int end = m_readEnds.value(index, -1);
    if (end < 0)
        return false;
    pollfd poll{end, POLLIN, 0};
    // A zero-timeout poll: a hang-up means every copy of the write end is closed, so the lock is
    // gone.
    return !(::poll(&poll, 1, 0) > 0 && (poll.revents & POLLHUP));
}

bool StandInLogind::holdsAny() const
{
    for (int i = 0; i < m_readEnds.size(); ++i) {
        if (holds(i))
            return true;
    }
    return false;
}

QDBusUnixFileDescriptor StandInLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                               const QString &mode)
{
    Inhibition inhibition;
    inhibition.options = {{QStringLiteral("what"), what}, {QStringLiteral("mode"), mode}};
    inhibition.application = who;
    inhibition.reason = why;
    // The lock is the descriptor, whatever becomes of the caller's connection.
    inhibition.granted = true;
    // No watcher is needed, because the lock's lifetime is tied to the descriptor rather than to
    // the caller's connection.
    add(inhibition, false);
    // The slot is reserved now and the pipe is only made when the answer is sent, so holds(index)
    // stays false while the answer is held back.
    m_readEnds.append(-1);
    const int index = int(m_readEnds.size()) - 1;
    answer([this, index](const QDBusMessage &request) { return request.createReply(QVariant::fromValue(lock(index))); });
    return {};
}

QDBusUnixFileDescriptor StandInLogind::lock(int index)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("no pipe for a lock");
    // The reply takes a copy of the write end; once the caller's copies close, the pipe hangs up.
    const QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    // Only the read end stays here, for holds() to poll.
    m_readEnds[index] = ends[0];
    return lock;
}

#include "standinbus.moc"
