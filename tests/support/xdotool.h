#pragma once

#include <QString>
#include <QStringList>

// xdotool on the test's X server: keys and pointer moves go through XTEST, as a user's would.
namespace XdoTool {

// Runs xdotool with `arguments`; true when it ended normally with status 0.
bool run(const QStringList& arguments);
// "xdotool key <keys>", e.g. "ctrl+alt+h".
bool key(const QString& keys);

} // namespace XdoTool
