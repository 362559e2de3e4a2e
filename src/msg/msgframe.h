#pragma once

#include <QByteArray>
#include <QString>

// One frame of the message server's protocol, as read from the bytes that follow its length
// field, and the builders of outgoing frames.
class MsgFrame
{
public:
    // Larger frames close the connection: no server of ours sends one, and a length field
    // alone must not make the client buffer gigabytes.
    static constexpr quint32 kMaxLength = 16 * 1024 * 1024;

    // Never reads outside the body: a command length beyond it shortens the name and leaves
    // the content empty; a body shorter than its fixed fields gives an empty frame.
    static MsgFrame parse(const QByteArray& body);

    // Length, type 1, command length, command, content: the whole frame in one buffer.
    static QByteArray build(const QByteArray& command, const QByteArray& content);

    // "sendTalk" content. The body goes in as a JSON string, so quotes and backslashes in a
    // message reach the receiver unchanged and cannot touch "To".
    static QString talkContent(qint64 receiverId, const QString& body);

    QByteArray command; // up to the first zero byte of the name field
    QByteArray content;
};
