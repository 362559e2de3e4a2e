#pragma once

#include <QString>

// Makes each new large photo the desktop wallpaper without holding up the clock: the
// desktop's tool runs on the global thread pool. Every photo gets a file name of its own
// (a JPEG copy of the downloaded picture), because some desktops ignore a new picture set
// under a path they already show; the download itself keeps its name and may be
// overwritten by the next one meanwhile.
//
// The pool task gets its own copies of the paths and touches nothing of this object. When
// photos come faster than the desktop takes them, a task that finds a newer photo
// requested skips its own.
class WallpaperFollower
{
public:
    // `dir` is where the per-photo names are made (the girls folder, which bounds them).
    explicit WallpaperFollower(const QString& dir);

    // Starts making `picturePath` the wallpaper. Returns the per-photo file's name (in the
    // folder), or empty text when there is no picture.
    QString follow(const QString& picturePath);

    // The name of the latest per-photo file: the one the desktop may still be reading.
    QString currentName() const { return m_currentName; }

    // Waits for the tasks already started (tests, shutdown). False when the time ran out.
    static bool waitForIdle(int msecs = -1);

private:
    QString m_dir;
    QString m_currentName;
    int m_serial = 0;
};
