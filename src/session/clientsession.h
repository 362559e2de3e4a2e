#pragma once

#include "msgsocket.h"
#include "presencechange.h"
#include "requestmanager.h"
#include "stchatmsginfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AlertSink;

// An account's time on the server, from the sign-in to the sign-out, and the one owner of
// everything that belongs to it: the message socket, the online map, the messages waiting to
// be read and the messages on their way out.
//
// The sign-in is one chain of steps, each started by the previous one's answer and none
// waiting on the GUI thread: the web sign-in (on a worker thread), then on the socket the
// host lookup, the connection, "auth" and "listOnline"; a reconnection takes the same socket
// steps after fetching a fresh connect token. The sign-out, whatever its cause, is a hard
// boundary: the socket is withdrawn, the map, the waiting and outgoing messages are dropped,
// the sinks are told, and answers that belong to the old account are dropped when they come
// (see epoch()).
//
// Links no widgets; the windows show what it says by its signals.
class ClientSession : public QObject
{
    Q_OBJECT
public:
    enum class SignOutReason {
        ForcedOffline, // the account signed in elsewhere
        ReauthRefused, // reconnection was refused again and again
        ChangeUser,    // the user chose to sign in as someone else
        Leaving,       // the program ends
    };
    Q_ENUM(SignOutReason)

    enum class Step { SignedOut, WebSignIn, MessageServer, SignedIn };
    Q_ENUM(Step)

    static constexpr int kReconnectInterval = 5000;

    explicit ClientSession(QObject* parent = nullptr);
    ~ClientSession() override;

    static QString connectFailedText();
    // What the user is told when the server ended the session; empty for an end the user
    // asked for.
    static QString signOutText(SignOutReason reason);

    MsgSocket* socket() { return &m_socket; }
    Step step() const { return m_step; }
    bool isSignedIn() const { return m_step == Step::SignedIn; }
    bool isSigningIn() const { return m_step == Step::WebSignIn || m_step == Step::MessageServer; }
    // Changes at every sign-out: an answer started under one epoch is of no use under the next.
    quint64 epoch() const { return m_epoch; }
    bool isCurrent(quint64 epoch) const { return epoch == m_epoch; }
    // What the socket's reconnection waits between attempts; tests shorten it.
    void setReconnectInterval(int ms) { m_reconnectInterval = ms; }

    // Signs in with the name and the password's hash (or a remembered hash). The web answer
    // comes as webSignInFinished(); after a good one the chain goes on to the message server
    // and ends with signedIn() or signInFailed().
    void signIn(const QString& name, const QString& passwordHash, const QString& appkey);
    // The same with the token of an earlier sign-in.
    void autoSignIn(const QString& token, const QString& appkey);
    // Why the last web sign-in failed (None after a good one): an unreachable or misbehaving
    // service is not a wrong password.
    RequestManager::Failure webSignInFailure() const { return m_webFailure; }
    // The message-server part alone, for a user record already filled (UserInfo::instance()).
    void connectMessageServer();
    // Ends the session (or a sign-in under way). Nothing happens when signed out already.
    void signOut(SignOutReason reason);

    // User id to presence status as the server last said; 1 is on-line, anything else not.
    // A status other than 1 for an id the map does not hold adds nothing: absent is off-line.
    const QMap<qint64, int>& onlineMap() const { return m_online; }
    bool isOnline(qint64 userid) const { return m_online.value(userid) == 1; }

    // Messages no open window showed, by sender, in the order they came.
    const QMap<qint64, QList<stChatMsgInfo>>& waitingMessages() const { return m_waiting; }
    std::optional<qint64> firstWaitingSender() const;
    void addWaiting(const stChatMsgInfo& message);
    // The newest of each sender's messages in `messages`, by sender id.
    static QMap<qint64, stChatMsgInfo> newestPerSender(const QList<stChatMsgInfo>& messages);
    // The sender's waiting messages, now read; waitingRead() when there were some.
    QList<stChatMsgInfo> takeWaiting(qint64 userid);

    // Decides whether an open chat window shows a received message (true) or it waits.
    using Router = std::function<bool(const stChatMsgInfo&)>;
    void setRouter(Router router) { m_router = std::move(router); }
    // Not owned; a sink must be removed before it goes.
    void addAlertSink(AlertSink* sink);
    void removeAlertSink(AlertSink* sink);

    // Sends a chat message; a ticket (> 0) when it went out, 0 when it could not (signed out,
    // no connection, a body over the limit). A refusal by the server comes later as
    // sendRefused() with the same ticket.
    int sendTalk(qint64 receiverId, const QString& body);

Q_SIGNALS:
    // The web side's answer to signIn()/autoSignIn(); the form saves or complains.
    void webSignInFinished(bool ok);
    void signedIn();
    void signInFailed(const QString& text);
    void signedOut(ClientSession::SignOutReason reason);

    // Received chat messages, once per batch (everything that came in one turn of the event
    // loop), after the open windows have shown theirs and the rest waits.
    void messageArrived(const QList<stChatMsgInfo>& batch);
    // Presence records, once per batch (everything read in one turn of the event loop): one
    // entry per user with the last record the server sent for it, in the order of those last
    // records. The online map holds them already.
    void presenceArrived(const QList<PresenceChange>& batch);
    // The whole map came anew (after a reconnection).
    void onlineMapChanged();
    void noticesArrived(const QMap<int, int>& notices);
    void sendRefused(qint64 receiverId, int ticket);
    void waitingRead(qint64 userid);

private:
    void startWebSignIn(std::function<bool(class RequestManager&, class UserInfo*)> work);
    void webAnswered(quint64 epoch, bool ok, RequestManager::Failure failure,
                     const class UserInfo& user);
    void onOpened(const QMap<qint64, int>& online);
    void onOpenFailed();
    void onMessages(const QList<stChatMsgInfo>& list);
    void flushMessages();
    void onPresence(qint64 userid, int from, int status);
    void flushPresence();
    void onOnlineList(const QMap<qint64, int>& online);
    void onNotices(const QMap<int, int>& notices);
    void onTalkResult(int result);
    void onForcedOffline();
    void onReauthRefused();
    void fail(const QString& text);

    MsgSocket m_socket;
    Step m_step = Step::SignedOut;
    RequestManager::Failure m_webFailure = RequestManager::Failure::None;
    quint64 m_epoch = 1;
    int m_reconnectInterval = kReconnectInterval;
    QMap<qint64, int> m_online;
    QMap<qint64, QList<stChatMsgInfo>> m_waiting;
    QList<stChatMsgInfo> m_incoming;
    QTimer m_flushTimer;
    // Presence read in this turn: per user its last record and when it came.
    struct PendingPresence
    {
        int from;
        int status;
        quint64 seq;
    };
    QHash<qint64, PendingPresence> m_presence;
    quint64 m_presenceSeq = 0;
    QTimer m_presenceTimer;
    struct Outgoing
    {
        int ticket;
        qint64 receiverId;
    };
    QList<Outgoing> m_outgoing;
    int m_nextTicket = 1;
    Router m_router;
    QList<AlertSink*> m_sinks;
};
