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
    for (const Saved& saved : m_saved) {
        if (saved.wasSet)
            qputenv(saved.name.constData(), saved.value);
        else
            qunsetenv(saved.name.constData());
    }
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
    m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv(name, QFile::encodeName(value));
}
