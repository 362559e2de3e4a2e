#pragma once

#include "toolrunner.h"

#include <QProcessEnvironment>
#include <QString>

// Makes a picture the desktop wallpaper through the running desktop's own interface:
// gsettings for GNOME-like desktops, Cinnamon and MATE, the Plasma shell's scripting call
// over D-Bus, xfconf for XFCE, pcmanfm for LXQt/LXDE, and xwallpaper or feh on a plain X
// server. The desktop and the tools are found through the environment it is given, so that
// tests can point it at recording stand-ins.
//
// Some desktops keep the old picture when the same path is set again; callers that change the
// file's content should give each picture a new file name.
class WallpaperSetter
{
public:
    // Unchosen: the user never picked one, so the desktop keeps its own option (zoom, fill,
    // ...); only tools that have no such option of their own get the centre.
    enum class Placement { Centre, Tile, Stretch, Unchosen };
    enum class Session { Gnome, Cinnamon, Mate, Plasma, Xfce, Lxqt, Lxde, PlainX11 };

    explicit WallpaperSetter(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // Upper bound for each tool run.
    void setTimeout(int msecs) { m_runner.setTimeout(msecs); }
    Session session() const { return m_session; }

    // True when the desktop accepted the picture; placement failures are only logged.
    bool setWallpaper(const QString& picturePath, Placement placement) const;

    // From XDG_CURRENT_DESKTOP (a colon-separated list), then DESKTOP_SESSION; anything
    // unknown is treated as a plain X server.
    static Session detectSession(const QProcessEnvironment& environment);
    // The stored placement value (0 centre, 1 tile, 2 stretch; negative: none chosen;
    // others centre).
    static Placement placementFromValue(int value);

private:
    bool setWithGSettings(const QString& schema, const QString& pictureKey,
                          const QString& pictureValue, const QString& darkKey,
                          Placement placement) const;
    bool setPlasma(const QString& path, Placement placement) const;
    bool setXfce(const QString& path, Placement placement) const;
    bool setPcmanfm(const QString& program, const QString& path, Placement placement) const;
    bool setPlainX11(const QString& path, Placement placement) const;

    ToolRunner m_runner;
    Session m_session;
};
