#pragma once

#include "stchatmsginfo.h"

#include <QList>

// Something that tells the user that chat messages came: the sound, the tray's blinking, a
// desktop notification. The session feeds every sink it was given, once per batch of received
// messages, and tells each one when the session ends so that nothing of it stays on screen.
class AlertSink
{
public:
    virtual ~AlertSink() = default;

    // `batch` is everything that came, in order; `waiting` the part of it that no open chat
    // window showed and that now waits to be read.
    virtual void messagesArrived(const QList<stChatMsgInfo>& batch,
                                 const QList<stChatMsgInfo>& waiting) = 0;
    // The waiting messages of `userid` were read.
    virtual void waitingRead(qint64 userid) { Q_UNUSED(userid) }
    // The session is over: stop, withdraw and forget whatever it showed.
    virtual void sessionEnded() = 0;
};
