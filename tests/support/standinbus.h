#ifndef STANDINBUS_H
#define STANDINBUS_H

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>

// A dbus-daemon of the test's own, as a session or a system bus: only the test and what it
// starts reach it, and it starts no services.
class PrivateBus
{
public:
    enum Type { Session, System };
    explicit PrivateBus(Type type = Session);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon and waits until it accepts clients; false with the reason otherwise.
    bool start(QString *why);
    QString address() const { return m_address; }

private:
    Type m_type;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// What a caller asked of the stand-in portal, and what became of it.
struct PortalRequest
{
    QString sender;
    QString window;
    uint flags = 0;
    QVariantMap options;
    QString handle;
    bool closed = false;     // Close on the handle
    bool callerLeft = false; // the caller's connection has gone, which ends it too
    bool ended() const { return closed || callerLeft; }
};

// The desktop portal's Inhibit, as GNOME and KDE serve it, on a bus of the test's.
class StandInPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    enum Answer { Grants, Refuses, NeverAnswers };
    explicit StandInPortal(Answer answer = Grants, QObject *parent = nullptr);
    ~StandInPortal() override;

    // Takes the portal's name on the bus at address.
    bool serve(const QString &address, QString *why);
    const QList<PortalRequest> &requests() const { return m_requests; }
    // Called as each request comes in, before it is answered.
    std::function<void(const PortalRequest &)> onRequest;

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options);

private:
    friend class StandInRequest;
    void closeRequest(const QString &handle);
    void callerLeft(const QString &sender);

    Answer m_answer;
    QString m_connection;
    QList<PortalRequest> m_requests;
};

// What a caller asked of the stand-in systemd-logind.
struct LogindLock
{
    QString what;
    QString who;
    QString why;
    QString mode;
    int readEnd = -1; // the other end of the descriptor the caller got
    // Every copy of the caller's descriptor is closed.
    bool released() const;
};

// systemd-logind's Inhibit on a bus of the test's: each lock is a pipe whose write end goes
// to the caller, so the lock's end shows as the pipe's hang-up.
class StandInLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit StandInLogind(QObject *parent = nullptr);
    ~StandInLogind() override;

    bool serve(const QString &address, QString *why);
    const QList<LogindLock> &locks() const { return m_locks; }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    QString m_connection;
    QList<LogindLock> m_locks;
};

#endif // STANDINBUS_H
