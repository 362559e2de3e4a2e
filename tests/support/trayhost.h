#pragma once

#include <QProcess>
#include <QString>

class QMenu;
class QWidget;

// trayer as the tray host on the test's X server: a small panel in a corner that reserves no
// screen space from other windows. Stopped when the object goes.
class TrayHost
{
public:
    TrayHost() = default;
    ~TrayHost();

    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts trayer and waits until the application sees a tray; false with the reason in
    // lastError() (trayer missing, another tray host already there, no tray showed up).
    bool start();
    void stop();
    QString lastError() const { return m_lastError; }

    // The window that shows the application's tray icon inside the host, once the host has
    // taken it in and shows it; null before. The host
    // reparents it and Qt does not follow, so QSystemTrayIcon::geometry() keeps saying (0,0);
    // the pointer is placed relative to this window instead.
    static QWidget* iconWindow();
    // Clicks the middle of the icon `times` times with `button` ("1" left, "3" right).
    static bool clickIcon(const QString& button, int times);
    // Right-clicks the icon until `menu` shows, a few tries at most: a click that lands while
    // another test's window passes over the host, or while the host still moves the icon,
    // opens nothing, and a right click on an icon whose menu is closed is harmless.
    static bool openMenu(const QMenu* menu);

private:
    QProcess m_trayer;
    QString m_lastError;
};
