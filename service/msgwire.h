#pragma once

#include "talkrecord.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The bytes of the message protocol as the service writes them. A frame is a 32-bit length
// that does not count itself, the type 1 (32-bit), the command length (16-bit), the command
// and the content; every integer is big-endian.
class MsgWire
{
public:
    // Frames above this close the connection, as they do on the program's side.
    static constexpr quint32 kMaxFrameLength = 16 * 1024 * 1024;
    static constexpr int kFixedFields = 6; // type and command length

    // Presence as "onlineStatusChanged" carries it.
    static constexpr quint8 kOffline = 0;
    static constexpr quint8 kOnline = 1;
    // "from": the change comes from a desktop client's message connection.
    static constexpr qint32 kFromDesktop = 1;

    struct Talk
    {
        qint64 to = 0;
        QString body;
    };

    static QByteArray frame(const QByteArray& command, const QByteArray& content);

    // "time": one signed 64-bit integer.
    static QByteArray int64(qint64 value);
    // "listOnline": 12-byte records, user id and status.
    static QByteArray onlineRecords(const QList<qint64>& onlineIds);
    // "newNotice": 8-byte records, kind and count, in kind order.
    static QByteArray noticeRecords(const QMap<int, int>& counts);
    // "onlineStatusChanged": one 13-byte record, status, user id and "from".
    static QByteArray statusRecord(quint8 status, qint64 userId, qint32 from);
    // "newTalk": the JSON object with ReceiverID, SenderID, Body and SendTime.
    static QByteArray talkObject(const TalkRecord& talk);

    // "sendTalk" content: a JSON object with an integral "To" and a string "Body". Anything
    // else in it (a "SenderID" say) is ignored: the sender is the connection.
    static std::optional<Talk> parseTalk(const QByteArray& content);
};
