#pragma once

#include "alertsink.h"

#include <QHash>
#include <QObject>

#include <functional>

class ClientSession;
class DesktopNotifier;

// The message sound: once per batch of received messages, when the user wants it.
class SoundSink : public AlertSink
{
public:
    explicit SoundSink(std::function<void()> play)
        : m_play(std::move(play))
    {
    }
    void setPlayer(std::function<void()> play) { m_play = std::move(play); }

    void messagesArrived(const QList<stChatMsgInfo>& batch,
                         const QList<stChatMsgInfo>& waiting) override;
    void sessionEnded() override {}

private:
    std::function<void()> m_play;
};

// A desktop notification per sender whose messages wait while nothing else can tell the
// user: no tray shows the blinking and the window is out of sight. The sender's name is
// looked up off the GUI thread, only for the few senders who wrote last; an answer after the
// messages were read, or after the session ended, shows nothing.
class DesktopSink : public QObject, public AlertSink
{
    Q_OBJECT
public:
    // Senders whose bubble waits for the name at most.
    static constexpr int kMaxBubbles = 3;
    // Of a message's text, as much as a bubble shows.
    static constexpr int kBubbleChars = 200;

    using Check = std::function<bool()>;
    using NotifierGetter = std::function<DesktopNotifier*()>;

    // `needed` says whether nothing else tells the user now; `notifier` makes the notifier on
    // first use and `existing` gives it only when made.
    DesktopSink(ClientSession* session, Check needed, NotifierGetter notifier,
                NotifierGetter existing, QObject* parent = nullptr);

    void messagesArrived(const QList<stChatMsgInfo>& batch,
                         const QList<stChatMsgInfo>& waiting) override;
    void waitingRead(qint64 userid) override;
    void sessionEnded() override;

private:
    ClientSession* m_session;
    Check m_needed;
    NotifierGetter m_notifier;
    NotifierGetter m_existing;
    struct Pending
    {
        quint64 ticket;
        quint64 order;
    };
    QHash<qint64, Pending> m_lookups; // by sender
    quint64 m_nextOrder = 0;
};
