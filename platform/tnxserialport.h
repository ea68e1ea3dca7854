#ifndef TNXSERIALPORT_H
#define TNXSERIALPORT_H

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QSerialPort;
class QTimer;
QT_END_NAMESPACE

namespace TNX {

// Baud-rate codes of the serial kit; only the one the charger uses is needed.
enum BaudRateType { BAUD57600 = 14 };

// Read time-out scheme 0: a read returns at once with whatever is queued.
enum CommTimeoutScheme { CtScheme_NonBlockingRead = 0 };

// The serial port of the charger link: 8 data bits, no parity, 1 stop bit, no flow control.
// "COMn" (n 0..10) names the Bluetooth serial device /dev/rfcommN; a name holding a "/"
// is taken as a device path as it stands; any other name fails to open. ZENTOR3_DEVICE_DIR,
// when set, stands for /dev there, so that tests never open the machine's own devices.
class QSerialPort : public QObject
{
    Q_OBJECT
public:
    explicit QSerialPort(const QString &name, QObject *parent = nullptr);
    ~QSerialPort() override;

    void setBaudRate(int rateCode);
    void setCommTimouts(int scheme, int milliseconds);
    void setPortName(const QString &name);
    QString portName() const;

    // False, never an exception, when the port cannot be opened; the reason goes to debug output.
    bool open(QIODevice::OpenMode mode);
    bool isOpen() const;
    void close();

    // Returns at once with at most maxSize of the queued bytes, oldest first.
    QByteArray read(qint64 maxSize);
    qint64 write(const QByteArray &bytes);
    bool waitForBytesWritten(int msecs);

    // Device path the name maps to, empty when the name is not valid.
    static QString devicePath(const QString &name);
    // Folder of the rfcommN devices: /dev, or ZENTOR3_DEVICE_DIR.
    static QString deviceFolder();

signals:
    // Emitted in the GUI thread when bytes arrived, and again while bytes stay queued after a read.
    void readyRead();
    // Emitted once when the device has gone (the line hung up); the port stays open until close().
    void deviceGone();

private:
    void scheduleReadyRead();
    void deliverReadyRead();
    void onPortError(int error);
    void retireDeadPort();
    void releasePort();
    qint64 queuedBytes() const;

    QString m_name;
    int m_baudRate = BAUD57600;
    // A fresh inner port for every open; null while closed and after the device died.
    ::QSerialPort *m_port = nullptr;
    // Zero-time single shots, so a close or the destructor can cancel them.
    QTimer *m_readyReadTimer = nullptr;
    QTimer *m_retireTimer = nullptr;
    // Bytes received before the device died, still to be read.
    QByteArray m_leftover;
    bool m_open = false;
    bool m_dead = false;
};

} // namespace TNX

#endif // TNXSERIALPORT_H
