/*
 * Writes an executable xwallpaper shell script into the folder that appends its arguments to
 * record.txt, then clears the desktop-session variables and puts the folder first on PATH. m_valid
 * is set only after every step succeeds; an early return leaves the environment unchanged.
 */
#include "wallpaperstandin.h"

#include <QDir>
#include <QFile>

WallpaperStandIn::WallpaperStandIn(const QString& folder)
    : m_recordPath(QDir(folder).filePath(QStringLiteral("record.txt")))
{
    if (!QDir().mkpath(folder))
        return;
    QFile stub(QDir(folder).filePath(QStringLiteral("xwallpaper")));
    if (!stub.open(QIODevice::WriteOnly))
        return;
    // The record path sits inside single quotes in the script.
    stub.write(QStringLiteral("#!/bin/sh\n"
                              "{ printf '%s\\n' '@@ xwallpaper'; for a in \"$@\"; do printf "
                              "'%s\\n' \"$a\"; done; } >> '%1'\n")
                   .arg(m_recordPath)
                   .toUtf8());
    stub.close();
    if (!stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner))
        return;
    m_environment.unset("XDG_CURRENT_DESKTOP");
    m_environment.unset("DESKTOP_SESSION");
    // Placed first on PATH so that this xwallpaper is found before any other.
    m_environment.set("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
    m_valid = true;
}
