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
    case 2:
        icon = QStringLiteral(":/icons/finish.png");
        text = tr("Process completed.");
        title = tr("End");
        base = QStringLiteral("end");
        break;
    default:
        return;
    }

    activateWindow();
    showMaximized();

    // A report handled inside this box's loop may open a newer box, which then takes over
    // msgBox; this call still owns, and deletes, its own box.
    QPointer<QMessageBox> box = new QMessageBox(this);
    msgBox = box;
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

    box->setStandardButtons(QMessageBox::Close);
    box->exec();

    stopSound();

    if (port.isOpen() && newProcess) {
        port.write(QByteArrayLiteral("#STOP\r\n"));
        port.waitForBytesWritten(500);
    }

    delete box.data();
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
