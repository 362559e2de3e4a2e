#include "logfile.h"

#include <QScopeGuard>

LogFile::LogFile(const QString& path, QObject* parent)
    : QObject(parent)
    , m_file(path)
    , m_path(path)
{
}

LogFile::~LogFile()
{
    QMutexLocker lock(&m_mutex);
    m_file.close();
}

namespace {
// A warning raised while a line is written would come straight back here on this thread.
thread_local bool t_writing = false;
} // namespace

void LogFile::writeLog(const QString& msgkind, const QString& log)
{
    if (t_writing)
        return;
    QMutexLocker lock(&m_mutex);
    t_writing = true;
    const auto done = qScopeGuard([] { t_writing = false; });
    // A file that cannot be opened drops the line; the next line tries again.
    if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray line = msgkind.toUtf8();
    line += ' ';
    line += log.toUtf8();
    line += "\r\n";
    // Unbuffered write, so a crash loses nothing that was logged before it.
    m_file.write(line);
    m_file.flush();
}
