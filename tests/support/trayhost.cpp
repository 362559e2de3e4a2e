/*
 * Runs trayer as the tray panel on the test's X server and reaches the application's tray icon
 * inside it through xdotool. start checks that trayer exists and that no tray is there yet,
 * launches it and waits until Qt reports a tray; stop terminates it and kills it if the bounded
 * wait runs out. iconWindow accepts Qt's tray icon window only once the server reports it
 * reparented and viewable. clickIcon and openMenu both go through iconWindow, so their clicks aim
 * at the icon where it really is.
 */
#include "trayhost.h"

#include "xdotool.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check

// Whether the server shows `window` inside another window: the host has reparented it and
// mapped it. Until then a pointer placed relative to it lands wherever the window would be.
bool isDocked(xcb_window_t window)
{
    // A connection of its own on each call, to the display the environment names; the guard
    // disconnects on every return.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(connection,
                                                                               xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return false;
    // Replies are allocated by xcb and released with std::free; a null reply, such as for a window
    // that is gone, makes the answer false.
    const std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), std::free);
    const std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        std::free);
    // A parent other than the root means the host has taken the window in.
    return tree && attributes && tree->parent != tree->root &&
           attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}
} // namespace

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        m_lastError = QStringLiteral("trayer is needed as the tray host");
        return false;
    }
    // With a tray already present, the wait below would succeed at once against a host this object
    // does not run.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_lastError = QStringLiteral("another tray host runs already");
        return false;
    }
    m_trayer.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--heighttype"),
                    QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24"),
                    QStringLiteral("--SetDockType"), QStringLiteral("false"),
                    QStringLiteral("--SetPartialStrut"), QStringLiteral("false"),
                    QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!m_trayer.waitForStarted(kWaitMs)) {
        m_lastError = QStringLiteral("trayer did not start: ") + m_trayer.errorString();
        return false;
    }
    // Launching is not enough: Qt must see the tray before icons can dock.
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWaitMs)) {
        m_lastError = QStringLiteral("no tray showed up on the display");
        return false;
    }
    return true;
}

void TrayHost::stop()
{
    // Returns at once when trayer was never started or has already ended, so the destructor may
    // follow an explicit stop.
    if (m_trayer.state() == QProcess::NotRunning)
        return;
    m_trayer.terminate();
    if (!m_trayer.waitForFinished(kWaitMs))
        m_trayer.kill();
    // A second wait collects the process after kill.
    m_trayer.waitForFinished(kWaitMs);
}

QWidget* TrayHost::iconWindow()
{
    const QList<QWidget*> all = QApplication::topLevelWidgets();
    for (QWidget* widget : all) {
        // Compared by class name, the only thing that tells Qt's tray icon window apart here; it
        // must also be shown and docked.
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
            widget->isVisible() && isDocked(static_cast<xcb_window_t>(widget->winId())))
            return widget;
    }
    return nullptr;
}

bool TrayHost::clickIcon(const QString& button, int times)
{
    const QWidget* icon = iconWindow();
    if (!icon)
        return false;
    // The centre is in the widget's own coordinates, which xdotool's --window makes relative to
    // that window.
    const QPoint centre = icon->rect().center();
    // No --sync: it waits for the pointer to move, which never comes when the pointer is
    // already there (a second click on the same icon); the server keeps the order anyway.
    return XdoTool::run({QStringLiteral("mousemove"), QStringLiteral("--window"),
                         QString::number(icon->winId()), QString::number(centre.x()),
                         QString::number(centre.y()), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QString::number(times),
                         QStringLiteral("--delay"), QStringLiteral("60"), button});
}

bool TrayHost::openMenu(const QMenu* menu)
{
    constexpr int kTries = 5;
    // 20000 / 5 gives 4000 ms for the menu after each click.
    constexpr int kTryMs = kWaitMs / kTries;
    for (int i = 0; i < kTries; ++i) {
        // Each try waits again for the icon, since the host may have moved it in the meantime.
        if (!QTest::qWaitFor([] { return iconWindow() != nullptr; }, kWaitMs))
            return false;
        if (!clickIcon(QStringLiteral("3"), 1))
            return false;
        if (QTest::qWaitFor([menu] { return menu->isVisible(); }, kTryMs))
            return true;
    }
    return false;
}
