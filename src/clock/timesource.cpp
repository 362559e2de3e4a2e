/*
 * Keeps the offset between the server's clock and now(). setServerTime checks the server's seconds
 * and stores their difference from local time, and system() returns one shared machine-clock
 * source.
 */
#include "timesource.h"

namespace {
class SystemTimeSource : public TimeSource
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
} // namespace

TimeSource::~TimeSource() = default;

bool TimeSource::setServerTime(qint64 serverSeconds)
{
    // 9999-12-31 23:59:59 UTC: the last second a date shows with four digits.
    constexpr qint64 kLatest = 253402300799;
    if (serverSeconds < 0 || serverSeconds > kLatest)
        return false;
    const QDateTime local = now();
    // An invalid local time has no seconds to subtract, so the old offset stays.
    if (!local.isValid())
        return false;
    // With a server 120 seconds ahead, the offset is 120, and serverNow adds it.
    m_timeSpan = serverSeconds - local.toSecsSinceEpoch();
    return true;
}

TimeSource* TimeSource::system()
{
    static SystemTimeSource source;
    return &source;
}
