#include "keepawake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <QtDebug>

#include <functional>
#include <iterator>

namespace {

constexpr uint inhibitSuspend = 4;
constexpr uint inhibitIdle = 8;
// The portal's verdict comes as a signal; one that has not come by then counts as a refusal.
constexpr int portalVerdictMs = 5000;

QString reason()
{
    return KeepAwake::tr("Monitoring a charge");
}

QString applicationName()
{
    return QStringLiteral("Zentor 3 monitor");
}

// ---- Calls on their way -------------------------------------------------------------------

// Requests and releases not yet answered, for finishCalls().
int outstandingCalls = 0;
QEventLoop *waitingForCalls = nullptr;

// Sends the call and hands its answer to done. The watcher belongs to the application, so an
// answer that comes after the KeepAwake that asked has gone is still handled.
void callAsync(const QDBusConnection &bus, const QDBusMessage &call,
               const std::function<void(const QDBusPendingCall &)> &done = {})
{
    ++outstandingCalls;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (done)
            done(*w);
        if (--outstandingCalls == 0 && waitingForCalls)
            waitingForCalls->quit();
    });
}

QString describe(const QDBusError &error)
{
    return error.message().isEmpty() ? error.name() : error.message();
}

// What a way hands back when it holds (a cookie, a request's handle, a lock's descriptor),
// or, when it does not, why.
struct Answer
{
    QVariant token;
    QString why;
};
using Done = std::function<void(const Answer &)>;

template<typename T>
Answer answerOf(const QDBusPendingCall &call)
{
    const QDBusPendingReply<T> reply = call;
    if (reply.isError())
        return {{}, describe(reply.error())};
    return {QVariant::fromValue(reply.value()), {}};
}

// ---- The ways ---------------------------------------------------------------------------
// Each makes one request, takes one answer and has one release.

// gnome-session, and mate-session and cinnamon-session under its name. Asked directly: the
// portal passes them an app id they may refuse and reports success all the same.
QDBusMessage sessionManagerCall(const QString &method)
{
    const QString name = QStringLiteral("org.gnome.SessionManager");
    QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/org/gnome/SessionManager"), name, method);
    // Only a running session manager stands behind the desktop's idle suspend.
    call.setAutoStartService(false);
    return call;
}

void askSessionManager(const QDBusConnection &bus, quint32 window, const Done &done)
{
    QDBusMessage call = sessionManagerCall(QStringLiteral("Inhibit"));
    // An empty app id is refused.
    call << QStringLiteral("zentor3") << window << reason() << uint(inhibitSuspend | inhibitIdle);
    callAsync(bus, call, [done](const QDBusPendingCall &answer) { done(answerOf<uint>(answer)); });
}

void releaseSessionManager(const QDBusConnection &bus, const QVariant &cookie)
{
    QDBusMessage call = sessionManagerCall(QStringLiteral("Uninhibit"));
    call << cookie.toUInt();
    callAsync(bus, call);
}

// xfce4-power-manager, and KDE's PowerDevil.
QDBusMessage powerManagerCall(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PowerManagement"), QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
        QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), method);
    call.setAutoStartService(false);
    return call;
}

void askPowerManager(const QDBusConnection &bus, quint32, const Done &done)
{
    QDBusMessage call = powerManagerCall(QStringLiteral("Inhibit"));
    call << applicationName() << reason();
    callAsync(bus, call, [done](const QDBusPendingCall &answer) { done(answerOf<uint>(answer)); });
}

void releasePowerManager(const QDBusConnection &bus, const QVariant &cookie)
{
    QDBusMessage call = powerManagerCall(QStringLiteral("UnInhibit"));
    call << cookie.toUInt();
    callAsync(bus, call);
}

// The desktop portal. Its Inhibit returns a request's handle at once; the backend's verdict
// comes later as that request's Response signal.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalRequest = QStringLiteral("org.freedesktop.portal.Request");

void closePortalRequest(const QDBusConnection &bus, const QString &handle)
{
    callAsync(bus, QDBusMessage::createMethodCall(portalService, handle, portalRequest, QStringLiteral("Close")));
}

class PortalInhibit : public QObject
{
    Q_OBJECT
public:
    PortalInhibit(const QDBusConnection &bus, Done done)
        : QObject(QCoreApplication::instance()), m_bus(bus), m_done(std::move(done))
    {
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] {
            // Withdrawn, so that a verdict still on its way grants nothing.
            closePortalRequest(m_bus, m_handle);
            finish({{}, QStringLiteral("no answer within %1 s").arg(portalVerdictMs / 1000)});
        });
    }

    void ask()
    {
        static uint serial = 0;
        const QString token = QStringLiteral("zentor3_%1").arg(++serial);
        QString sender = m_bus.baseService();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        // Listening before the call: the verdict may come before the call's own answer.
        listen(portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                           QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                           QStringLiteral("Inhibit"));
        call << QString() << uint(inhibitSuspend | inhibitIdle)
             << QVariantMap{{QStringLiteral("reason"), reason()}, {QStringLiteral("handle_token"), token}};
        m_timeout.start(portalVerdictMs);
        const QPointer<PortalInhibit> self(this);
        callAsync(m_bus, call, [self](const QDBusPendingCall &answer) {
            if (!self)
                return;
            const QDBusPendingReply<QDBusObjectPath> reply = answer;
            if (reply.isError()) {
                self->finish({{}, describe(reply.error())});
                return;
            }
            self->m_portal = reply.reply().service();
            if (reply.value().path() != self->m_handle) // a portal older than handle tokens
                self->listen(reply.value().path());
            else if (self->m_earlyVerdicts.contains(self->m_portal))
                self->verdict(self->m_earlyVerdicts.value(self->m_portal));
        });
    }

private slots:
    void response(uint code, const QVariantMap &, const QDBusMessage &signal)
    {
        // Only the portal that took the request speaks for it; until its answer names it,
        // a verdict is kept by its sender.
        if (m_portal.isEmpty())
            m_earlyVerdicts.insert(signal.service(), code);
        else if (signal.service() == m_portal)
            verdict(code);
    }

private:
    void verdict(uint code)
    {
        if (code == 0)
            finish({m_handle, {}});
        else
            finish({{}, QStringLiteral("refused (response %1)").arg(code)});
    }

    // Matched by path alone: naming the portal's service here would make QtDBus ask the bus
    // for its owner and wait for the answer.
    void listen(const QString &handle)
    {
        if (!m_handle.isEmpty())
            m_bus.disconnect(QString(), m_handle, portalRequest, QStringLiteral("Response"), this,
                             SLOT(response(uint, QVariantMap, QDBusMessage)));
        m_handle = handle;
        m_bus.connect(QString(), m_handle, portalRequest, QStringLiteral("Response"), this,
                      SLOT(response(uint, QVariantMap, QDBusMessage)));
    }

    void finish(const Answer &answer)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timeout.stop();
        m_bus.disconnect(QString(), m_handle, portalRequest, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap, QDBusMessage)));
        deleteLater();
        m_done(answer);
    }

    QDBusConnection m_bus;
    Done m_done;
    QString m_handle;
    QString m_portal; // the portal's unique name, from its answer
    QHash<QString, uint> m_earlyVerdicts;
    QTimer m_timeout;
    bool m_finished = false;
};

void askPortal(const QDBusConnection &bus, quint32, const Done &done)
{
    (new PortalInhibit(bus, done))->ask();
}

void releasePortal(const QDBusConnection &bus, const QVariant &handle)
{
    closePortalRequest(bus, handle.toString());
}

// systemd-logind's "idle" lock stops logind's own IdleAction. "idle" only: a sleep lock
// would also stand in the way of the user's own suspend.
void askLogind(const QDBusConnection &bus, quint32, const Done &done)
{
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        done({{}, QStringLiteral("the system bus passes no file descriptors")});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << applicationName() << reason() << QStringLiteral("block");
    callAsync(bus, call, [done](const QDBusPendingCall &answer) { done(answerOf<QDBusUnixFileDescriptor>(answer)); });
}

// The lock lasts while the descriptor is open: dropping the last copy of it is the release.
void releaseLogind(const QDBusConnection &, const QVariant &)
{
}

enum class Bus { Session, System };

struct Way
{
    const char *name;
    Bus bus;
    void (*ask)(const QDBusConnection &bus, quint32 window, const Done &done);
    void (*release)(const QDBusConnection &bus, const QVariant &token);
};

// In the order they are tried, which gives each desktop the one its idle suspend reads.
const Way ways[] = {
    {"session manager", Bus::Session, askSessionManager, releaseSessionManager},
    {"power manager", Bus::Session, askPowerManager, releasePowerManager},
    {"desktop portal", Bus::Session, askPortal, releasePortal},
    {"systemd-logind", Bus::System, askLogind, releaseLogind},
};
constexpr int wayCount = int(std::size(ways));

// ---- The buses ------------------------------------------------------------------------------

QString connectionName(const QString &address)
{
    return QStringLiteral("zentor3 keep-awake ") + address;
}

// DBUS_SESSION_BUS_ADDRESS, else the user's bus in XDG_RUNTIME_DIR; empty when there is none.
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // The user's bus where the session names none; libdbus would start a bus of its own instead.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}

QString systemBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

// One connection per bus for the whole process, left open: the services end an inhibition
// when its caller leaves the bus, which would take a request still on its way with it.
QDBusConnection connectTo(Bus which, QString *why)
{
    const QString address = which == Bus::Session ? sessionBusAddress() : systemBusAddress();
    if (address.isEmpty()) {
        *why = QStringLiteral("no session bus");
        return QDBusConnection(QString());
    }
    const QString name = connectionName(address);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        *why = bus.lastError().message();
        if (why->isEmpty())
            *why = QStringLiteral("cannot connect to ") + address;
        // A later try starts afresh, should the bus have come up since.
        QDBusConnection::disconnectFromBus(name);
    }
    return bus;
}

QString busName(Bus which)
{
    return which == Bus::Session ? QStringLiteral("session bus") : QStringLiteral("system bus");
}

} // namespace

KeepAwake::KeepAwake(QObject *parent) : QObject(parent)
{
}

KeepAwake::~KeepAwake()
{
    release();
}

void KeepAwake::setWindow(const QWidget *window)
{
    m_window = window;
}

KeepAwake::State KeepAwake::state() const
{
    if (!m_wanted)
        return State::Released;
    if (m_way >= 0)
        return State::Held;
    return m_asking ? State::Asking : State::Unavailable;
}

void KeepAwake::hold()
{
    m_wanted = true;
    if (m_asking || m_way >= 0)
        return;
    m_refusals.clear();
    tryWay(0);
}

void KeepAwake::release()
{
    m_wanted = false;
    if (m_way < 0)
        return;
    ways[m_way].release(QDBusConnection(m_connection), m_token);
    m_way = -1;
    m_token.clear();
}

void KeepAwake::tryWay(int index)
{
    while (index < wayCount) {
        const Way &way = ways[index];
        QString why;
        const QDBusConnection bus = connectTo(way.bus, &why);
        if (!bus.isConnected()) {
            m_refusals << busName(way.bus) + QStringLiteral(": ") + why;
            // Nothing else on that bus can answer either.
            while (index < wayCount && ways[index].bus == way.bus)
                ++index;
            continue;
        }
        m_asking = true;
        const QPointer<KeepAwake> self(this);
        const QString connection = bus.name();
        way.ask(bus, windowId(), [self, index, connection](const Answer &answer) {
            if (self)
                self->answered(index, connection, answer.token, answer.why);
            else if (answer.token.isValid()) // granted after the window had gone
                ways[index].release(QDBusConnection(connection), answer.token);
        });
        return;
    }
    if (m_toldWhy)
        return;
    m_toldWhy = true;
    qDebug().noquote() << QStringLiteral("Cannot keep the computer awake while monitoring: ")
            + m_refusals.join(QStringLiteral("; "));
}

void KeepAwake::answered(int index, const QString &connection, const QVariant &token, const QString &why)
{
    m_asking = false;
    if (token.isValid()) {
        m_way = index;
        m_connection = connection;
        m_token = token;
        if (!m_wanted)
            release();
        return;
    }
    m_refusals << QString::fromLatin1(ways[index].name) + QStringLiteral(": ") + why;
    if (m_wanted)
        tryWay(index + 1);
}

quint32 KeepAwake::windowId() const
{
    // Only an X11 window's id means something to the session manager; a window not yet
    // created has none, and asking for one would create it.
    if (!m_window || QGuiApplication::platformName() != QLatin1String("xcb")
        || !m_window->window()->testAttribute(Qt::WA_WState_Created))
        return 0;
    return quint32(m_window->window()->effectiveWinId());
}

void KeepAwake::finishCalls(int timeoutMs)
{
    if (outstandingCalls == 0)
        return;
    QEventLoop loop;
    waitingForCalls = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    waitingForCalls = nullptr;
}

#include "keepawake.moc"
