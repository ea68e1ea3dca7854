#ifndef KEEPAWAKE_H
#define KEEPAWAKE_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// Keeps the desktop from suspending the computer, or idling the session, for want of input
// while the monitor watches: the handheld's idle timer was reset at every tick for the same
// reason. Each Linux desktop's idle suspend reads a service of its own, so the ways are tried
// in turn until one holds: the session manager (GNOME, MATE, Cinnamon), the power manager
// (Xfce, KDE), the desktop portal, and systemd-logind's idle lock. A user's own suspend, the
// power button and the lid are left alone.
// Requests and releases go out asynchronously and no call waits for its answer. Connecting
// to a bus is QtDBus's own synchronous step; a bus that is not there fails at once.
class KeepAwake : public QObject
{
    Q_OBJECT
public:
    explicit KeepAwake(QObject *parent = nullptr);
    ~KeepAwake() override;

    // The session manager is told the window that asks, where it is an X11 window.
    void setWindow(const QWidget *window);

    // Both may be called any number of times; the last one counts.
    void hold();
    void release();

    enum class State {
        Released, // not asked for
        Asking,   // asked for, no answer yet
        Held,     // one of the ways keeps the computer awake
        Unavailable, // asked for, and every way refused or was missing
    };
    State state() const;

    // For the program's end, once the window has gone: lets the requests and releases on
    // their way reach their services, for at most timeoutMs, so that no inhibition outlives
    // the program by a race with its exit.
    static void finishCalls(int timeoutMs);

private:
    void tryWay(int index);
    void answered(int index, const QString &connection, const QVariant &token, const QString &why);
    quint32 windowId() const;

    bool m_wanted = false;
    bool m_asking = false;
    bool m_toldWhy = false;
    QPointer<const QWidget> m_window;
    // The way that holds (-1 for none), on which bus connection, and what it handed back.
    int m_way = -1;
    QString m_connection;
    QVariant m_token;
    // Each way that did not hold since the last hold(), and why.
    QStringList m_refusals;
};

#endif // KEEPAWAKE_H
