/*
 * Implements the Desktop helpers on top of Qt and the project's helper classes. Placement and the
 * work area come from the primary screen. The wallpaper goes through WallpaperSetter, with the
 * placement read back from Registry. Autostart goes through AutoStart, the OS name comes from
 * QSysInfo, and addresses go to QDesktopServices. Two test seams are file-level state: the URL
 * opener, which is guarded by a mutex, and the work-area override, which has no lock.
 */
#include "desktop.h"

#include "autostart.h"
#include "registry.h"
#include "wallpapersetter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

namespace {
const QString kTileWallpaper = QStringLiteral("TileWallpaper");
const QString kWallpaperStyle = QStringLiteral("WallpaperStyle");

QMutex g_openerMutex;
Desktop::UrlOpener g_opener;
// GUI thread only, as every window that asks.
QRect g_workArea;

// Falls back to the compile-time word size when Qt reports no architecture. Otherwise, names
// containing "64" (x86_64, arm64) count as 64-bit, and so does s390x, which has no "64" in it.
QString bitness()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch.isEmpty())
        return QSysInfo::WordSize == 64 ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
    return arch.contains(QLatin1String("64")) || arch == QLatin1String("s390x")
               ? QStringLiteral("64-bit")
               : QStringLiteral("32-bit");
}
} // namespace

// Example: the screen (0,0,1920,1080) and the size 800x600 give x = (1920-800)/2 = 560 and y =
// (1080-600)/2 - 100 = 140.
QPoint Desktop::centeredPosition(const QRect& screen, const QSize& size)
{
    // The screen's own origin counts when the primary screen is not at (0, 0).
    return QPoint(screen.x() + (screen.width() - size.width()) / 2,
                  screen.y() + (screen.height() - size.height()) / 2 - 100);
}

void Desktop::centerWindow(QWidget* widget)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Does nothing when there is no widget or no primary screen.
    if (!widget || !screen)
        return;
    widget->move(centeredPosition(screen->geometry(), widget->size()));
}

QRect Desktop::workArea()
{
    // Windows gives the work area with exclusive right and bottom edges; (right-1, bottom-1)
    // is its last pixel, which is what QRect's right() and bottom() already are.
    if (!g_workArea.isEmpty())
        return g_workArea;
    // Without an override, availableGeometry() already leaves out panels and task bars.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool Desktop::setWallpaper(const QString& picturePath)
{
    const WallpaperSetter setter;
    // placementFromValue() receives -1 when no placement was ever stored.
    const bool ok =
        setter.setWallpaper(picturePath, WallpaperSetter::placementFromValue(wallpaperPlacement()));
    qDebug() << "setWallpaper->" << picturePath << ok;
    return ok;
}

void Desktop::setWallpaperPlacement(const QString& tile, const QString& style)
{
    Registry::setValue(Registry::desktopKey, kTileWallpaper, tile);
    Registry::setValue(Registry::desktopKey, kWallpaperStyle, style);
}

int Desktop::wallpaperPlacement()
{
    // Nothing stored: the user never chose, and the desktop keeps its own option.
    if (!Registry::contains(Registry::desktopKey, kTileWallpaper) &&
        !Registry::contains(Registry::desktopKey, kWallpaperStyle))
        return -1;
    // Tiling wins over the style: the stored pair ("1","2") still reads as 1.
    if (Registry::value(Registry::desktopKey, kTileWallpaper).toInt() == 1)
        return 1;
    return Registry::value(Registry::desktopKey, kWallpaperStyle).toInt();
}

void Desktop::setAutoRun(bool on)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (on)
        qDebug() << "setAutoRun" << program;
    // The result of write() is dropped, so a failed write leaves only AutoStart's debug line.
    // Switching off rewrites the entry rather than deleting it, which is how
    // setAutoRunOnFirstRun() tells "off" from "never set".
    AutoStart::write(program, on);
}

bool Desktop::setAutoRunOnFirstRun()
{
    if (QFileInfo::exists(AutoStart::entryFile()))
        return false;
    setAutoRun(true);
    return true;
}

bool Desktop::osVersionName(QString& name)
{
    QString kernel = QSysInfo::kernelType();
    // Capitalises the kernel type, e.g. "linux" becomes "Linux". The result reads "<product>,
    // Linux <kernel version>, 64-bit", and the kernel part is left out when no kernel version is
    // reported.
    if (!kernel.isEmpty())
        kernel[0] = kernel.at(0).toUpper();
    name += QSysInfo::prettyProductName();
    if (!QSysInfo::kernelVersion().isEmpty())
        name += QStringLiteral(", ") + kernel + QLatin1Char(' ') + QSysInfo::kernelVersion();
    name += QStringLiteral(", ") + bitness();
    // Always true, because a bitness is always appended.
    return true;
}

bool Desktop::openUrl(const QString& url)
{
    qDebug() << "openUrl->" << url;
    const QUrl target(url.trimmed());
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qDebug() << "openUrl: refused, not an http(s) address->" << url;
        return false;
    }
    UrlOpener opener;
    {
        QMutexLocker lock(&g_openerMutex);
        // The opener is copied under the lock and called outside it, so a slow opener does not
        // hold the mutex and can itself call setUrlOpener() without a deadlock.
        opener = g_opener;
    }
    return opener ? opener(target) : QDesktopServices::openUrl(target);
}

void Desktop::setUrlOpener(const UrlOpener& opener)
{
    QMutexLocker lock(&g_openerMutex);
    g_opener = opener;
}

void Desktop::setWorkArea(const QRect& area)
{
    // No lock is taken, so this call belongs on the GUI thread, like the callers of workArea().
    g_workArea = area;
}
