/*
 * Keeps the picture cache in two folders under a settable root. The one instance, made on first
 * use, creates both folders with owner-only rights and empties the girls folder except for the
 * newest wallpaper file. Saves go through QSaveFile, so a file is renamed into place only once it
 * is written whole. Every name passes isSafeName() before it is joined to a folder, and
 * nameForUrl() turns a URL into such a name. The root is read and written under a mutex and
 * affects only folders made by a later instance.
 */
#include "facemanager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {
FaceManager* g_instance = nullptr;
// Guards g_cacheRoot only; the instance pointer is not under it.
QMutex g_rootMutex;
QString g_cacheRoot;

constexpr int kMaxNameBytes = 255;

// The cache holds what the user looked at: keep it to the user.
bool makePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // Owner read, write and search only; group and others get no access.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}
} // namespace

FaceManager::FaceManager(QObject* parent)
    : QObject(parent)
{
    // The root is read once here, so a later setCacheRoot() leaves this instance's folders
    // unchanged.
    const QString root = cacheRoot();
    m_girlsDir = root + QStringLiteral("/girls");
    m_faceDir = root + QStringLiteral("/face");
    makePrivateDir(m_girlsDir);
    makePrivateDir(m_faceDir);
    // Girl photos are fetched again after each start; faces are kept. So is the newest
    // wallpaper file: the desktop still shows it and reads it again at its next reload.
    QDir girls(m_girlsDir);
    // Looked up before anything is removed, so the file the desktop shows survives the sweep.
    const QString shown = newestWallpaperIn(m_girlsDir);
    // Hidden and system files are listed too, so they are swept as well.
    const QStringList files = girls.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files) {
        if (file != shown)
            girls.remove(file);
    }
}

QString FaceManager::newestWallpaperIn(const QString& dir)
{
    // The pattern is matched by hand: a name filter would bring the regular expression
    // engine in at every start for this one look.
    static const QLatin1String prefix("wallpaper-");
    static const QLatin1String suffix(".jpg");
    // Sorted by time with the newest first, so the first name that fits is the newest.
    const QFileInfoList files =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // The length test keeps a name such as "wallpaper.jpg" from matching, where the prefix and
        // suffix would overlap.
        if (file.isFile() && name.size() >= prefix.size() + suffix.size() &&
            name.startsWith(prefix, Qt::CaseInsensitive) &&
            name.endsWith(suffix, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

FaceManager::~FaceManager() = default;

FaceManager* FaceManager::instance()
{
    if (!g_instance)
        g_instance = new FaceManager;
    return g_instance;
}

void FaceManager::cleanup()
{
    delete g_instance;
    g_instance = nullptr;
}

void FaceManager::setCacheRoot(const QString& root)
{
    QMutexLocker lock(&g_rootMutex);
    g_cacheRoot = root;
}

QString FaceManager::cacheRoot()
{
    QMutexLocker lock(&g_rootMutex);
    // An empty root means none was set, so the platform cache folder is used.
    if (!g_cacheRoot.isEmpty())
        return g_cacheRoot;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString FaceManager::girlPicturePath(qint64 id) const
{
    // Photos are stored under the id in decimal, e.g. id 42 gives ".../girls/42".
    const QString path = m_girlsDir + QLatin1Char('/') + QString::number(id);
    return QFile::exists(path) ? path : QString();
}

QString FaceManager::facePicturePath(const QString& name) const
{
    // An unsafe name is refused before it can be joined to the folder path.
    if (!isSafeName(name))
        return QString();
    const QString path = m_faceDir + QLatin1Char('/') + name;
    return QFile::exists(path) ? path : QString();
}

bool FaceManager::savePicture(const QPixmap& pixmap, const QString& name, const QString& format)
{
    return saveImage(pixmap.toImage(), name, format);
}

bool FaceManager::saveImage(const QImage& image, const QString& name, const QString& format)
{
    if (image.isNull() || !isSafeName(name))
        return false;
    // Only "BMP" in any case selects the girls folder; every other format, "bmp" excluded, lands
    // in the face folder.
    const bool girls = format.toUpper() == QLatin1String("BMP");
    QSaveFile file((girls ? m_girlsDir : m_faceDir) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format.toLatin1());
    if (!writer.write(image)) {
        // Drops the temporary file, so an existing picture of that name stays untouched.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool FaceManager::saveFaceData(const QByteArray& data, const QString& name)
{
    if (!isSafeName(name))
        return false;
    QSaveFile file(m_faceDir + QLatin1Char('/') + name);
    // A short write is treated as a failure, so a partial face never replaces a stored one.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool FaceManager::isSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    // Both separators are refused on every platform, and NUL too, since it would end the name at
    // the file system.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(u'\0')))
        return false;
    // Counted in UTF-8 bytes rather than characters, e.g. 100 three-byte characters make 300 bytes
    // and are refused.
    return name.toUtf8().size() <= kMaxNameBytes;
}

QString FaceManager::nameForUrl(const QUrl& url)
{
    // Query, fragment and user info are removed first, so they affect neither the name nor the
    // digest.
    const QUrl plain = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment |
                                    QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    // Decoded, so that an escaped separator counts as one and the name is refused below.
    const QString path = plain.path(QUrl::FullyDecoded);
    // With no "/" lastIndexOf gives -1 and the whole path is taken; a path ending in "/" has lost
    // that slash above.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    bool plainName = !last.isEmpty() && last.size() <= 100 && !last.startsWith(QLatin1Char('.'));
    for (const QChar c : last) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        plainName = plainName && allowed;
    }
    if (plainName)
        return last;
    const QByteArray digest =
        QCryptographicHash::hash(plain.toEncoded(), QCryptographicHash::Sha256).toHex();
    // The name is "u" plus the first 32 hex digits of the SHA-256, 33 ASCII characters, which
    // always passes isSafeName().
    return QStringLiteral("u") + QString::fromLatin1(digest.left(32));
}
