/*
 * Holds the user's settings in a singleton built on first use, read from config.ini in the data
 * root when that file exists and written back by save(). When the file is missing, a registered
 * first-run action runs instead and the built-in defaults stay. The hotkey text is parsed again
 * after loading and after every change.
 */
#include "config.h"

#include "apppaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

namespace {
Config* g_instance = nullptr;

// A function-local static, so the action can be set before any Config exists.
std::function<void()>& firstRunAction()
{
    static std::function<void()> action;
    return action;
}
} // namespace

Config* Config::instance()
{
    // destroy() deletes the instance; the next call builds a new one that reads the file again.
    if (!g_instance)
        g_instance = new Config;
    return g_instance;
}

void Config::setFirstRunAction(const std::function<void()>& action)
{
    firstRunAction() = action;
}

void Config::destroy()
{
    delete g_instance;
    g_instance = nullptr;
}

Config::Config()
{
    // The built-in key text gives the starting modifiers for a four-part text.
    m_hotkey = Hotkey::parse(m_keys, 0);
    const QString path = AppPaths::configFile();
    if (!QFileInfo::exists(path)) {
        // The file is written at the first save.
        if (firstRunAction())
            firstRunAction()();
    } else {
        load(path);
    }
    // Parses whichever key text is now in place: the file's, or the built-in one when there is no
    // file.
    parseKeys();
}

void Config::load(const QString& path)
{
    // A key missing from an existing file reads as false or empty, not as the default.
    QSettings ini(path, QSettings::IniFormat);
    m_autoRun = ini.value(QStringLiteral("/Config/AutoRun"), false).toBool();
    m_autoLogin = ini.value(QStringLiteral("/Config/AutoLogin"), false).toBool();
    m_showTooltip = ini.value(QStringLiteral("/Config/ShowTooltip"), false).toBool();
    m_soundNotify = ini.value(QStringLiteral("/Config/SoundNotify"), false).toBool();
    m_onlineRemind = ini.value(QStringLiteral("/Config/OnlineRemind"), false).toBool();
    m_closeHide = ini.value(QStringLiteral("/Config/CloseHide"), false).toBool();
    m_keys = ini.value(QStringLiteral("/Config/Keys")).toString();
}

bool Config::save()
{
    QSettings ini(AppPaths::configFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/Config/AutoRun"), m_autoRun);
    ini.setValue(QStringLiteral("/Config/AutoLogin"), m_autoLogin);
    ini.setValue(QStringLiteral("/Config/ShowTooltip"), m_showTooltip);
    ini.setValue(QStringLiteral("/Config/SoundNotify"), m_soundNotify);
    ini.setValue(QStringLiteral("/Config/OnlineRemind"), m_onlineRemind);
    ini.setValue(QStringLiteral("/Config/CloseHide"), m_closeHide);
    ini.setValue(QStringLiteral("/Config/Keys"), m_keys);
    ini.sync();
    // Returns true whatever the status; a failure shows only in the log.
    if (ini.status() != QSettings::NoError)
        qDebug() << "Config::save failed->" << AppPaths::configFile();
    return true;
}

void Config::setKeys(const QString& keys)
{
    m_keys = keys;
    parseKeys();
}

void Config::parseKeys()
{
    // The previously parsed modifiers go in as the starting point for this parse.
    m_hotkey = Hotkey::parse(m_keys, m_hotkey.modifiers);
    qDebug() << "m_virtualKeyCode->" << m_hotkey.virtualKey;
    if (!m_hotkey.keyValid)
        qDebug() << "hotkey not registered->" << m_hotkey.error;
}

QString Config::hotkeyError() const
{
    // A bad key is reported before a bad modifier; an empty result means the hotkey can be used.
    if (!m_hotkey.keyValid)
        return m_hotkey.error;
    if (m_hotkey.modifiers == Hotkey::InvalidModifiers)
        return QStringLiteral("unknown modifier in ") + m_keys;
    return QString();
}
