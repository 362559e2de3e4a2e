#pragma once

#include <QByteArray>

// Cuts a connection's byte stream into frames and reads each one's command and content.
// Stricter than the program's side: a frame too short for its fixed fields, a command
// length beyond the frame or a length above the cap makes the stream unusable (Bad).
class MsgFrameReader
{
public:
    enum Result { NeedMore, Frame, Bad };

    explicit MsgFrameReader(quint32 maxLength);

    // Takes effect from the next length field on.
    void setMaxLength(quint32 maxLength) { m_maxLength = maxLength; }
    quint32 maxLength() const { return m_maxLength; }

    void append(const QByteArray& data);
    Result next(QByteArray* command, QByteArray* content);
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    quint32 m_maxLength;
    bool m_bad = false;
};
