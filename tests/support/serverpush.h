#pragma once

#include "msgframe.h"
#include "msgsocket.h"
#include "stchatmsginfo.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Pushes of the message server, handed to a socket as if they had just been read, so that a
// test drives the program's real path from the frame on without a server that would send
// them at its own pace.
namespace ServerPush {

// The body of a "newTalk" frame (what follows the length prefix).
inline QByteArray talk(const stChatMsgInfo& message, qint64 receiverId = 0)
{
    const QJsonObject object{{QStringLiteral("ReceiverID"), receiverId},
                             {QStringLiteral("SenderID"), message.senderId},
                             {QStringLiteral("Body"), message.body},
                             {QStringLiteral("SendTime"), message.sendTime}};
    return MsgFrame::build("newTalk", QJsonDocument(object).toJson(QJsonDocument::Compact)).mid(4);
}

// The body of an "onlineStatusChanged" frame with one record.
inline QByteArray status(qint64 userId, int from, int status)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out << qint8(status) << qint64(userId) << qint32(from);
    return MsgFrame::build("onlineStatusChanged", record).mid(4);
}

// Every message as one read of the socket.
inline void talks(MsgSocket* socket, const QList<stChatMsgInfo>& messages)
{
    for (const stChatMsgInfo& message : messages)
        socket->processData(talk(message));
}

} // namespace ServerPush
