// The end of a charge process: the message box, the sounds and the stop command.
#include "maindialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

#include "sound.h"

namespace {

// Sound files live beside the executable, not in the resources.
QString soundPath(const QString &fileName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
}

QString countrySuffix()
{
    switch (QLocale::system().territory()) {
    case QLocale::Poland:
        return QStringLiteral("_pl");
    case QLocale::Germany:
        return QStringLiteral("_de");
    default:
        return QString();
    }
}

} // namespace

void MainDialog::processEnded(int kind)
{
    if (kind < 0 || kind > 2)
        return;

    activateWindow();
    showMaximized();

    if (alertRunning) {
        // Reached from a report handled inside the box's loop. Opening a box here would
        // nest one more loop for every end report of a charger left alone, until the
        // stack runs out; the box on screen shows this end instead.
        if (msgBox && alertBoxOpen)
            showEnd(msgBox, kind);
        else
            nextEndKind = kind;
        return;
    }

    alertRunning = true;
    bool error = false;
    for (int shown = kind; shown >= 0; shown = nextEndKind) {
        nextEndKind = -1;
        QPointer<QMessageBox> box = new QMessageBox(this);
        msgBox = box;
        showEnd(box, shown);
        box->setStandardButtons(QMessageBox::Close);

        // Whether the box ends with the stop command, and which reports it answered, is
        // fixed the moment it closes: reports handled before exec() returns belong to the
        // next box.
        bool stopDue = false;
        qsizetype answered = -1;
        alertBoxOpen = true;
        connect(box, &QDialog::finished, this, [&] {
            if (!alertBoxOpen)
                return;
            alertBoxOpen = false;
            stopDue = newProcess;
            answered = afterBox.size();
        });
        // Lines read together with the report wait in the queue, and no more bytes may come
        // to wake the link: the box's loop takes them at once.
        if (rxPending.contains('\n'))
            QMetaObject::invokeMethod(this, &MainDialog::handlePendingBytes, Qt::QueuedConnection);
        box->exec();
        alertBoxOpen = false;
        if (answered < 0)
            answered = afterBox.size();

        stopSound();

        if (port.isOpen() && stopDue) {
            port.write(QByteArrayLiteral("#STOP\r\n"));
            port.waitForBytesWritten(500);
        }

        delete box.data();

        error = appendWaitingSamples(answered) || error;
    }
    alertRunning = false;
    // Reports the last box closed on, such as the first of a new process.
    error = appendWaitingSamples(afterBox.size()) || error;

    // After an error the next report starts a new process, but only once every box that
    // followed it has gone, as if each had waited for the ones opened on top of it.
    if (error)
        newProcess = true;
}

void MainDialog::showEnd(QMessageBox *box, int kind)
{
    QString icon;
    QString text;
    QString title;
    QString base;
    switch (kind) {
    case 0:
        icon = QStringLiteral(":/icons/error.png");
        text = tr("Error in process !");
        title = tr("Error");
        base = QStringLiteral("error");
        break;
    case 1:
        icon = QStringLiteral(":/icons/cancel.png");
        text = tr("Process aborted by user.");
        title = tr("Aborted");
        base = QStringLiteral("aborted");
        break;
    default:
        icon = QStringLiteral(":/icons/finish.png");
        text = tr("Process completed.");
        title = tr("End");
        base = QStringLiteral("end");
        break;
    }
    box->setIconPixmap(QPixmap(icon));
    box->setText(text);
    box->setWindowTitle(title);

    if (Sound::isAvailable()) {
        QString path = soundPath(base + countrySuffix() + QStringLiteral(".wav"));
        if (!QFile::exists(path))
            path = soundPath(base + QStringLiteral(".wav"));
        stopSound();
        sound = new Sound(path);
        sound->play();

        if (QSettings().value(QStringLiteral("user_wave"), false).toBool())
            QTimer::singleShot(3500, Qt::PreciseTimer, this, &MainDialog::onPlayUserMP3);
    }
}

void MainDialog::stopSound()
{
    if (sound) {
        sound->stop();
        delete sound.data();
    }
}

void MainDialog::onPlayUserMP3()
{
    stopSound();
    sound = new Sound(soundPath(QStringLiteral("z3_mp3.wav")));
    sound->play();
}
