#include "logmanager.h"

#include "logthread.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>

namespace {
LogManager* g_instance = nullptr;
// A message produced while a line is being handed on must not come back here.
thread_local bool t_inHandler = false;
} // namespace

LogManager* LogManager::instance()
{
    if (!g_instance)
        g_instance = new LogManager;
    return g_instance;
}

void LogManager::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

LogManager::~LogManager()
{
    stop();
}

void LogManager::setLogFile(const QString& path)
{
    if (m_thread)
        return;
    m_logFile = path;
    m_thread = new LogThread(this, path);
    m_thread->start(QThread::InheritPriority);
    // The lines that follow start-up belong in the file too.
    m_thread->waitReady(1000);
}

void LogManager::stop(int msecs)
{
    qInstallMessageHandler(nullptr);
    if (!m_thread)
        return;
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(msecs))) {
        // Deleting a running thread would abort the program. The thread no longer reaches
        // this object and cleans up after itself if it ever ends.
        m_thread->abandon();
        m_thread->setParent(nullptr);
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    }
    m_thread = nullptr;
}

QString LogManager::kindWord(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("error");
    default:
        return QStringLiteral("info");
    }
}

QString LogManager::formatLine(const QDateTime& time, const QString& text)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char(' ') + text.left(512);
}

void LogManager::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (t_inHandler || !g_instance)
        return;
    t_inHandler = true;
    Q_EMIT g_instance->writeLog(kindWord(type), formatLine(QDateTime::currentDateTime(), message));
    t_inHandler = false;
}

namespace {
constexpr QLatin1String kLogPrefix("veredod-");
constexpr QLatin1String kLogSuffix(".log");
constexpr qsizetype kLogStampDigits = 8; // MMddhhmm

// "veredod-MMddhhmm.log", the stamp in ASCII digits: the names this program gives its logs.
// Checked by hand rather than with a pattern: this runs at every start, and a pattern would
// bring the regular expression engine in for nothing else.
bool isOwnLogName(QStringView name)
{
    if (name.size() != kLogPrefix.size() + kLogStampDigits + kLogSuffix.size() ||
        !name.startsWith(kLogPrefix) || !name.endsWith(kLogSuffix))
        return false;
    const QStringView stamp = name.mid(kLogPrefix.size(), kLogStampDigits);
    return std::all_of(stamp.begin(), stamp.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
} // namespace

void LogManager::removeOldLogs(const QString& logsDir, const QDate& today)
{
    QDir dir(logsDir);
    if (!dir.exists())
        return;
    const QString todayMonthDay = today.toString(QStringLiteral("MMdd"));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!isOwnLogName(name))
            continue;
        // The name has no year: a file of another day is older than today (a file of
        // December seen in January included); one of today's month and day but last
        // modified before today is a year old.
        const bool otherDay = QStringView(name).mid(kLogPrefix.size(), 4) != todayMonthDay;
        if (otherDay || entry.lastModified().date() < today) {
            qDebug() << "remove file" << entry.fileName();
            QFile::remove(entry.absoluteFilePath());
        }
    }
}
