#include "msgframereader.h"

#include "msgwire.h"

#include <QtEndian>

namespace {
constexpr qsizetype kCompactAt = 64 * 1024;
}

MsgFrameReader::MsgFrameReader(quint32 maxLength)
    : m_maxLength(maxLength)
{
}

void MsgFrameReader::append(const QByteArray& data)
{
    if (m_bad)
        return;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos >= kCompactAt) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer += data;
    // Room for the whole frame at once once its length is known: growing step by step would
    // hold two copies of a large frame for a moment. Pages not yet written cost nothing.
    if (buffered() >= 4) {
        const quint32 length =
            qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(m_buffer.constData() + m_pos));
        const qsizetype whole = m_pos + 4 + qsizetype(length);
        if (length <= m_maxLength && whole > m_buffer.capacity())
            m_buffer.reserve(whole);
    }
}

MsgFrameReader::Result MsgFrameReader::next(QByteArray* command, QByteArray* content)
{
    if (m_bad)
        return Bad;
    if (buffered() < 4)
        return NeedMore;
    const auto* head = reinterpret_cast<const uchar*>(m_buffer.constData() + m_pos);
    const quint32 length = qFromBigEndian<quint32>(head);
    // Checked before the body arrives, so a length field alone cannot make us buffer more.
    if (length > m_maxLength || length < quint32(MsgWire::kFixedFields)) {
        m_bad = true;
        return Bad;
    }
    if (buffered() < qsizetype(4 + length))
        return NeedMore;
    const quint16 nameLength = qFromBigEndian<quint16>(head + 8);
    if (nameLength > length - MsgWire::kFixedFields) {
        m_bad = true;
        return Bad;
    }
    const char* body = m_buffer.constData() + m_pos + 4;
    *command = QByteArray(body + MsgWire::kFixedFields, nameLength);
    *content = QByteArray(body + MsgWire::kFixedFields + nameLength,
                          qsizetype(length) - MsgWire::kFixedFields - nameLength);
    m_pos += 4 + qsizetype(length);
    return Frame;
}
