/*
 * Gives the tray tests a WaitingSender that reads a live set of senders, and icons drawn as 16×16
 * ARGB32 images so their pixels compare alike.
 */
#include "traytest.h"

#include <QPixmap>

namespace TrayTest {

TrayController::WaitingSender smallestOf(const std::set<qint64>& senders)
{
    // Captured by reference: an empty set gives nullopt, {7, 3} gives 3.
    return [&senders]() -> std::optional<qint64> {
        if (senders.empty())
            return std::nullopt;
        return *senders.begin();
    };
}

QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const QString& path)
{
    return imageOf(QIcon(path));
}

} // namespace TrayTest
