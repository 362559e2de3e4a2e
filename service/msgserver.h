#pragma once

#include "talklimits.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <optional>

class MsgConnection;
class QTcpServer;
class Store;
struct TalkRecord;

// The message side: the framed protocol on its own port, on the Qt thread. A connection
// becomes an account by "auth" with a connect token, which it spends; from then on it asks
// for its contacts' presence ("listOnline"), the time ("time"), sends chat messages
// ("sendTalk", always from its own account) and leaves ("logout"). The server pushes chat
// messages ("newTalk"), presence of contacts ("onlineStatusChanged"), notice counts
// ("newNotice") and "forcedOffline" to a connection replaced by a newer sign-in.
class MsgServer : public QObject
{
    Q_OBJECT
public:
    // Notice kinds the service raises.
    static constexpr int kNoticeFans = 1;
    static constexpr int kNoticeFriends = 2;
    // "sendTalk" result byte, as the client reads it.
    static constexpr char kTalkDelivered = TalkLimits::kTalkDelivered;
    static constexpr char kTalkKept = TalkLimits::kTalkKept;
    static constexpr char kTalkRefused = TalkLimits::kTalkRefused;

    static constexpr int kMaxTalkBytes = TalkLimits::kMaxTalkBytes;
    static constexpr int kMaxConnections = 1000;
    // Connections not signed in yet have room of their own; a new one beyond it pushes out
    // the oldest, so idle ones cannot keep real clients out.
    static constexpr int kMaxUnauthenticated = 128;
    // All frames not yet whole, across all connections.
    static constexpr qint64 kMaxUnfinishedFrameBytes = 32LL * 1024 * 1024;
    // Messages kept for one receiver and not yet delivered (waiting or in flight); a new one
    // beyond them is refused, so that the sender knows, rather than an old one dropped.
    static constexpr int kMaxWaitingTalks = 10000;
    // Kept messages go out in slices of this many, one slice per turn of the event loop, so
    // that other connections are served between them.
    static constexpr int kBacklogBatch = 500;
    // The next slice waits until the connection has handed its output to the system down to
    // this: a slow reader holds a bounded part of its backlog in our memory.
    static constexpr qint64 kBacklogResumeBytes = 1024 * 1024;
    // Messages kept for a user wait this long after sign-in for the client's "listOnline",
    // so that they do not end the client's wait for its answer.
    static constexpr int kBacklogDelayMs = 1000;
    // The account that answers every chat message it gets; always on-line, as it answers.
    static constexpr const char* kReplyAccount = "demo6";

    explicit MsgServer(Store& store, QObject* parent = nullptr);
    ~MsgServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    // Stops listening and drops every connection, telling nobody.
    void close();

    bool isOnline(qint64 userId) const { return m_online.contains(userId); }
    int connectionCount() const { return int(m_connections.size()); }

    // The web side's news (call on this object's thread): `followerId` now follows
    // `targetId`; `nowFriends` when that made them friends.
    void followed(qint64 followerId, qint64 targetId, bool nowFriends);

    // The demo console's doings (call on this object's thread). Notice counts: pushed to the
    // signed-in account, kept for its next sign-in otherwise.
    void raiseNotices(qint64 userId, const QMap<int, int>& counts) { notify(userId, counts); }
    // A chat message as if the sender had sent it.
    void relayTalk(qint64 senderId, qint64 receiverId, const QString& body)
    {
        deliverTalk(senderId, receiverId, body);
    }
    // An account on- or off-line without a connection of its own: its contacts are told, and
    // their "listOnline" counts it while it is present.
    void setPresent(qint64 userId, bool present);

    // The reply account's answer to a message.
    static QString replyText(const QString& body);

Q_SIGNALS:
    // A slice of `userId`'s kept messages went out: `talks` of them.
    void backlogSlicePushed(qint64 userId, int talks);

private Q_SLOTS:
    void acceptPending();
    void onFrame(MsgConnection* connection, const QByteArray& command, const QByteArray& content);
    void onTalksAcknowledged(MsgConnection* connection, const QList<qint64>& talkIds);
    void onOutputWritten(MsgConnection* connection);
    void onClosed(MsgConnection* connection);

private:
    void handleAuth(MsgConnection* connection, const QByteArray& content);
    void handleListOnline(MsgConnection* connection);
    void handleTalk(MsgConnection* connection, const QByteArray& content);
    // Stores the message, then pushes it when the receiver is on-line; the result byte.
    char deliverTalk(qint64 senderId, qint64 receiverId, const QString& body);
    // After "listOnline" or kBacklogDelayMs: kept notices, then the first slice of messages.
    void sendBacklog(MsgConnection* connection);
    // Pushes the account's waiting messages from now on, oldest first, slice by slice.
    void startPush(MsgConnection* connection);
    // The next slice: up to kBacklogBatch waiting messages, in flight from now on.
    void pushSlice(MsgConnection* connection);
    void scheduleSlice(MsgConnection* connection);
    void notify(qint64 userId, const QMap<int, int>& counts);
    void broadcastPresence(qint64 userId, quint8 status);
    QList<qint64> onlineContacts(qint64 userId);
    // Accounts are never removed, so a known id needs no second look-up.
    bool userExists(qint64 userId);

    Store& m_store;
    QTcpServer* m_server;
    QSet<MsgConnection*> m_connections;
    // Not signed in yet, oldest first.
    QList<MsgConnection*> m_unauthenticated;
    qint64 m_unfinishedFrameBytes = 0;
    QHash<qint64, MsgConnection*> m_online;
    enum class Backlog {
        Due,     // waits for "listOnline" or kBacklogDelayMs
        Sending, // slices under way, the next one comes with a turn of the event loop
        Stalled, // the next slice waits for the connection's output to drain
    };
    // Signed-in connections whose kept messages are still to come; new messages for them
    // queue behind.
    QHash<MsgConnection*, Backlog> m_backlogDue;
    QSet<qint64> m_knownUsers;
    // On-line without a connection: by the demo console, and the reply account.
    QSet<qint64> m_present;
    std::optional<qint64> m_replyAccountId;
    bool m_closing = false;
    bool m_killAfterStore = false;
};
