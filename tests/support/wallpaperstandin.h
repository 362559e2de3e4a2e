#pragma once

#include "savedenvironment.h"

#include <QString>

// A plain X server as far as the wallpaper setter can tell: no desktop session named in the
// environment, and first on the PATH an xwallpaper stand-in that appends to a record file a
// line "@@ xwallpaper", then one line per argument. The photos a clock fetches become the
// wallpaper; this way the machine's desktop is never touched. The environment is restored
// when the object goes.
class WallpaperStandIn
{
public:
    // The stand-in and its record go into `folder`, made when missing.
    explicit WallpaperStandIn(const QString& folder);

    WallpaperStandIn(const WallpaperStandIn&) = delete;
    WallpaperStandIn& operator=(const WallpaperStandIn&) = delete;

    bool isValid() const { return m_valid; }
    QString recordPath() const { return m_recordPath; }

private:
    bool m_valid = false;
    QString m_recordPath;
    SavedEnvironment m_environment;
};
