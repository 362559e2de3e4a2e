#pragma once

#include "msgframe.h"

#include <QByteArray>

// Cuts the received byte stream into frame bodies (the bytes after each length field). Bytes
// go in as they arrive; next() gives one step at a time, so a frame's handler can run before
// the next frame is cut, as it does on the wire.
class FrameSplitter
{
public:
    enum Result {
        NeedMore, // no whole frame yet; nothing more until more bytes come
        Frame,    // *body holds the next frame
        TooLong,  // the length field exceeds the cap; the stream cannot go on
    };

    explicit FrameSplitter(quint32 maxLength = MsgFrame::kMaxLength);

    void append(const QByteArray& data);
    void append(const char* data, qsizetype size);
    // A zero length field carries nothing and is passed over, so it never holds back the
    // frames behind it.
    Result next(QByteArray* body);
    // Forgets everything, for a new connection.
    void reset();

    // Length of the frame whose body is awaited; 0 while no frame is open.
    quint32 pendingLength() const { return m_pending; }
    qsizetype available() const { return m_buffer.size() - m_pos; }
    quint32 maxLength() const { return m_maxLength; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0; // bytes of m_buffer already consumed
    quint32 m_pending = 0;
    quint32 m_maxLength;
};
