#pragma once

#include "hotkey.h"

#include <QString>
#include <QStringList>

#include <functional>

// The user's preferences in config.ini (section "Config") in the data root. Loaded at first
// use, written only by save().
class Config
{
public:
    static Config* instance();
    static void destroy();

    // Runs when an instance finds no config.ini (a first run). Start-up points it at the
    // desktop's start-with-the-session switch; settings themselves know nothing of desktops.
    static void setFirstRunAction(const std::function<void()>& action);

    bool autoRun() const { return m_autoRun; }
    bool autoLogin() const { return m_autoLogin; }
    bool showTooltip() const { return m_showTooltip; }
    bool soundNotify() const { return m_soundNotify; }
    bool onlineRemind() const { return m_onlineRemind; }
    bool closeHide() const { return m_closeHide; }
    int virtualKey() const { return m_hotkey.virtualKey; }
    int modifiers() const { return m_hotkey.modifiers; }
    QString keys() const { return m_keys; }
    QStringList keyParts() const { return m_hotkey.parts; }
    // False when the key text cannot be registered; hotkeyError() says why.
    bool hotkeyValid() const { return m_hotkey.isValid(); }
    QString hotkeyError() const;

    void setAutoRun(bool on) { m_autoRun = on; }
    void setAutoLogin(bool on) { m_autoLogin = on; }
    void setShowTooltip(bool on) { m_showTooltip = on; }
    void setSoundNotify(bool on) { m_soundNotify = on; }
    void setOnlineRemind(bool on) { m_onlineRemind = on; }
    void setCloseHide(bool on) { m_closeHide = on; }
    void setKeys(const QString& keys);

    void load(const QString& path);
    bool save();

private:
    Config();
    void parseKeys();

    bool m_autoRun = true;
    bool m_autoLogin = false;
    bool m_showTooltip = true;
    bool m_soundNotify = true;
    bool m_onlineRemind = true;
    bool m_closeHide = true;
    QString m_keys = QStringLiteral("ctrl+alt+h");
    Hotkey m_hotkey;
};
