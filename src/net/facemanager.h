#pragma once

#include <QObject>
#include <QString>

class QByteArray;
class QImage;
class QPixmap;
class QUrl;

// The picture cache: faces in "face" (kept between runs) and girl photos in "girls"
// (emptied at every start but for the wallpaper file written last), both under the user's
// cache folder. Every name is one plain
// path component, so nothing is read or written outside the two folders.
class FaceManager : public QObject
{
    Q_OBJECT
public:
    // Created on first use; start-up creates it so that the folders exist early.
    static FaceManager* instance();
    // Deletes the instance (shutdown, tests); the next instance() prepares the folders again.
    static void cleanup();

    // The folder "face" and "girls" are made in; the user's cache folder unless set. Takes
    // effect for the next instance.
    static void setCacheRoot(const QString& root);
    static QString cacheRoot();

    // The folders, each followed by "/".
    QString girlsDir() const { return m_girlsDir + QLatin1Char('/'); }
    QString faceDir() const { return m_faceDir + QLatin1Char('/'); }

    // The stored picture's path, or empty text when there is none.
    QString girlPicturePath(qint64 id) const;
    QString facePicturePath(const QString& name) const;

    // Saves under `name` (no extension added): in the girls folder when `format` is "BMP"
    // (any case), else in the face folder. False for an unsafe name or a failed write;
    // the file appears whole or not at all.
    bool savePicture(const QPixmap& pixmap, const QString& name, const QString& format);
    bool saveImage(const QImage& image, const QString& name, const QString& format);
    // Stores downloaded bytes as they came, in the face folder.
    bool saveFaceData(const QByteArray& data, const QString& name);

    // One plain file name: not empty, no separators or NUL, not starting with "." (so
    // neither "." nor ".." nor hidden names), at most 255 bytes.
    static bool isSafeName(const QString& name);
    // The newest per-photo wallpaper file ("wallpaper-*.jpg", any case, by time written) in
    // `dir`, or empty text.
    static QString newestWallpaperIn(const QString& dir);
    // A safe cache name for a picture URL: its last path segment when that is plain
    // enough, else a name made from a digest of the URL. The query is ignored, as it is
    // for the download itself.
    static QString nameForUrl(const QUrl& url);

private:
    explicit FaceManager(QObject* parent = nullptr);
    ~FaceManager() override;

    QString m_girlsDir;
    QString m_faceDir;
};
