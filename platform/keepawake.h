#ifndef KEEPAWAKE_H
#define KEEPAWAKE_H

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

// Keeps the desktop from suspending the computer, or idling the session, for want of input
// while the monitor watches: the handheld's idle timer was reset at every tick for the same
// reason. It asks the desktop portal, and systemd-logind where no portal answers; a user's own
// suspend, the power button and the lid are left alone. Nothing here waits for a service to
// answer: the requests go out asynchronously.
class KeepAwake : public QObject
{
    Q_OBJECT
public:
    explicit KeepAwake(QObject *parent = nullptr);
    ~KeepAwake() override;

    // Both may be called any number of times; the last one counts.
    void hold();
    void release();

    enum class State {
        Released, // not asked for
        Asking,   // asked for, no answer yet
        Held,     // the portal or systemd-logind keeps the computer awake
        Unavailable, // asked for, and nothing on the buses keeps it awake
    };
    State state() const;

private:
    bool held() const { return !m_portalRequest.isEmpty() || m_logindLock.isValid(); }
    void askPortal();
    void portalAnswered(QDBusPendingCallWatcher *watcher);
    void askLogind(const QString &portalFailure);
    void logindAnswered(QDBusPendingCallWatcher *watcher, const QString &portalFailure);
    void giveUp(const QString &portalFailure, const QString &logindFailure);

    bool m_wanted = false;
    bool m_asking = false;
    QString m_portalAddress;
    // The portal's request handle while it holds the inhibition.
    QString m_portalRequest;
    // systemd-logind's lock lasts while this descriptor is open.
    QDBusUnixFileDescriptor m_logindLock;
    bool m_toldWhy = false;
};

#endif // KEEPAWAKE_H
