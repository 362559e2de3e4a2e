/*
 * Runs the log file on this thread. run() wires the manager's signal and installs the handler
 * under the mutex that abandon() takes, releases waitReady, then serves lines until quit.
 */
#include "logthread.h"

#include "logfile.h"
#include "logmanager.h"

#include <QCoreApplication>

LogThread::LogThread(LogManager* manager, const QString& path)
    : QThread(manager)
    , m_manager(manager)
    , m_path(path)
{
}

void LogThread::abandon()
{
    QMutexLocker lock(&m_mutex);
    m_manager = nullptr;
}

void LogThread::run()
{
    LogFile file(m_path);
    {
        QMutexLocker lock(&m_mutex);
        // Abandoned before starting: ends without touching the manager.
        if (!m_manager)
            return;
        connect(m_manager, &LogManager::writeLog, &file, &LogFile::writeLog);
        qInstallMessageHandler(&LogManager::messageHandler);
    }
    m_ready.release();
    exec();
    // Lines queued before stop() removed the handler still reach the file.
    QCoreApplication::sendPostedEvents(&file, QEvent::MetaCall);
}
