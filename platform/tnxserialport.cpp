#include "tnxserialport.h"

// Placeholder until the kit is written: nothing opens.
namespace TNX {

QSerialPort::QSerialPort(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}
QSerialPort::~QSerialPort() = default;
void QSerialPort::setBaudRate(int rateCode) { m_baudRate = rateCode; }
void QSerialPort::setCommTimouts(int, int) {}
void QSerialPort::setPortName(const QString &name) { m_name = name; }
QString QSerialPort::portName() const { return m_name; }
bool QSerialPort::open(QIODevice::OpenMode) { return false; }
bool QSerialPort::isOpen() const { return false; }
void QSerialPort::close() {}
QByteArray QSerialPort::read(qint64) { return {}; }
qint64 QSerialPort::write(const QByteArray &) { return -1; }
bool QSerialPort::waitForBytesWritten(int) { return false; }
QString QSerialPort::devicePath(const QString &) { return {}; }

} // namespace TNX
