#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QThread>

class LogManager;

// Owns the log file for the whole run; lines arrive by queued signal from any thread.
class LogThread : public QThread
{
    Q_OBJECT
public:
    LogThread(LogManager* manager, const QString& path);

    // Waits until the thread has installed the message handler (at most `ms`).
    bool waitReady(int ms) { return m_ready.tryAcquire(1, ms); }
    // The manager is going away while this thread is still stuck (a log file that does not
    // open or write): from now on it neither reads the manager nor installs the handler.
    void abandon();

protected:
    void run() override;

private:
    QMutex m_mutex;
    LogManager* m_manager;
    QString m_path;
    QSemaphore m_ready;
};
