#include "isolatedhome.h"

#include "apppaths.h"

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
