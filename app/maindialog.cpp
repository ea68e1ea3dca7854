// Placeholder bodies; the window itself replaces this file.
#include "maindialog.h"

#include <QCloseEvent>
#include <QMessageBox>

#include "sound.h"

class Ui_MainForm {};

MainDialog::MainDialog(QWidget *parent)
    : QMainWindow(parent), ui(nullptr), trayIcon(nullptr), demoTimer(nullptr), lostTimer(nullptr),
      demoIndex(0), demoMode(false), newProcess(true), ekranData(nullptr), ekranGraph(nullptr),
      ekranBalancer(nullptr), ekranVoltage(nullptr), settingsAction(nullptr), quitAction(nullptr),
      oneCellAction(nullptr), connectAction(nullptr), disconnectAction(nullptr), aboutAction(nullptr),
      stopAction(nullptr), jednaCela(false), port(QStringLiteral("COM2")), lostTicks(0)
{
}
MainDialog::~MainDialog() = default;
void MainDialog::closeEvent(QCloseEvent *event) { event->accept(); }
void MainDialog::showEvent(QShowEvent *) {}
void MainDialog::createTrayIcon() {}
void MainDialog::refreshScreens() {}
void MainDialog::lostTimerTick() {}
void MainDialog::onSettings() {}
void MainDialog::onOnecell() {}
void MainDialog::onConnect() {}
void MainDialog::onDisconnect() {}
void MainDialog::parseData(QString) {}
void MainDialog::onDataReceived() {}
void MainDialog::onAbout() {}
void MainDialog::onStop() {}
void MainDialog::iconActivated(QSystemTrayIcon::ActivationReason) {}
void MainDialog::desktopResized(int) {}
void MainDialog::exit_app() {}
