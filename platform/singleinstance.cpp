#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcInstance, "zentor3.instance", QtWarningMsg)
const QByteArray activateRequest = QByteArrayLiteral("activate\n");
// Only covers the moment between the running instance taking the lock and listening.
constexpr int listenWaitMs = 2000;
constexpr int retryMs = 20;
}

QString SingleInstance::nameFor(const QString &executablePath)
{
    // In lower case: on the platform the program came from, paths ignore case.
    const QByteArray path = QFileInfo(executablePath).absoluteFilePath().toLower().toUtf8();
    return QStringLiteral("zentor3-")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::start()
{
    // Per user and owner-only: another user's instance neither blocks this one nor is reached.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        qWarning("Single instance: no runtime folder; starting without looking for a running instance");
        return true;
    }
    m_serverPath = QDir(folder).filePath(m_name);

    // The lock decides who runs: it is atomic where a socket check is not, and a lock
    // left by a killed process is recognised as stale from its process id.
    m_lock = std::make_unique<QLockFile>(m_serverPath + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError) {
            if (!askRunningInstance(listenWaitMs))
                qWarning("Single instance: the running instance did not answer on %s",
                         qPrintable(m_serverPath));
            return false;
        }
        qWarning("Single instance: cannot create the lock file in %s; starting anyway",
                 qPrintable(folder));
        return true;
    }

    // Holding the lock, any socket already there was left by a crashed run.
    QLocalServer::removeServer(m_serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_serverPath))
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(m_serverPath),
                 qPrintable(m_server->errorString()));
    return true;
}

bool SingleInstance::askRunningInstance(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 1;; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_serverPath);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0)))) {
            socket.write(activateRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            // The attempt shows whether the instance answered at once or only after a wait.
            qCDebug(lcInstance).nospace() << "asked the running instance to come to the front (attempt "
                                          << attempt << ")";
            return true;
        }
        // No socket yet, or one left by a crashed run: the running instance has the lock
        // but may not listen yet.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(retryMs);
    }
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only a whole request counts; anything else on the socket is ignored.
            while (socket->canReadLine()) {
                if (socket->readLine() == activateRequest) {
                    qCDebug(lcInstance) << "activation requested";
                    emit activationRequested();
                }
            }
        });
    }
}
