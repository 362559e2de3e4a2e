#pragma once

#include "traycontroller.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <set>

// What the tray tests share: waiting senders as the chat manager answers for them, and
// icons as pictures to compare.
namespace TrayTest {

// The smallest of `senders`, read at each call; the set must outlive the function.
TrayController::WaitingSender smallestOf(const std::set<qint64>& senders);

QImage imageOf(const QIcon& icon);
QImage imageOf(const QString& path);

} // namespace TrayTest
