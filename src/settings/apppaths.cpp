/*
 * Works out the program's folders from the executable's own location. Modules sit beside the
 * executable, or in the private library folder of an installed layout. The data root is computed
 * once under a mutex and cached until reset. Data files are names joined to that root, while the
 * cache and registry paths come from the user's standard locations.
 */
#include "apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {
// Guards g_dataRoot, where an empty value means the root has not been computed yet.
QMutex g_mutex;
QString g_dataRoot;

// Relative to the executable's folder; the install rules put the modules there.
const QString kPrivateLibDir = QStringLiteral("../lib/veredod");

bool writableDir(const QString& path)
{
    QFileInfo info(path);
    return info.isDir() && info.isWritable();
}
} // namespace

bool AppPaths::isInstalledLayout(const QString& executableDir)
{
    const QDir dir(executableDir);
    // Installed means the folder is named bin and ../lib/veredod exists beside it, e.g. /usr/bin
    // together with /usr/lib/veredod.
    return dir.dirName() == QLatin1String("bin") && QFileInfo(dir.filePath(kPrivateLibDir)).isDir();
}

QString AppPaths::moduleDirFor(const QString& executableDir)
{
    if (!isInstalledLayout(executableDir))
        return executableDir;
    return QDir::cleanPath(QDir(executableDir).filePath(kPrivateLibDir));
}

QString AppPaths::defaultDataRootFor(const QString& executableDir)
{
    // An installed program's bin/ holds programs, not anyone's data, even where the one
    // running it could write (root with /usr/bin, a ~/.local prefix).
    if (writableDir(executableDir) && !isInstalledLayout(executableDir))
        return executableDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString AppPaths::moduleDir()
{
    return moduleDirFor(executableDir());
}

QString AppPaths::executableDir()
{
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::dataRoot()
{
    QMutexLocker lock(&g_mutex);
    if (!g_dataRoot.isEmpty())
        return g_dataRoot;
    const QString home = qEnvironmentVariable("VEREDOD_HOME");
    if (!home.isEmpty()) {
        // The override folder is created first and then made absolute, so a relative VEREDOD_HOME
        // is resolved against the current folder at the first call.
        QDir().mkpath(home);
        g_dataRoot = QDir(home).absolutePath();
    } else {
        g_dataRoot = defaultDataRootFor(executableDir());
        QDir().mkpath(g_dataRoot);
    }
    return g_dataRoot;
}

QString AppPaths::dataFile(const QString& name)
{
    // The name is appended after a single slash, e.g. "logs" gives <root>/logs.
    return dataRoot() + QLatin1Char('/') + name;
}

QString AppPaths::configFile()
{
    return dataFile(QStringLiteral("config.ini"));
}

QString AppPaths::serviceFile()
{
    return dataFile(QStringLiteral("service.ini"));
}

QString AppPaths::logsDir()
{
    return dataFile(QStringLiteral("logs"));
}

QString AppPaths::userDataDir()
{
    return dataFile(QStringLiteral("UserData"));
}

QString AppPaths::pluginsDir()
{
    return moduleDir() + QStringLiteral("/plugins");
}

QString AppPaths::cacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString AppPaths::registryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kalvo/registry.ini");
}

bool AppPaths::makePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // Owner read, write and search only (0700); group and others lose all access.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

bool AppPaths::makePrivateFile(const QString& path)
{
    // Owner read and write only (0600); the file must already exist.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void AppPaths::reset()
{
    QMutexLocker lock(&g_mutex);
    g_dataRoot.clear();
}
