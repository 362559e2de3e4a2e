/*
 * Finds the companion program and launches it with a command and the application key. The folder
 * is fixed when the object is built: a given folder first, then the process-wide default from
 * setDefaultFolder(), then the executable's folder. start() and stop() both go through run(),
 * which checks the file before a detached launch.
 */
#include "companion.h"

#include "apppaths.h"
#include "servicesettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString Companion::programName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Vozozera.exe");
#else
    return QStringLiteral("Vozozera");
#endif
}

namespace {
QString& defaultFolder()
{
    // Function-local static shared by every Companion, and set without a lock.
    static QString folder;
    return folder;
}
} // namespace

void Companion::setDefaultFolder(const QString& folder)
{
    defaultFolder() = folder;
}

Companion::Companion(const QString& folder)
    : m_folder(!folder.isEmpty()            ? folder
               : !defaultFolder().isEmpty() ? defaultFolder()
                                            : AppPaths::executableDir())
{
}

QString Companion::programPath() const
{
    return QDir(m_folder).filePath(programName());
}

bool Companion::start() const
{
    qDebug() << "appstart...";
    return run(QStringLiteral("start"));
}

bool Companion::stop() const
{
    qDebug() << "appstop...";
    return run(QStringLiteral("stop"));
}

bool Companion::run(const QString& command) const
{
    const QString program = programPath();
    const QFileInfo info(program);
    // A missing or non-executable file is reported without any attempt to launch it.
    if (!info.isFile() || !info.isExecutable()) {
        qDebug() << "companion->" << program << "missing, not told" << command;
        return false;
    }
    qint64 pid = 0;
    // The companion's own folder becomes its working directory; the pid is used only in the debug
    // line.
    if (!QProcess::startDetached(program, {command, applicationKey()}, m_folder, &pid)) {
        qDebug() << "companion->" << program << "failed to start with" << command;
        return false;
    }
    qDebug() << "companion->" << command << "pid" << pid;
    return true;
}
