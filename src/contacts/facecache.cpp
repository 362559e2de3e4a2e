#include "facecache.h"

#include "facemanager.h"
#include "safepicture.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <QStyleOption>

namespace {
const char kDefaultFace[] = ":/images/default-face.png";

QImage readFace(const QString& path, int size)
{
    // Read straight at the row's size: a large picture is never decoded whole.
    return SafePicture::fromFile(path, SafePicture::kFace, nullptr, QSize(size, size));
}

QPixmap look(const QImage& face, int size, bool colour)
{
    const QPixmap pixmap = QPixmap::fromImage(
        face.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (colour)
        return pixmap;
    // What an icon shows in its disabled mode, made here: an icon would keep every greyed
    // picture it makes in the process-wide picture cache, one per row, long after the row.
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
}

qint64 modifiedAt(const QString& path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}
} // namespace

QPixmap FaceCache::defaultFace(int size, bool colour)
{
    // Never destroyed: pictures must not outlive the application object at exit.
    static auto* const faces = new QHash<int, QPixmap>[2];
    QPixmap& face = faces[colour ? 1 : 0][size];
    if (face.isNull())
        face = look(QImage(QString::fromLatin1(kDefaultFace)), size, colour);
    return face;
}

QPixmap FaceCache::face(qint64 userId, int size, bool colour)
{
    const QString path = FaceManager::instance()->facePicturePath(QString::number(userId));
    const Key key{userId, size, colour};
    if (path.isEmpty()) {
        m_faces.remove(key);
        return defaultFace(size, colour);
    }
    const qint64 modified = modifiedAt(path);
    if (const Entry* found = m_faces.object(key);
        found && found->path == path && found->modified == modified)
        return found->pixmap;
    if (const auto refused = m_refused.constFind(path);
        refused != m_refused.cend() && refused.value() == modified)
        return defaultFace(size, colour);
    ++m_reads;
    const QImage image = readFace(path, size);
    if (image.isNull()) {
        m_faces.remove(key);
        if (m_refused.size() >= kRememberedRefusals)
            m_refused.clear();
        m_refused.insert(path, modified);
        return defaultFace(size, colour);
    }
    m_refused.remove(path);
    const QPixmap pixmap = look(image, size, colour);
    m_faces.insert(key, new Entry{path, modified, pixmap});
    return pixmap;
}

void FaceCache::forget(qint64 userId)
{
    // The file is new: a refusal of the old one no longer holds (its time says so too, but
    // a file replaced within the same millisecond would not).
    const QString path = FaceManager::instance()->faceDir() + QString::number(userId);
    m_refused.remove(path);
    const QList<Key> keys = m_faces.keys(); // a few dozen at most
    for (const Key& key : keys) {
        if (key.userId == userId)
            m_faces.remove(key);
    }
}

void FaceCache::clear()
{
    m_faces.clear();
    m_refused.clear();
}
