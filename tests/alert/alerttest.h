#ifndef ALERTTEST_H
#define ALERTTEST_H

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Records what the audio server's default sink plays, from start() to stop(). Under
// script/test that is a null sink, named differently on PulseAudio and on PipeWire.
class SinkRecording
{
public:
    static bool toolsFound()
    {
        return !QStandardPaths::findExecutable("parecord").isEmpty()
            && !QStandardPaths::findExecutable("sox").isEmpty();
    }

    // Returns once the recorder hears the sink: its first sound data are in the file. On a
    // busy machine it can take seconds to connect.
    bool start()
    {
        // By name: PipeWire takes "@DEFAULT_MONITOR@" for the monitor of some other sink.
        QProcess pactl;
        pactl.start("pactl", {"get-default-sink"});
        if (!pactl.waitForFinished(20000) || pactl.exitCode() != 0)
            return false;
        const QString sink = QString::fromLocal8Bit(pactl.readAllStandardOutput()).trimmed();
        m_recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Small fragments, so the file grows as the sink plays and not in steps of seconds.
        m_recorder.start("parecord", {"-d", sink + ".monitor", "--latency-msec=50", "--file-format=wav", file()});
        if (!m_recorder.waitForStarted())
            return false;
        return waitForMoreAudio(0);
    }

    // Ends the recording once it holds what the sink has played until now: the sink goes on
    // playing (silence, at least), and audio recorded after this moment comes after that.
    bool stop()
    {
        const bool complete = waitForMoreAudio(QFileInfo(file()).size());
        m_recorder.terminate();
        return m_recorder.waitForFinished(5000) && complete;
    }

    // The loudest sample, full scale being 1; negative when sox could not tell. stat gets
    // sox's report.
    double maxAmplitude(QString &stat)
    {
        QProcess sox;
        sox.start("sox", {file(), "-n", "stat"});
        if (!sox.waitForFinished(10000))
            return -1;
        stat = QString::fromLocal8Bit(sox.readAllStandardError());
        const QRegularExpressionMatch m = QRegularExpression("Maximum amplitude:\\s*([-0-9.eE]+)").match(stat);
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }

private:
    QString file() const { return m_dir.filePath("sink.wav"); }

    // Waits until the file has grown by a tenth of a second of audio (16-bit stereo, 44.1 kHz)
    // beyond size bytes, the header aside.
    bool waitForMoreAudio(qint64 size)
    {
        const qint64 enough = qMax<qint64>(size, 44) + 17640;
        return QTest::qWaitFor([&] { return QFileInfo(file()).size() >= enough; }, 20000);
    }

    QTemporaryDir m_dir;
    QProcess m_recorder;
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
