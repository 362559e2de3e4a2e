#pragma once

#include <QMetaType>
#include <QString>

// One chat message as it travels between the socket, the chat manager and the windows.
struct stChatMsgInfo
{
    qint64 senderId = 0;
    qint64 sendTime = 0; // milliseconds since 1970 UTC, as the server sent it
    QString body;
};

Q_DECLARE_METATYPE(stChatMsgInfo)
