#pragma once

#include <QString>
#include <QStringList>

class QProcessEnvironment;

namespace Desktop {

// A Wayland session: XDG_SESSION_TYPE says so, or a Wayland display is set.
bool isWaylandSession(const QProcessEnvironment& env);

// The Qt platform to run on, or empty to leave Qt's own choice. On a Wayland session the
// frameless windows cannot place themselves (pop-ups at the work area's corner, the window
// centred), so the program runs through XWayland ("xcb") unless the user chose a platform
// (QT_QPA_PLATFORM, -platform) or there is no X display to run on. `args` are the command
// line with the program's name first.
QString chooseQtPlatform(const QProcessEnvironment& env, const QStringList& args);

// Sets QT_QPA_PLATFORM as chooseQtPlatform() decides; call before QApplication exists.
void applyQtPlatformChoice(int argc, char** argv);

} // namespace Desktop
