#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QUrl;
class QWidget;

// The program's hooks into the desktop: window placement, wallpaper, start with the
// session, the OS name and the browser. They keep no state of their own.
namespace Desktop {

// Moves the widget to the middle of the screen, raised by 100 pixels.
void centerWindow(QWidget* widget);
// The screen minus panels and task bars, as the rectangle (left, top)-(right-1, bottom-1).
QRect workArea();

// Makes the picture file the desktop wallpaper, with the desktop's own interface.
// Returns true when the desktop accepted it. Safe to call from any thread. Give each new
// picture a new file name: some desktops keep showing the old one when the path repeats.
bool setWallpaper(const QString& picturePath);
// Placement as the Windows build stores it: centre ("0","0"), tile ("1","0"),
// stretch ("0","2"). Takes effect at the next setWallpaper().
void setWallpaperPlacement(const QString& tile, const QString& style);
// 1 when tiled, otherwise the style value (0 centre, 2 stretch); -1 when none was ever
// chosen, which leaves the desktop's own placement alone.
int wallpaperPlacement();

// Starts the program with the desktop session (XDG autostart entry), or stops doing so.
void setAutoRun(bool on);
// The first run's switch-on: only when there is no entry yet. An entry the user switched
// off (Hidden=true) stays off, however often config.ini is missing at start.
bool setAutoRunOnFirstRun();

// Appends the OS name, version and bitness to `name`; true when a name was added.
bool osVersionName(QString& name);

// Opens an http or https address in the default browser; anything else is refused (and
// logged). Returns true when the address was handed on.
bool openUrl(const QString& url);

// Seams for tests.
// Where centerWindow() puts a widget of `size` on a screen with the geometry `screen`.
QPoint centeredPosition(const QRect& screen, const QSize& size);
// Replaces the hand-off to the browser; an empty function restores QDesktopServices.
using UrlOpener = std::function<bool(const QUrl&)>;
void setUrlOpener(const UrlOpener& opener);
// Replaces the work area that workArea() answers; an empty rectangle restores the screen's.
void setWorkArea(const QRect& area);

} // namespace Desktop
