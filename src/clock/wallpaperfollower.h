#pragma once

#include <QImage>
#include <QString>

// Makes each new large photo the desktop wallpaper without holding up the clock: the JPEG is
// written and the desktop's tool runs on the global thread pool. Every photo gets a file name
// of its own, because some desktops ignore a new picture set under a path they already show.
//
// The pool task gets its own copies of the image and the path and touches nothing of this
// object. When photos come faster than the desktop takes them, a task that finds a newer
// photo requested skips its own.
class WallpaperFollower
{
public:
    // `dir` is where the per-photo files are made (the girls folder, which bounds them). The
    // newest file already there is taken as the one the desktop shows.
    explicit WallpaperFollower(const QString& dir);

    // Starts making `picture` the wallpaper. Returns the per-photo file's name (in the
    // folder), or empty text when there is no picture.
    QString follow(const QImage& picture);

    // The name of the latest per-photo file: the one the desktop may still be reading.
    QString currentName() const { return m_currentName; }

    // The newest per-photo file in `dir` (by time written), or empty text.
    static QString newestIn(const QString& dir);

    // Waits for the tasks already started (tests, shutdown). False when the time ran out.
    static bool waitForIdle(int msecs = -1);

private:
    QString m_dir;
    QString m_currentName;
    int m_serial = 0;
};
