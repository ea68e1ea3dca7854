#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QObject>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QLocalServer;
class QLockFile;
QT_END_NAMESPACE

// Lets only one instance per executable and user run. The first holds the lock file
// <runtime folder>/<name>.lock and listens on the local socket <runtime folder>/<name>; a later
// start asks it to come to the front and then ends. The runtime folder belongs to the user, so
// another user's instance is never seen.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The name for an executable: a fixed-length hash of its absolute path in lower case, so a
    // socket path stays within the system's limit however deep the program is installed.
    static QString nameFor(const QString &executablePath);

    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another one runs;
    // it has then been asked to come to the front.
    bool start();

signals:
    void activationRequested();

private:
    bool askRunningInstance(int timeoutMs);
    void onNewConnection();

    QString m_name;
    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

#endif // SINGLEINSTANCE_H
