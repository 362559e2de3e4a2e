/*
 * Keeps the service addresses and keys. defaults() gives built-in local values, and load() lays
 * the non-empty values of an INI [Service] group over them. current() loads once from
 * AppPaths::serviceFile() and caches the result, and setCurrent() replaces that cache. A separate
 * process-wide application key string sits beside it, and one mutex guards both.
 */
#include "servicesettings.h"

#include "apppaths.h"

#include <QMutex>
#include <QSettings>
#include <optional>

namespace {
// Guards both g_current and g_appKey.
QMutex g_mutex;
std::optional<ServiceSettings> g_current;
QString g_appKey;
} // namespace

ServiceSettings ServiceSettings::defaults()
{
    ServiceSettings s;
    s.restHost = QStringLiteral("127.0.0.1:18090");
    s.siteUrl = QStringLiteral("http://127.0.0.1:18090/site");
    s.spaceUrl = QStringLiteral("http://127.0.0.1:18090/space");
    s.pageUrl = QStringLiteral("http://127.0.0.1:18090/u/");
    s.registerUrl = QStringLiteral("http://127.0.0.1:18090/site");
    s.ipEchoUrl = QStringLiteral("http://127.0.0.1:18090/ip");
    s.appKey = QStringLiteral("7D40EAEAFF959D038604111CA3127173");
    return s;
}

ServiceSettings ServiceSettings::load(const QString& iniPath)
{
    ServiceSettings s = defaults();
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Service"));
    // A key that is missing, or empty after trimming, keeps the default, so the file cannot blank
    // a field. updateKey has no default and stays empty unless given.
    auto read = [&ini](const char* key, QString& field) {
        const QString value = ini.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty())
            field = value;
    };
    read("RestHost", s.restHost);
    read("SiteUrl", s.siteUrl);
    read("SpaceUrl", s.spaceUrl);
    read("PageUrl", s.pageUrl);
    read("RegisterUrl", s.registerUrl);
    read("IpEchoUrl", s.ipEchoUrl);
    read("AppKey", s.appKey);
    read("UpdateKey", s.updateKey);
    return s;
}

ServiceSettings ServiceSettings::current()
{
    QMutexLocker lock(&g_mutex);
    // Loading happens under the lock, so the file is read at most once. A setCurrent() before the
    // first current() means it is never read.
    if (!g_current)
        g_current = load(AppPaths::serviceFile());
    // Returned by value, so a later setCurrent() does not change what callers already hold.
    return *g_current;
}

void ServiceSettings::setCurrent(const ServiceSettings& settings)
{
    QMutexLocker lock(&g_mutex);
    g_current = settings;
}

QString applicationKey()
{
    QMutexLocker lock(&g_mutex);
    return g_appKey;
}

void setApplicationKey(const QString& key)
{
    QMutexLocker lock(&g_mutex);
    g_appKey = key;
}
