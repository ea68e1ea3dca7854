/*
 * Gives tests direct reach into a MainDialog and its event flow. MainDialogInspector wraps a
 * window reference; it finds the tab widget and status label by object name and returns the
 * window's members, mostly by reference so tests can set state as well as read it.
 * whenMessageBoxShows polls for a modal box from inside the box's own event loop. DebugLines
 * records debug messages while chaining to the previous handler.
 */
#ifndef WINDOWACCESS_H
#define WINDOWACCESS_H

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

#include "ekranbalancer.h"
#include "ekrandata.h"
#include "ekrangraph.h"
#include "ekranvoltage.h"
#include "maindialog.h"

// Looks inside the window: its members are private.
class MainDialogInspector
{
public:
    // Only a reference is kept, so the window must outlive the inspector.
    explicit MainDialogInspector(MainDialog &window) : w(window) {}

    // Looked up on every call, so it reflects the window's current children.
    QTabWidget *tabs() const { return w.findChild<QTabWidget *>(QStringLiteral("mainTabWidget")); }
    QLabel *statusLabel() const { return w.findChild<QLabel *>(QStringLiteral("statusLabel")); }
    QString status() const { return statusLabel()->text(); }

    // Each title is read in index order, matching the order the tests list: Data, Graph, then
    // Balancer and Voltage.
    QStringList tabTitles() const
    {
        QStringList titles;
        for (int i = 0; i < tabs()->count(); ++i)
            titles << tabs()->tabText(i);
        return titles;
    }

    // A reference, so a test can compare the window's sample list or replace it.
    QList<int> &probki() { return w.probki; }
    bool &newProcess() { return w.newProcess; }
    int &lostTicks() { return w.lostTicks; }
    QRect &availableGeometry() { return w.availableGeometry; }
    Zentor3Data &data() { return w.data; }
    bool demoMode() const { return w.demoMode; }
    bool jednaCela() const { return w.jednaCela; }
    QString portName() const { return w.portName; }
    // A copy of the receive buffer at the time of the call.
    QByteArray rxBuffer() const { return w.rxBuffer; }
    QTimer *lostTimer() const { return w.lostTimer; }
    QTimer *demoTimer() const { return w.demoTimer; }
    int &demoIndex() { return w.demoIndex; }
    QStringList demoLines() const { return w.demoLines; }
    QSystemTrayIcon *trayIcon() const { return w.trayIcon; }
    TNX::QSerialPort &port() { return w.port; }
    QMessageBox *msgBox() const { return w.msgBox; }
    KeepAwake &keepAwake() { return w.keepAwake; }

    QAction *settingsAction() const { return w.settingsAction; }
    QAction *quitAction() const { return w.quitAction; }
    QAction *oneCellAction() const { return w.oneCellAction; }
    QAction *connectAction() const { return w.connectAction; }
    QAction *disconnectAction() const { return w.disconnectAction; }
    QAction *aboutAction() const { return w.aboutAction; }
    QAction *stopAction() const { return w.stopAction; }

    QWidget *ekranData() const { return w.ekranData; }
    QWidget *ekranGraph() const { return w.ekranGraph; }
    QWidget *ekranBalancer() const { return w.ekranBalancer; }
    QWidget *ekranVoltage() const { return w.ekranVoltage; }

    // Runs the line parser directly, without going through the serial port or its buffer.
    void parse(const QString &line) { w.parseData(line); }
    // DirectConnection runs the slot before this returns. The name must be known to the
    // meta-object system, as "onConnect" is in the nested-report test.
    void invoke(const char *slot) { QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection); }

private:
    MainDialog &w;
};

// Runs handle on the first modal message box that shows up, polling from the event loop
// the box runs; gives up after about five seconds.
inline void whenMessageBoxShows(std::function<void(QMessageBox *)> handle)
{
    // The timer has no parent; it is freed through deleteLater once a box is found or after 500
    // ticks of 10 ms.
    auto *poll = new QTimer;
    // The lambda is not mutable, so the counter lives behind a shared pointer to be incremented.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, handle] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            poll->stop();
            // Deleted later because this runs inside the timer's own timeout.
            poll->deleteLater();
            // The timer is already stopped, so the handler runs once even if it opens an event
            // loop.
            handle(box);
        } else if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// Collects the debug lines written while it lives and passes every message on, so
// QTest::ignoreMessage keeps working.
class DebugLines
{
public:
    // The static handler reaches the instance through s_current, so only the most recently built
    // DebugLines records lines.
    DebugLines() : m_previous(qInstallMessageHandler(&DebugLines::handle)) { s_current = this; }
    ~DebugLines()
    {
        // Cleared before the old handler returns, so a late message is not recorded into a
        // destroyed object.
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
    }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    const QStringList &lines() const { return m_lines; }
    // Counts exact matches of the whole message.
    qsizetype count(const QString &text) const { return m_lines.count(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!s_current)
            return;
        // Only debug messages are recorded, but every type is passed on.
        if (type == QtDebugMsg)
            s_current->m_lines << message;
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    QtMessageHandler m_previous;
    QStringList m_lines;
    static inline DebugLines *s_current = nullptr;
};

#endif
