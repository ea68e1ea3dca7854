#include "keepawake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>
#include <QtDebug>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr uint inhibitSuspend = 4;
constexpr uint inhibitIdle = 8;

QString reason()
{
    return KeepAwake::tr("Monitoring a charge");
}

QString connectionName(const QString &address)
{
    return QStringLiteral("zentor3 keep-awake ") + address;
}

// One connection per bus for the whole process, left open: the portal ends an inhibition
// when its caller leaves the bus, which would take a request still on its way with it.
QDBusConnection connectTo(const QString &address, QString *why)
{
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

QString describe(const QDBusError &error)
{
    return error.message().isEmpty() ? error.name() : error.message();
}

void closeRequest(const QString &address, const QString &handle)
{
    QDBusMessage close = QDBusMessage::createMethodCall(portalService, handle,
                                                        QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Close"));
    QDBusConnection(connectionName(address)).send(close);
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

} // namespace

KeepAwake::KeepAwake(QObject *parent) : QObject(parent)
{
}

KeepAwake::~KeepAwake()
{
    release();
}

KeepAwake::State KeepAwake::state() const
{
    if (!m_wanted)
        return State::Released;
    if (held())
        return State::Held;
    return m_asking ? State::Asking : State::Unavailable;
}

void KeepAwake::hold()
{
    m_wanted = true;
    if (m_asking || held())
        return;
    askPortal();
}

void KeepAwake::release()
{
    m_wanted = false;
    if (!m_portalRequest.isEmpty()) {
        closeRequest(m_portalAddress, m_portalRequest);
        m_portalRequest.clear();
    }
    m_logindLock = QDBusUnixFileDescriptor();
}

void KeepAwake::askPortal()
{
    m_portalAddress = sessionBusAddress();
    if (m_portalAddress.isEmpty()) {
        askLogind(QStringLiteral("no session bus"));
        return;
    }
    QString why;
    const QDBusConnection bus = connectTo(m_portalAddress, &why);
    if (!bus.isConnected()) {
        askLogind(why);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    call << QString() << uint(inhibitSuspend | inhibitIdle)
         << QVariantMap{{QStringLiteral("reason"), reason()}};
    m_asking = true;
    // The watcher outlives this object, so that a request granted after the window has gone
    // is closed all the same.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    const QPointer<KeepAwake> self(this);
    const QString address = m_portalAddress;
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, address](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (self) {
            self->portalAnswered(w);
            return;
        }
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError())
            closeRequest(address, reply.value().path());
    });
}

void KeepAwake::portalAnswered(QDBusPendingCallWatcher *watcher)
{
    m_asking = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        if (m_wanted)
            askLogind(describe(reply.error()));
        return;
    }
    m_portalRequest = reply.value().path();
    if (!m_wanted)
        release();
}

void KeepAwake::askLogind(const QString &portalFailure)
{
    QString why;
    const QDBusConnection bus = connectTo(systemBusAddress(), &why);
    if (!bus.isConnected()) {
        giveUp(portalFailure, why);
        return;
    }
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        giveUp(portalFailure, QStringLiteral("the system bus passes no file descriptors"));
        return;
    }
    // "idle" only: a sleep lock would also stand in the way of the user's own suspend.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Zentor 3 monitor") << reason()
         << QStringLiteral("block");
    m_asking = true;
    // Should this object be gone first, the descriptor closes with the dropped reply.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, portalFailure](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                logindAnswered(w, portalFailure);
            });
}

void KeepAwake::logindAnswered(QDBusPendingCallWatcher *watcher, const QString &portalFailure)
{
    m_asking = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        giveUp(portalFailure, describe(reply.error()));
        return;
    }
    if (m_wanted)
        m_logindLock = reply.value();
}

void KeepAwake::giveUp(const QString &portalFailure, const QString &logindFailure)
{
    if (m_toldWhy)
        return;
    m_toldWhy = true;
    qDebug().noquote() << QStringLiteral("Cannot keep the computer awake while monitoring: "
                                         "desktop portal: %1; systemd-logind: %2")
                              .arg(portalFailure, logindFailure);
}
