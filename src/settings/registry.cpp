/*
 * Reads and writes named values under registry-style key paths, all kept in the one INI file that
 * AppPaths::registryFile() names. Each key path becomes one section and each value name one entry
 * in it, with "\" and "/" turned into "|". Every call opens the file afresh. Writes go through
 * write(), which makes the directory, applies the change, syncs and then calls makePrivateFile on
 * the file.
 */
#include "registry.h"

#include "apppaths.h"

#include <QFileInfo>
#include <QSettings>

#include <functional>

const QString Registry::kalvoKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\kalvo");
const QString Registry::desktopKey = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop");

namespace {
// A registry path becomes one INI section; QSettings would read "\" and "/" as nesting.
QString section(const QString& key)
{
    // Example: "HKEY_CURRENT_USER\Software\kalvo" becomes the section
    // "HKEY_CURRENT_USER|Software|kalvo".
    QString s = key;
    s.replace(QLatin1Char('\\'), QLatin1Char('|')).replace(QLatin1Char('/'), QLatin1Char('|'));
    return s;
}

QString entry(const QString& key, const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('|')).replace(QLatin1Char('/'), QLatin1Char('|'));
    // The only "/" left is the one between section and name, so QSettings sees exactly one group
    // level.
    return section(key) + QLatin1Char('/') + n;
}

// Returns false and never runs `change` when the directory cannot be made.
bool write(const std::function<void(QSettings&)>& change)
{
    const QString file = AppPaths::registryFile();
    if (!AppPaths::makePrivateDir(QFileInfo(file).absolutePath()))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    change(settings);
    // sync() writes the file before makePrivateFile is applied to it. The result is the QSettings
    // status read after both steps.
    settings.sync();
    AppPaths::makePrivateFile(file);
    return settings.status() == QSettings::NoError;
}
} // namespace

QVariant Registry::value(const QString& key, const QString& name, const QVariant& defaultValue)
{
    QSettings settings(AppPaths::registryFile(), QSettings::IniFormat);
    return settings.value(entry(key, name), defaultValue);
}

bool Registry::contains(const QString& key, const QString& name)
{
    QSettings settings(AppPaths::registryFile(), QSettings::IniFormat);
    return settings.contains(entry(key, name));
}

bool Registry::setValue(const QString& key, const QString& name, const QVariant& value)
{
    return write([&](QSettings& s) { s.setValue(entry(key, name), value); });
}

bool Registry::remove(const QString& key, const QString& name)
{
    return write([&](QSettings& s) { s.remove(entry(key, name)); });
}
