#ifndef ALERTTEST_H
#define ALERTTEST_H

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>

#include "maindialog.h"
#include "ptycharger.h"
#include "sound.h"

// Reaches the window's alert members.
class MainDialogInspector
{
public:
    explicit MainDialogInspector(MainDialog &window) : w(window) {}

    void processEnded(int kind) { w.processEnded(kind); }
    void stopSound() { w.stopSound(); }
    void onPlayUserMP3() { w.onPlayUserMP3(); }
    QMessageBox *msgBox() const { return w.msgBox; }
    Sound *sound() const { return w.sound; }
    bool &newProcess() { return w.newProcess; }
    TNX::QSerialPort &port() { return w.port; }
    const Zentor3Data &data() const { return w.data; }
    const QList<int> &probki() const { return w.probki; }
    int processNumber() const { return w.processNumber; }
    QTimer *demoTimer() const { return w.demoTimer; }
    bool invoke(const char *slot) { return QMetaObject::invokeMethod(&w, slot); }

private:
    MainDialog &w;
};

namespace AlertTest {

// A window whose link is connected to a pseudo-terminal charger. The members are built in
// this order: the port setting is stored before the window reads it.
struct ConnectedWindow
{
    static bool usePort(const PtyCharger &charger)
    {
        if (!charger.isValid())
            return false;
        QSettings().setValue(QStringLiteral("bt_port"), charger.slavePath());
        return true;
    }
    bool connected() { return portSet && in.invoke("onConnect") && in.port().isOpen(); }

    PtyCharger charger;
    bool portSet = usePort(charger);
    MainDialog window;
    MainDialogInspector in {window};
};

const QByteArray stopCommand = QByteArrayLiteral("#STOP\r\n");

inline int visibleBoxes()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
    return count;
}

// The end-of-process box that is shown on top, if any.
inline QMessageBox *shownBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// Calls action from inside the event loop once a box other than notThis is shown.
// Gives up after timeoutMs, closing whatever box is up so that a failing test cannot hang.
inline void whenBoxShown(std::function<void(QMessageBox *)> action, QMessageBox *notThis = nullptr,
                         int timeoutMs = 20000)
{
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [=]() {
        QMessageBox *box = shownBox();
        if (box && box != notThis) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            action(box);
        } else if (clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            if (box)
                box->reject();
        }
    });
    poll->start();
}

// Closes every box as soon as it shows, noting the order in which boxes come and go.
class BoxLog : public QObject
{
public:
    explicit BoxLog(bool closeByClick = true) : m_click(closeByClick)
    {
        connect(&m_poll, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_seen.contains(box))
                return;
            m_seen << box;
            const QString title = box->windowTitle();
            events << "shown " + title;
            connect(box, &QObject::destroyed, this, [this, title]() { events << "deleted " + title; });
            if (onShown)
                onShown(box);
            else if (m_click)
                box->button(QMessageBox::Close)->click();
        });
        m_poll.start(2);
    }
    int shown() const { return int(m_seen.size()); }

    QStringList events;
    // When set, called in place of the click.
    std::function<void(QMessageBox *)> onShown;

private:
    bool m_click;
    QList<QPointer<QMessageBox>> m_seen;
    QTimer m_poll;
};

inline void clickClose(QMessageBox *box)
{
    if (QAbstractButton *close = box->button(QMessageBox::Close))
        close->click();
    else
        box->reject();
}

} // namespace AlertTest

#endif
