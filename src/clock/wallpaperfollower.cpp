/*
 * Makes each photo the desktop wallpaper off the calling thread. Each call picks a new file name,
 * takes the next generation number and queues a pool task that writes the JPEG and hands it to the
 * desktop. A global generation counter lets a task skip its photo once a newer one has been
 * requested. A global running count lets waitForIdle() poll until the queued tasks end.
 */
#include "wallpaperfollower.h"

#include "desktop.h"
#include "facemanager.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {
// Newest generation requested by any follower; a task proceeds only while its own still matches.
std::atomic<quint64> g_latest{0};
// Tasks started and not yet ended; waitForIdle() polls it.
std::atomic<int> g_running{0};
// One desktop tool at a time, in the order the photos came.
QMutex g_setterMutex;

// QSaveFile writes beside the target and commit() renames it, so the desktop never sees a
// half-written file.
bool writeWallpaper(const QImage& image, const QString& to)
{
    QSaveFile file(to);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPG", 92)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

WallpaperFollower::WallpaperFollower(const QString& dir)
    : m_dir(dir)
    , m_currentName(newestIn(dir))
{
}

QString WallpaperFollower::newestIn(const QString& dir)
{
    return FaceManager::newestWallpaperIn(dir);
}

QString WallpaperFollower::follow(const QImage& picture)
{
    if (picture.isNull())
        return QString();
    // The time keeps names apart across runs too: a desktop still shows the last run's file.
    m_currentName = QStringLiteral("wallpaper-%1-%2.jpg")
                        .arg(QDateTime::currentMSecsSinceEpoch())
                        .arg(++m_serial);
    const QString target = QDir(m_dir).filePath(m_currentName);
    // If photos A and B get generations 1 and 2 before A's task locks, A finds 2 and skips.
    const quint64 generation = ++g_latest;
    ++g_running;
    QThreadPool::globalInstance()->start([picture, target, generation] {
        {
            QMutexLocker lock(&g_setterMutex);
            if (generation != g_latest) {
                qDebug() << "WallpaperFollower: a newer photo came first->" << target;
            } else if (!writeWallpaper(picture, target)) {
                qDebug() << "WallpaperFollower: cannot make->" << target;
            } else {
                Desktop::setWallpaper(target);
            }
        }
        --g_running;
    });
    return m_currentName;
}

bool WallpaperFollower::waitForIdle(int msecs)
{
    // A negative time waits without limit.
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    while (g_running > 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}
