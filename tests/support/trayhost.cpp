#include "trayhost.h"

#include "xdotool.h"

#include <QApplication>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check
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
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWaitMs)) {
        m_lastError = QStringLiteral("no tray showed up on the display");
        return false;
    }
    return true;
}

void TrayHost::stop()
{
    if (m_trayer.state() == QProcess::NotRunning)
        return;
    m_trayer.terminate();
    if (!m_trayer.waitForFinished(kWaitMs))
        m_trayer.kill();
    m_trayer.waitForFinished(kWaitMs);
}

QWidget* TrayHost::iconWindow()
{
    const QList<QWidget*> all = QApplication::topLevelWidgets();
    for (QWidget* widget : all) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
            widget->isVisible())
            return widget;
    }
    return nullptr;
}

bool TrayHost::clickIcon(const QString& button, int times)
{
    const QWidget* icon = iconWindow();
    if (!icon)
        return false;
    const QPoint centre = icon->rect().center();
    // No --sync: it waits for the pointer to move, which never comes when the pointer is
    // already there (a second click on the same icon); the server keeps the order anyway.
    return XdoTool::run({QStringLiteral("mousemove"), QStringLiteral("--window"),
                         QString::number(icon->winId()), QString::number(centre.x()),
                         QString::number(centre.y()), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QString::number(times),
                         QStringLiteral("--delay"), QStringLiteral("60"), button});
}
