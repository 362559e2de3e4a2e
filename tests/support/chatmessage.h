#pragma once

#include "stchatmsginfo.h"

#include <QDateTime>
#include <QString>

// A received chat message as the message socket hands it on; sent now unless told.
inline stChatMsgInfo chatMessage(qint64 sender, const QString& body,
                                 qint64 sendTime = QDateTime::currentMSecsSinceEpoch())
{
    stChatMsgInfo msg;
    msg.senderId = sender;
    msg.sendTime = sendTime;
    msg.body = body;
    return msg;
}
