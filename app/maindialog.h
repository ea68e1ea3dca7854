#ifndef MAINDIALOG_H
#define MAINDIALOG_H

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>

#include "keepawake.h"
#include "tnxserialport.h"
#include "zentor3data.h"

QT_BEGIN_NAMESPACE
class QMessageBox;
class QTimer;
class QAction;
QT_END_NAMESPACE

class Ui_MainForm;
class EkranData;
class EkranGraph;
class EkranBalancer;
class EkranVoltage;
class Sound;

// The monitor's only window: it holds the record, the sample list, the link, the timers,
// the pages and the menu.
class MainDialog : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainDialog(QWidget *parent = nullptr);
    ~MainDialog() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createTrayIcon();
    void startDemo();
    void refreshScreens();
    void handlePendingBytes();
    void processEnded(int kind);
    void showEnd(QMessageBox *box, int kind);
    void stopSound();

    Ui_MainForm *ui;
    QSystemTrayIcon *trayIcon;
    QRect availableGeometry;
    QTimer *demoTimer;
    QTimer *lostTimer;
    int demoIndex;
    QStringList demoLines;
    bool demoMode;
    Zentor3Data data;
    QList<int> probki;
    bool newProcess;
    EkranData *ekranData;
    EkranGraph *ekranGraph;
    EkranBalancer *ekranBalancer;
    EkranVoltage *ekranVoltage;
    QAction *settingsAction;
    QAction *quitAction;
    QAction *oneCellAction;
    QAction *connectAction;
    QAction *disconnectAction;
    QAction *aboutAction;
    QAction *stopAction;
    bool jednaCela;
    TNX::QSerialPort port;
    QString portName;
    QByteArray rxBuffer;
    int lostTicks;
    QPointer<QMessageBox> msgBox;
    QPointer<Sound> sound;

    // Counts started processes, so a report handled under an open box can tell that
    // a newer process took over the sample list.
    int processNumber = 0;
    // Set while the bytes of an over-long line are being skipped up to the next line feed.
    bool rxDiscarding = false;
    // Bytes read but not yet looked at; a handler entered again under an open box takes
    // them first, so lines keep the order in which they arrived.
    QByteArray rxPending;

    // What a report does once its end-of-process box has closed.
    struct AfterBox
    {
        int cellCount;
        int voltage;
        int process;
        bool error;
    };
    void appendSample(const AfterBox &report);
    // Appends the samples of the first count waiting reports; true when one was an error.
    bool appendWaitingSamples(qsizetype count);
    // Boxes never nest: an end reported while a box is up is shown in that box, or, when it
    // is closing, in the next one, all run by the call that opened the first box.
    QList<AfterBox> afterBox; // reports waiting for a box, oldest first
    bool alertRunning = false;
    bool alertBoxOpen = false;
    int nextEndKind = -1;

    // Held while the link is open and while a replay runs, the spans whose ticks call export 837.
    KeepAwake keepAwake;

    friend class MainDialogInspector; // tests look inside

private slots:
    void demoTimer5sTick();
    void demoTimer20sTick();
    void lostTimerTick();
    void onSettings();
    void onOnecell();
    void onConnect();
    void onDisconnect();
    void parseData(QString linia);
    void onDataReceived();
    void onPlayUserMP3();
    void onAbout();
    void onStop();

public slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void desktopResized(int screen);
    void exit_app();
};

#endif // MAINDIALOG_H
