#pragma once

#include <QCache>
#include <QHash>
#include <QPixmap>

// The faces a contact list paints, scaled and, for contacts off line, greyed once per user,
// size and look: the most recently used ones, enough for the rows on screen and the faces
// pulsing there, so that a repaint or a pulse step does not read the file again. The
// default face is one set of pictures for every list. A face file that is refused (an absurd
// declared size, cut short, not a picture) is remembered as such until the file changes, so
// that it is not read again at every repaint either.
class FaceCache
{
public:
    static constexpr int kCachedFaces = 128;
    // Refused files remembered; past it the memory starts over.
    static constexpr int kRememberedRefusals = 4096;

    // The user's face from the picture cache at size × size, the default face when there is
    // none or it cannot be read; greyed unless `colour`.
    QPixmap face(qint64 userId, int size, bool colour);
    // The user's face file changed (a download ended): read it again next time.
    void forget(qint64 userId);
    void clear();
    int size() const { return int(m_faces.size()); }
    // How many times a face file was read and decoded.
    int reads() const { return m_reads; }

    static QPixmap defaultFace(int size, bool colour);

private:
    struct Key
    {
        qint64 userId;
        int size;
        bool colour;
        bool operator==(const Key& other) const
        {
            return userId == other.userId && size == other.size && colour == other.colour;
        }
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.userId, key.size, key.colour);
        }
    };
    struct Entry
    {
        QString path;
        qint64 modified = 0; // of the file read, so a face replaced meanwhile is read again
        QPixmap pixmap;
    };

    QCache<Key, Entry> m_faces{kCachedFaces};
    // Path of a refused file → the time it was written then.
    QHash<QString, qint64> m_refused;
    int m_reads = 0;
};
