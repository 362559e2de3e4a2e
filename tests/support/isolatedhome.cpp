#include "isolatedhome.h"

#include "apppaths.h"

#include <QDir>
#include <QFile>

IsolatedHome::IsolatedHome()
{
    if (!m_dir.isValid())
        return;
    set("HOME", path());
    set("VEREDOD_HOME", dataRoot());
    set("XDG_CONFIG_HOME", configDir());
    set("XDG_CACHE_HOME", cacheDir());
    set("XDG_DATA_HOME", filePath(QStringLiteral("share")));
    // The program's one-copy socket lives here: a test's copy never meets the user's.
    const QString runtime = filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set("XDG_RUNTIME_DIR", runtime);
    // An X11 session whatever the developer's desktop is: a Wayland one would send the hotkey
    // to the desktop's own portal. A test of the Wayland route says so itself.
    set("XDG_SESSION_TYPE", QStringLiteral("x11"));
    m_environment.unset("WAYLAND_DISPLAY");
    AppPaths::reset();
}

IsolatedHome::~IsolatedHome()
{
    m_environment.restore();
    AppPaths::reset();
}

QString IsolatedHome::dataRoot() const
{
    return filePath(QStringLiteral("data"));
}

bool IsolatedHome::writeServiceSettings(const QString& restHost) const
{
    QDir().mkpath(dataRoot());
    QFile ini(QDir(dataRoot()).filePath(QStringLiteral("service.ini")));
    return ini.open(QIODevice::WriteOnly) &&
           ini.write("[Service]\nRestHost=" + restHost.toUtf8() + "\n") >= 0;
}

QString IsolatedHome::configDir() const
{
    return filePath(QStringLiteral("config"));
}

QString IsolatedHome::cacheDir() const
{
    return filePath(QStringLiteral("cache"));
}

void IsolatedHome::set(const char* name, const QString& value)
{
    m_environment.set(name, QFile::encodeName(value));
}
