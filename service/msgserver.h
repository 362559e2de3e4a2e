#pragma once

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
    // "sendTalk" result byte.
    static constexpr char kTalkDelivered = 0;
    static constexpr char kTalkKept = 1;
    static constexpr char kTalkRefused = 2;

    static constexpr int kMaxTalkBytes = 64 * 1024;
    static constexpr int kMaxConnections = 1000;
    // Connections not signed in yet have room of their own; a new one beyond it pushes out
    // the oldest, so idle ones cannot keep real clients out.
    static constexpr int kMaxUnauthenticated = 128;
    // All frames not yet whole, across all connections.
    static constexpr qint64 kMaxUnfinishedFrameBytes = 32LL * 1024 * 1024;
    static constexpr int kBacklogBatch = 500;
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

private Q_SLOTS:
    void acceptPending();
    void onFrame(MsgConnection* connection, const QByteArray& command, const QByteArray& content);
    void onTalksAcknowledged(MsgConnection* connection, const QList<qint64>& talkIds);
    void onClosed(MsgConnection* connection);

private:
    void handleAuth(MsgConnection* connection, const QByteArray& content);
    void handleListOnline(MsgConnection* connection);
    void handleTalk(MsgConnection* connection, const QByteArray& content);
    // Stores the message, then pushes it when the receiver is on-line; the result byte.
    char deliverTalk(qint64 senderId, qint64 receiverId, const QString& body);
    void sendBacklog(MsgConnection* connection);
    // The account's waiting messages, oldest first, in flight from now on.
    void pushWaiting(MsgConnection* connection);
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
    // Signed-in connections whose kept messages are still to come.
    QSet<MsgConnection*> m_backlogDue;
    QSet<qint64> m_knownUsers;
    // On-line without a connection: by the demo console, and the reply account.
    QSet<qint64> m_present;
    std::optional<qint64> m_replyAccountId;
    bool m_closing = false;
    bool m_killAfterStore = false;
};
