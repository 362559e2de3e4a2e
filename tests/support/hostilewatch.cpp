/*
 * Measures how long the event loop stalls by timing the gaps between ticks of a precise repeating
 * timer, and reads the process's resident memory. An m_lastNs of -1 marks a stopped watch; start
 * sets it to 0, so the first tick measures from the moment the clock started.
 */
#include "hostilewatch.h"

#include <QFile>

#include <malloc.h>

HostileWatch::HostileWatch(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_lastNs >= 0)
            m_longestNs = qMax(m_longestNs, now - m_lastNs);
        m_lastNs = now;
        ++m_ticks;
    });
}

void HostileWatch::start()
{
    m_longestNs = 0;
    m_ticks = 0;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void HostileWatch::stop()
{
    m_timer.stop();
    // The gap up to now counts too: a stall may end just before the watch stops.
    if (m_clock.isValid() && m_lastNs >= 0)
        m_longestNs = qMax(m_longestNs, m_clock.nsecsElapsed() - m_lastNs);
    m_lastNs = -1;
}

qint64 HostileWatch::residentKb()
{
    // Returning freed heap to the system first keeps the figure closer to the memory actually in
    // use.
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool HostileWatch::memoryIsQuarantined()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
