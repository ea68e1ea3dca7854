#ifndef PTYCHARGER_H
#define PTYCHARGER_H

#include <QByteArray>
#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
class QTimer;
QT_END_NAMESPACE

// The charger's end of a pseudo-terminal. The program under test opens slavePath() as its serial
// port; the charger writes into the master side and collects what the program sent, both driven
// by the event loop, so nothing here blocks and nothing needs read() inside QTRY_*.
class PtyCharger : public QObject
{
    Q_OBJECT
public:
    explicit PtyCharger(QObject *parent = nullptr);
    ~PtyCharger() override;

    // False when no pseudo-terminal could be made.
    bool isValid() const;
    bool isMasterOpen() const;
    // The device path, e.g. "/dev/pts/7".
    QString slavePath() const;

    // Queues bytes for the program; they go out in order as the pseudo-terminal takes them.
    void write(const QByteArray &bytes);
    // The line followed by "\r\n", as the charger ends its reports.
    void writeLine(const QByteArray &line);
    // Bytes still waiting to go into the pseudo-terminal.
    qint64 bytesToWrite() const;
    // Runs the event loop until every queued byte has gone in.
    bool waitForWritten(int timeoutMs = 5000);
    // Bytes written that the program has not read yet, also those the pseudo-terminal has not
    // passed on yet; -1 when unknown.
    qint64 bytesUnread() const;

    // Everything the program has written so far, without taking it.
    QByteArray received() const;
    // Takes what the program has written so far, reading the master once more first.
    QByteArray readAvailable();
    // Runs the event loop until at least count bytes have been received.
    bool waitForReceived(qsizetype count, int timeoutMs = 5000);

    // Closes the master side: to the program the link has dropped.
    void closeMaster();

private:
    void drainMaster();
    void flushOutgoing();

    int m_master = -1;
    // Held open so the master never sees a hang-up while the program has the port closed.
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_retryTimer = nullptr;
    QByteArray m_received;
    QByteArray m_outgoing;
};

#endif // PTYCHARGER_H
