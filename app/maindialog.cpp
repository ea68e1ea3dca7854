/*
 * Runs the monitor's main window: it builds the menu, tray icon, timers and four report pages,
 * opens the serial link on request and turns its bytes into report lines. Each line goes through
 * parseData, which updates the shared record, decides when a new process begins and refreshes the
 * pages. It then either appends a per-cell sample or queues it behind an end-of-process box run by
 * processEnded. The lost timer counts silent seconds between reads, and demo mode replaces the
 * link by a replay, with neither Connect nor Disconnect wired.
 */
#include "maindialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtDebug>

#include <limits>

#include "checkmenubar.h"
#include "coredll.h"
#include "dialogabout.h"
#include "dialogsettings.h"
#include "ekranbalancer.h"
#include "ekrandata.h"
#include "ekrangraph.h"
#include "ekranvoltage.h"
#include "highresolution.h"
#include "lineassembler.h"
#include "sound.h"
#include "ui_mainform.h"

namespace {

// At the lost timer's 1 s period, 15 silent ticks mean 15 seconds without a byte.
constexpr int SilentTicksForLost = 15;
// At most this many bytes are taken per readyRead.
constexpr qint64 ReadChunk = 512;

// The screen whose work area the window follows.
QScreen *workAreaScreen()
{
    return QGuiApplication::primaryScreen();
}

QRect workArea()
{
    QScreen *screen = workAreaScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

MainDialog::MainDialog(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowMaximizeButtonHint),
      ui(new Ui_MainForm), trayIcon(nullptr), demoTimer(nullptr), lostTimer(nullptr), demoIndex(0),
      demoMode(false), newProcess(true), ekranData(nullptr), ekranGraph(nullptr),
      ekranBalancer(nullptr), ekranVoltage(nullptr), settingsAction(nullptr), quitAction(nullptr),
      oneCellAction(nullptr), connectAction(nullptr), disconnectAction(nullptr),
      aboutAction(nullptr), stopAction(nullptr), jednaCela(false), port(QStringLiteral("COM2")),
      lostTicks(0)
{
    // Kept so desktopResized can tell whether the work area really changed.
    availableGeometry = workArea();

    QWidget *central = new QWidget(this);
    ui->setupUi(central);
    setCentralWidget(central);

    // Read once: turning demo mode on or off in Settings only matters at the next start, though
    // with demo mode on, OK in Settings restarts the replay.
    demoMode = QSettings().value(QStringLiteral("demo_mode"), false).toBool();

    port.setParent(this);
    port.setBaudRate(TNX::BAUD57600);
    port.setCommTimouts(TNX::CtScheme_NonBlockingRead, 0);
    connect(&port, &TNX::QSerialPort::readyRead, this, &MainDialog::onDataReceived);
    // Without its device the link watches nothing worth staying awake for.
    connect(&port, &TNX::QSerialPort::deviceGone, this, [this] { keepAwake.release(); });
    keepAwake.setWindow(this);

    settingsAction = new QAction(tr("Settings"), this);
    quitAction = new QAction(tr("Quit"), this);
    oneCellAction = new QAction(tr("One Cell"), this);
    oneCellAction->setCheckable(true);
    connectAction = new QAction(tr("Connect"), this);
    disconnectAction = new QAction(tr("Disconnect"), this);
    aboutAction = new QAction(tr("About"), this);
    stopAction = new QAction(tr("Stop"), this);

    connect(settingsAction, &QAction::triggered, this, &MainDialog::onSettings);
    connect(oneCellAction, &QAction::triggered, this, &MainDialog::onOnecell);
    // In demo mode these actions are neither connected nor put on the bar, so the link cannot be
    // opened.
    if (!demoMode) {
        connect(connectAction, &QAction::triggered, this, &MainDialog::onConnect);
        connect(disconnectAction, &QAction::triggered, this, &MainDialog::onDisconnect);
    }
    connect(quitAction, &QAction::triggered, this, &MainDialog::exit_app);
    connect(aboutAction, &QAction::triggered, this, &MainDialog::onAbout);
    connect(stopAction, &QAction::triggered, this, &MainDialog::onStop);

    // A plain menu bar would not show the check mark of "One Cell".
    QMenuBar *bar = new CheckMenuBar(this);
    setMenuBar(bar);
    if (!demoMode) {
        bar->addAction(connectAction);
        bar->addAction(disconnectAction);
        bar->addAction(stopAction);
    }
    bar->addAction(oneCellAction);
    bar->addAction(settingsAction);
    bar->addAction(aboutAction);
    // The desktop menu bar has no soft key: "Quit" gets a button of its own at the right end.
    QToolButton *quitButton = new QToolButton(bar);
    quitButton->setObjectName(QStringLiteral("quitButton"));
    quitButton->setDefaultAction(quitAction);
    bar->setCornerWidget(quitButton, Qt::TopRightCorner);

    if (QSystemTrayIcon::isSystemTrayAvailable())
        createTrayIcon();

    // Follows the primary screen's work area; the lambda passes 0, the one screen number
    // desktopResized acts on.
    if (QScreen *screen = workAreaScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { desktopResized(0); });

    demoTimer = new QTimer(this);
    connect(demoTimer, &QTimer::timeout, this, &MainDialog::demoTimer5sTick);
    lostTimer = new QTimer(this);
    connect(lostTimer, &QTimer::timeout, this, &MainDialog::lostTimerTick);

    QTabWidget *tabs = ui->mainTabWidget;
    tabs->hide();
    ekranData = new EkranData(tabs);
    tabs->addTab(ekranData, tr("Data"));
    ekranGraph = new EkranGraph(tabs);
    tabs->addTab(ekranGraph, tr("Graph"));
    ekranBalancer = new EkranBalancer(tabs);
    tabs->addTab(ekranBalancer, tr("Balancer"));
    ekranVoltage = new EkranVoltage(tabs);
    tabs->addTab(ekranVoltage, tr("Voltage"));
    // Balancer and Voltage are built but taken off until a report of kind 'B' adds them back;
    // index 3 goes first so that index 2 still names the Balancer page.
    tabs->removeTab(3);
    tabs->removeTab(2);
    tabs->setCurrentIndex(0);
    tabs->show();

    if (demoMode)
        startDemo();

    ekranData->updateData(data);

    if (HighResolution::isHighResolutionScreen())
        resize(480, 640);
    showMaximized();

    CoreDll::call1764(3, 1);
}

MainDialog::~MainDialog()
{
    stopSound();
    CoreDll::call1764(3, 0);
    // Only outside demo mode: this stops the lost timer, releases the keep-awake hold and closes
    // the port if it is open.
    if (!demoMode)
        onDisconnect();
    if (trayIcon)
        trayIcon->hide();
    delete ui;
}

void MainDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    qDebug("koniec");
    // Only the demo timer is stopped here; the link stays open until the destructor.
    demoTimer->stop();
}

void MainDialog::showEvent(QShowEvent *)
{
}

void MainDialog::createTrayIcon()
{
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/ic_launcher.ico")), this);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainDialog::iconActivated);
    trayIcon->setVisible(true);
}

void MainDialog::onSettings()
{
    DialogSettings dialog(this);
    // A cancelled dialog changes nothing; after OK the graph rereads its settings and, in demo
    // mode, the replay restarts with the chosen recording.
    if (dialog.exec() != QDialog::Accepted)
        return;
    ekranGraph->reloadGraphSettings();
    if (demoMode && QSettings().value(QStringLiteral("demo_mode"), false).toBool())
        startDemo();
}

void MainDialog::onOnecell()
{
    // The flag, not the action's own check state, is what counts; setChecked brings the menu mark
    // into line with it.
    jednaCela = !jednaCela;
    ekranData->setJednaCela(jednaCela);
    ekranGraph->setJednaCela(jednaCela);
    oneCellAction->setChecked(jednaCela);
}

void MainDialog::onAbout()
{
    DialogAbout about(nullptr);
    about.setWindowFlags(about.windowFlags() | Qt::WindowStaysOnTopHint);
    about.exec();
}

void MainDialog::exit_app()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Exit"), tr("Do you want to leave the application ?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button; closing the only window ends the event loop through
    // lastWindowClosed.
    if (answer == QMessageBox::Yes)
        close();
}

void MainDialog::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Context-menu and middle clicks are ignored; a single or double click restores the window.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    activateWindow();
    showMaximized();
}

void MainDialog::desktopResized(int screen)
{
    // Only screen 0 is followed, and the stored rect is updated whether or not it changed.
    if (screen != 0)
        return;
    const QRect current = workArea();
    if (current != availableGeometry) {
        qDebug("desktopResized");
        showMaximized();
    }
    availableGeometry = current;
}

// ---- charger link ----

void MainDialog::onConnect()
{
    // A second Connect on an open port does nothing, so buffers and counters are not reset
    // mid-session.
    if (port.isOpen())
        return;
    portName = QSettings().value(QStringLiteral("bt_port"), QStringLiteral("COM2")).toString();
    port.setPortName(portName);
    // Bytes left from an earlier session are dropped so they cannot join the first new line.
    rxBuffer.clear();
    rxPending.clear();
    rxDiscarding = false;
    lostTicks = 0;
    if (port.open(QIODevice::ReadWrite)) {
        ui->statusLabel->setText(tr("Connected to ") + portName);
        // A coarse timer may tick 5 % early or late; the loss is due at the 15th second.
        lostTimer->setTimerType(Qt::PreciseTimer);
        lostTimer->start(1000);
        // Held only when the port opened; deviceGone and onDisconnect release it.
        keepAwake.hold();
    } else {
        ui->statusLabel->setText(tr("Cannot open port ") + portName);
    }
}

void MainDialog::onDisconnect()
{
    lostTimer->stop();
    lostTicks = 0;
    keepAwake.release();
    if (port.isOpen()) {
        port.close();
        ui->statusLabel->setText(tr("Disconnect from ") + portName);
    } else {
        ui->statusLabel->setText(tr("Port ") + portName + tr(" is closed."));
    }
}

void MainDialog::lostTimerTick()
{
    CoreDll::call837();
    // Saturates instead of overflowing, so the equality below is met on exactly one tick per
    // silent span: after 15 s the text is set once and then stays.
    if (lostTicks < std::numeric_limits<int>::max())
        ++lostTicks;
    if (lostTicks == SilentTicksForLost)
        ui->statusLabel->setText(tr("Lost connection to the BT."));
}

void MainDialog::onDataReceived()
{
    // The reconnect text appears only after the lost text did, that is after at least 15 silent
    // ticks.
    if (lostTicks >= SilentTicksForLost)
        ui->statusLabel->setText(tr("Reconnected to ") + portName);
    lostTicks = 0;

    rxPending.append(port.read(ReadChunk));
    handlePendingBytes();
}

void MainDialog::handlePendingBytes()
{
    // Bytes leave the pending queue one line at a time, so a handler entered again from the
    // parser (under an open box) goes on with this chunk's rest before its own bytes. Once a
    // box has closed, the rest waits for the box that follows it or for the call that opened
    // the first one, so that each line meets the box it would have met a moment later.
    while (!rxPending.isEmpty() && (!alertRunning || alertBoxOpen)) {
        // Cuts the queue after its first line feed. With "A\nB" pending, the first pass feeds
        // "A\n" and hands A to parseData; the second feeds "B", which waits in rxBuffer for its
        // line feed.
        const qsizetype feed = rxPending.indexOf('\n');
        const qsizetype take = feed < 0 ? rxPending.size() : feed + 1;
        const QByteArray segment = rxPending.left(take);
        rxPending.remove(0, take);
        // rxBuffer and rxDiscarding carry a partial or over-long line across segments and across
        // reads.
        LineAssembler::feed(rxBuffer, rxDiscarding, segment.constData(), segment.size(),
                            [this](const QString &line) { parseData(line); });
    }
}

void MainDialog::onStop()
{
    if (!port.isOpen())
        return;
    port.write(QByteArrayLiteral("#STOP\r\n"));
    port.waitForBytesWritten(500);
}

// ---- process tracking ----

void MainDialog::parseData(QString linia)
{
    // Taken before parse overwrites the record, to compare with the new report.
    const int oldCellCount = data.cellCount;
    const int oldBatteryType = data.batteryType;
    const int oldMode = data.mode;
    const int oldSeconds = data.seconds;

    // A line that parse rejects is dropped here: no flag, page or sample changes.
    if (!data.parse(linia))
        return;

    // A report that changes the cell count, battery type or mode, or whose seconds went backwards,
    // starts a new process even without an end report, unless the earlier type was 12.
    if (!newProcess && oldBatteryType != 12
        && (data.cellCount != oldCellCount || data.batteryType != oldBatteryType
            || data.mode != oldMode || data.seconds < oldSeconds)) {
        newProcess = true;
        qDebug("zgubiona byla");
    }

    if (newProcess) {
        newProcess = false;
        // The counter lets appendSample ignore reports from before this restart.
        ++processNumber;
        probki.clear();
        stopSound();
        QTabWidget *tabs = ui->mainTabWidget;
        if (data.kind == 'B') {
            // Pages are added or taken off only when the count shows them missing or present, so
            // repeated processes of one kind leave them alone.
            if (tabs->count() == 2) {
                tabs->addTab(ekranBalancer, tr("Balancer"));
                tabs->addTab(ekranVoltage, tr("Voltage"));
            }
        } else if (tabs->count() == 4) {
            tabs->removeTab(3);
            tabs->removeTab(2);
        }
        tabs->setCurrentIndex(0);
        // An open end box is closed, since its process has been replaced.
        if (msgBox)
            msgBox->reject();
    }

    refreshScreens();

    // Reports handled while a box is open replace the record; what follows the box belongs
    // to this report, so it is taken now.
    const char state = data.state;
    const AfterBox after{data.cellCount, data.voltage, processNumber, state == 'S'};

    // 'S' shows the error box, 'M' the aborted box and 'E' the completed box. 'M' and 'E' make the
    // next report start a new process at once, while an error does so only after its boxes have
    // closed.
    int kind = -1;
    if (state == 'S') {
        kind = 0;
    } else if (state == 'M') {
        newProcess = true;
        kind = 1;
    } else if (state == 'E') {
        newProcess = true;
        kind = 2;
    }
    if (kind < 0) {
        // Samples go into the list in the order the reports came: behind any that wait for a box.
        if (afterBox.isEmpty())
            appendSample(after);
        else
            afterBox.append(after);
        return;
    }
    // The box's closing takes the sample and, after an error, sets the new-process flag.
    afterBox.append(after);
    processEnded(kind);
}

// A cell count of 0 is skipped rather than divided by; the sample is voltage per cell by integer
// division, so 14805 over 4 cells gives 3701.
void MainDialog::appendSample(const AfterBox &report)
{
    // A newer process has emptied the list since: the sample is not one of its own.
    if (report.cellCount > 0 && report.process == processNumber)
        probki.append(report.voltage / report.cellCount);
}

bool MainDialog::appendWaitingSamples(qsizetype count)
{
    bool error = false;
    // Takes at most count reports, oldest first, and stops early when the list runs out; each
    // taken report still yields its sample after an error has been seen.
    for (; count > 0 && !afterBox.isEmpty(); --count) {
        const AfterBox report = afterBox.takeFirst();
        error = error || report.error;
        appendSample(report);
    }
    return error;
}

void MainDialog::refreshScreens()
{
    ekranData->updateData(data);
    ekranGraph->updateData(data, &probki);
    // Balancer and Voltage are updated only for kind 'B' reports, the only kind that shows them.
    if (data.kind == 'B') {
        ekranBalancer->updateData(data);
        ekranVoltage->updateData(data);
    }
}
