#pragma once

#include <QString>

// One chat message as the service keeps it.
struct TalkRecord
{
    qint64 id = 0;
    qint64 senderId = 0;
    qint64 receiverId = 0;
    QString body;
    qint64 sendTime = 0; // milliseconds since 1970 UTC, when the service took it
};
