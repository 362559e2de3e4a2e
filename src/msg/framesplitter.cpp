/*
 * Keeps received bytes in one buffer with a read position. It reads a 4-byte big-endian length
 * field and then waits until that many body bytes are present. m_pending carries a length already
 * read across calls, so a frame spread over several appends is joined without rereading its
 * length.
 */
#include "framesplitter.h"

#include <QtEndian>

namespace {
// Consumed bytes are dropped from the front once they are this many and the larger part.
constexpr qsizetype kCompactAt = 64 * 1024;
} // namespace

FrameSplitter::FrameSplitter(quint32 maxLength)
    : m_maxLength(maxLength)
{
}

void FrameSplitter::append(const QByteArray& data)
{
    append(data.constData(), data.size());
}

void FrameSplitter::append(const char* data, qsizetype size)
{
    // A fully consumed buffer is emptied. Otherwise consumed bytes are dropped only once they pass
    // 64 KiB and make up at least half the buffer (m_pos 70000 of 120000, for example), so small
    // reads do not copy the tail each time.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos >= kCompactAt && m_pos * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    if (size > 0)
        m_buffer.append(data, size);
}

FrameSplitter::Result FrameSplitter::next(QByteArray* body)
{
    // A too-long length stays pending, so every later call answers TooLong until reset().
    if (m_pending > m_maxLength)
        return TooLong;
    // Zero lengths are consumed here. Given the bytes 00 00 00 00 00 00 00 05, the first pass
    // reads 0 and the second reads 5.
    while (m_pending == 0) {
        if (available() < 4)
            return NeedMore;
        m_pending = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
        m_pos += 4;
    }
    if (m_pending > m_maxLength)
        return TooLong;
    if (available() < static_cast<qsizetype>(m_pending))
        return NeedMore;
    *body = QByteArray(m_buffer.constData() + m_pos, m_pending);
    m_pos += m_pending;
    m_pending = 0;
    return Frame;
}

void FrameSplitter::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_pending = 0;
}
