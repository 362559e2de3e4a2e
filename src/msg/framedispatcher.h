#pragma once

#include "msgframe.h"
#include "stchatmsginfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>

// Reads a frame body and decodes its content by command name into a result that the socket
// applies. No socket, no signals: the protocol can be tested and fuzzed on bytes alone.
class FrameDispatcher
{
public:
    enum Command {
        Unknown,
        Auth,
        Time,
        SendTalk,
        ListOnline,
        NewNotice,
        NewTalk,
        ForcedOffline,
        OnlineStatusChanged,
    };

    // "listOnline" record.
    struct Online
    {
        qint64 userId = 0;
        int status = 0;
    };

    // "onlineStatusChanged" record.
    struct Status
    {
        int status = 0;
        qint64 userId = 0;
        int from = 0;
    };

    struct Result
    {
        Command command = Unknown;
        MsgFrame frame;
        // False when the content does not fit its command (record size, JSON): apart from
        // the end of the frame nothing of it is used.
        bool accepted = true;
        int authResult = 0; // 1 accepted, -1 refused
        qint64 serverTime = 0;
        int talkResult = 0;
        QList<Online> online;
        QMap<int, int> notices;
        stChatMsgInfo chat;
        QList<Status> statuses;
    };

    static Result dispatch(const QByteArray& body);
    // Exact, case-sensitive names; anything else is Unknown.
    static Command commandOf(const QByteArray& name);
};
