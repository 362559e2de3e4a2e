#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QScreen;

// A picture of what the user sees in an area of the screen, for the tests that look at
// windows on a real X server. When VEREDOD_SHOTS names a folder, it is kept there as
// <name>.png.
namespace Screenshot {

QImage take(QScreen* screen, const QRect& area, const QString& name);

} // namespace Screenshot
