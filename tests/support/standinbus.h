#ifndef STANDINBUS_H
#define STANDINBUS_H

#include <QDBusContext>
#include <QDBusMessage>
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

// One inhibition a stand-in service was asked for, and what became of it.
struct Inhibition
{
    QString sender;
    QString application; // the app id, application or "who"
    QString reason;
    uint flags = 0;
    uint window = 0;      // the session manager's toplevel X11 id
    QVariantMap options;  // the portal's
    uint cookie = 0;
    QString handle;       // the portal's request
    bool granted = false;
    bool released = false;   // by the service's own release call
    bool callerLeft = false; // the caller's connection went, which ends it too
    bool active() const { return granted && !released && !callerLeft; }
};

// What the stand-ins share: a name on a bus of the test's, the inhibitions asked for, and the
// end of a caller's inhibitions when it leaves the bus, as the real services do.
class StandInService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    ~StandInService() override;

    // Takes the service's name on the bus at address.
    bool serve(const QString &address, QString *why);
    const QList<Inhibition> &inhibitions() const { return m_inhibitions; }
    // Called as each request comes in, before it is answered.
    std::function<void(const Inhibition &)> onRequest;
    // As a service slower than its callers: requests wait for answerPending(), which answers
    // them in the order they came.
    void setAnswerLater(bool later) { m_answerLater = later; }
    void answerPending();
    // An inhibition of this service's still keeps the computer awake.
    virtual bool holdsAny() const { return anyActive(); }

protected:
    StandInService(const QString &service, const QString &path);
    QString connection() const { return m_connection; }
    // Records the request, and unless told otherwise watches its caller from now on.
    Inhibition &add(Inhibition inhibition, bool watchCaller = true);
    Inhibition *find(uint cookie);
    // An inhibition granted and not yet ended, with one of the flags where any are given.
    bool anyActive(uint flags = 0) const;
    QList<Inhibition> &changeInhibitions() { return m_inhibitions; }
    // Inside a request: its reply waits for answerPending() when the service answers later,
    // else it is sent at once. Either way the slot's own return value is not sent.
    void answer(const std::function<QDBusMessage(const QDBusMessage &request)> &reply);
    // Runs send now, or at answerPending() when the service answers later.
    void whenAnswering(const std::function<void()> &send);

private:
    void callerLeft(const QString &sender);

    bool m_answerLater = false;
    QList<std::function<void()>> m_pending;
    QString m_service;
    QString m_path;
    QString m_connection;
    QList<Inhibition> m_inhibitions;
    QStringList m_watched;
};

// gnome-session's org.gnome.SessionManager, as 43.0 answers it (mate-session and
// cinnamon-session serve the same).
class StandInSessionManager : public StandInService
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    StandInSessionManager();
    // What gsd-power asks before it suspends an idle computer.
    bool isInhibited(uint flags) const;

public slots:
    uint Inhibit(const QString &appId, uint toplevelXid, const QString &reason, uint flags);
    void Uninhibit(uint cookie);
    bool IsInhibited(uint flags) { return isInhibited(flags); }
};

// xfce4-power-manager's org.freedesktop.PowerManagement.Inhibit (KDE's PowerDevil serves it too).
class StandInPowerManager : public StandInService
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    StandInPowerManager();
    bool hasInhibit() const;

public slots:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);
    bool HasInhibit() { return hasInhibit(); }
};

// The desktop portal's Inhibit, as xdg-desktop-portal 1.16 answers: the request's handle
// first, then, once its backend has answered, the verdict as the Response signal on that
// handle, sent to the caller alone. The portal's documentation lets the verdict come before
// the handle too, which a caller that listens only once it has the handle misses.
// answerLater holds the verdict back, not the handle.
class StandInPortal : public StandInService
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    // 0 grants and 2 refuses, whatever happens behind the portal; Silent never says.
    enum Verdict { Grants = 0, Refuses = 2, Silent = -1 };
    enum Order { VerdictAfterHandle, VerdictFirst };
    explicit StandInPortal(Verdict verdict = Grants);
    void setVerdict(Verdict verdict) { m_verdict = verdict; }
    void setOrder(Order order) { m_order = order; }
    // A request granted and still open.
    bool holds() const;
    // Called once the bus has passed the handle on to the caller, before any verdict: what
    // another client sends from then on reaches the caller after the handle.
    std::function<void(const Inhibition &)> onHandleSent;

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options);

private:
    friend class StandInRequest;
    void close(const QString &handle);

    Verdict m_verdict;
    Order m_order = VerdictAfterHandle;
};

// systemd-logind's Inhibit on a bus of the test's: each lock is a pipe whose write end goes
// to the caller, so the lock's end shows as the pipe's hang-up.
class StandInLogind : public StandInService
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    StandInLogind();
    ~StandInLogind() override;
    // The lock of that request is held: a copy of its descriptor is still open.
    bool holds(int index) const;
    bool holdsAny() const override;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    QDBusUnixFileDescriptor lock(int index);

    QList<int> m_readEnds; // one for each inhibition, -1 until it is answered
};

#endif // STANDINBUS_H
