#include "tnxserialport.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTimer>

namespace TNX {

namespace {

qint32 baudRateFor(int rateCode)
{
    switch (rateCode) {
    case BAUD57600:
        return 57600;
    default:
        return 0;
    }
}

QTimer *zeroTimer(QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(0);
    return timer;
}

} // namespace

QSerialPort::QSerialPort(const QString &name, QObject *parent)
    : QObject(parent), m_name(name), m_readyReadTimer(zeroTimer(this)), m_retireTimer(zeroTimer(this))
{
    connect(m_readyReadTimer, &QTimer::timeout, this, &QSerialPort::deliverReadyRead);
    connect(m_retireTimer, &QTimer::timeout, this, &QSerialPort::retireDeadPort);
}

QSerialPort::~QSerialPort()
{
    close();
}

void QSerialPort::setBaudRate(int rateCode)
{
    if (baudRateFor(rateCode) == 0) {
        qDebug() << "serial port: unknown rate code" << rateCode << "ignored";
        return;
    }
    m_baudRate = rateCode;
}

void QSerialPort::setCommTimouts(int scheme, int milliseconds)
{
    // Reads are served from the receive buffer and never block, whatever the scheme.
    if (scheme != CtScheme_NonBlockingRead || milliseconds != 0)
        qDebug() << "serial port: time-out scheme" << scheme << milliseconds << "ms not offered; reads never block";
}

void QSerialPort::setPortName(const QString &name)
{
    m_name = name;
}

QString QSerialPort::portName() const
{
    return m_name;
}

bool QSerialPort::open(QIODevice::OpenMode mode)
{
    if (m_open) {
        qDebug() << "serial port:" << m_name << "is already open";
        return false;
    }
    QString path = devicePath(m_name);
    if (path.isEmpty()) {
        qDebug() << "serial port: cannot open" << m_name << ": not a port name";
        return false;
    }
    // Qt would put "/dev/" before a relative path; keep it relative to the working folder.
    if (QDir::isRelativePath(path))
        path = QDir::current().absoluteFilePath(path);

    auto *port = new ::QSerialPort(this);
    port->setPortName(path);
    port->setBaudRate(baudRateFor(m_baudRate));
    port->setDataBits(::QSerialPort::Data8);
    port->setParity(::QSerialPort::NoParity);
    port->setStopBits(::QSerialPort::OneStop);
    port->setFlowControl(::QSerialPort::NoFlowControl);
    if (!port->open(mode)) {
        qDebug() << "serial port: cannot open" << path << ":" << port->errorString();
        delete port;
        return false;
    }

    m_port = port;
    m_open = true;
    m_dead = false;
    m_leftover.clear();
    // Qt emits its readyRead only once while a handler of it runs, and not at all for bytes a
    // read left behind; our own signal comes from a zero timer, which nested event loops
    // also deliver.
    connect(port, &::QSerialPort::readyRead, this, &QSerialPort::scheduleReadyRead);
    connect(port, &::QSerialPort::errorOccurred, this,
            [this](::QSerialPort::SerialPortError error) { onPortError(error); });
    return true;
}

bool QSerialPort::isOpen() const
{
    return m_open;
}

void QSerialPort::close()
{
    m_readyReadTimer->stop();
    m_retireTimer->stop();
    releasePort();
    m_leftover.clear();
    m_open = false;
    m_dead = false;
}

QByteArray QSerialPort::read(qint64 maxSize)
{
    if (!m_open || maxSize <= 0)
        return {};
    QByteArray bytes;
    if (!m_leftover.isEmpty()) {
        bytes = m_leftover.left(maxSize);
        m_leftover.remove(0, bytes.size());
    }
    if (m_port && bytes.size() < maxSize)
        bytes += m_port->read(maxSize - bytes.size());
    if (queuedBytes() > 0)
        scheduleReadyRead();
    return bytes;
}

qint64 QSerialPort::write(const QByteArray &bytes)
{
    if (!m_port || m_dead)
        return -1;
    return m_port->write(bytes);
}

bool QSerialPort::waitForBytesWritten(int msecs)
{
    // A dead device would only make Qt loop on its errors for the whole wait.
    if (!m_port || m_dead)
        return false;
    return m_port->waitForBytesWritten(msecs);
}

QString QSerialPort::devicePath(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        return name;
    static const QRegularExpression comName(QStringLiteral("^COM(10|[0-9])$"));
    const QRegularExpressionMatch match = comName.match(name);
    if (!match.hasMatch())
        return {};
    return deviceFolder() + QStringLiteral("/rfcomm") + match.captured(1);
}

QString QSerialPort::deviceFolder()
{
    const QString folder = qEnvironmentVariable("ZENTOR3_DEVICE_DIR");
    return folder.isEmpty() ? QStringLiteral("/dev") : folder;
}

void QSerialPort::scheduleReadyRead()
{
    if (m_open && !m_readyReadTimer->isActive())
        m_readyReadTimer->start();
}

void QSerialPort::deliverReadyRead()
{
    if (m_open && queuedBytes() > 0)
        emit readyRead();
}

void QSerialPort::onPortError(int error)
{
    if (error != ::QSerialPort::ReadError && error != ::QSerialPort::ResourceError)
        return;
    if (m_dead || !m_port)
        return;
    // The device has gone (end of file on a hung-up line). Qt can repeat this error without end,
    // so stop reading; the port still counts as open until close().
    m_dead = true;
    qDebug() << "serial port:" << m_name << "stopped reading:" << m_port->errorString();
    // Not closed here: Qt may be inside its own notifier or wait loop.
    m_retireTimer->start();
}

void QSerialPort::retireDeadPort()
{
    if (!m_port)
        return;
    m_leftover += m_port->readAll();
    releasePort();
    if (!m_leftover.isEmpty())
        scheduleReadyRead();
    emit deviceGone();
}

void QSerialPort::releasePort()
{
    if (!m_port)
        return;
    ::QSerialPort *port = m_port;
    m_port = nullptr;
    port->disconnect(this);
    if (port->isOpen())
        port->close();
    port->deleteLater();
}

qint64 QSerialPort::queuedBytes() const
{
    return m_port ? m_port->bytesAvailable() : m_leftover.size();
}

} // namespace TNX
