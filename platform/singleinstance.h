#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QObject>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QLocalServer;
class QLockFile;
QT_END_NAMESPACE

// Lets only one instance per executable run. The first holds a lock file and listens on a
// local socket; a later start asks it to come to the front and then ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The name for an executable: its absolute path in lower case, separators replaced by '_'.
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
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

#endif // SINGLEINSTANCE_H
