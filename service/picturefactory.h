#pragma once

#include "records.h"

#include <QByteArray>
#include <QCache>
#include <QMutex>
#include <QSize>

#include <functional>

// Pictures the service draws itself: a face per account and, for every series and minute of
// the day, a photo in three sizes showing the city and the time large, so that each minute
// looks different. Drawn on first request and kept in a bounded memory cache.
class PictureFactory
{
public:
    enum class Kind { Small, Middle, Big };

    static constexpr QSize kFaceSize{100, 100};
    static constexpr int kCacheBytes = 64 * 1024 * 1024;

    static QSize sizeOf(Kind kind);

    QByteArray face(const UserRecord& user);
    QByteArray photo(const SeriesRecord& series, const ModelRecord& model, int minute, Kind kind);

private:
    QByteArray cached(const QString& key, const std::function<QByteArray()>& render);

    QMutex m_mutex;
    QCache<QString, QByteArray> m_cache{kCacheBytes};
};
