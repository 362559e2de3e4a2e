/*
 * Removes the older files of a folder. All files, hidden and system ones included, are sorted
 * newest first. Named files are skipped without taking a place, the next `keep` files stay, and
 * the rest are deleted.
 */
#include "girlsfolder.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

int GirlsFolder::prune(const QString& dir, int keep, const QStringList& keepNames)
{
    QDir folder(dir);
    QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Newest first; files of the same age by name, so that the choice is stable.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta > tb : a.fileName() < b.fileName();
    });
    int removed = 0;
    int kept = 0;
    for (const QFileInfo& file : files) {
        // Named files do not count toward keep: with keep 2 and one named file, three files stay.
        if (keepNames.contains(file.fileName()))
            continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        // A file that cannot be removed is not counted and is met again by the next prune.
        if (folder.remove(file.fileName()))
            ++removed;
    }
    if (removed > 0)
        qDebug() << "GirlsFolder::prune->" << removed;
    return removed;
}
