#pragma once

#include "framesplitter.h"
#include "stchatmsginfo.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class ConnectTokenProvider;
class QHostInfo;

// The one connection to the message server. Frames are cut by FrameSplitter and decoded by
// FrameDispatcher; this class only drives the socket, keeps the results the blocking calls
// read, turns pushes into signals and reconnects after a drop.
//
// The blocking calls (connectToServer, auth, listOnline, time) wait in a nested event loop
// for their own reply (the connection outcome, or the frame of the same command), an error
// or a disconnect, or until the wait time-out passes (a failure). Pushes that arrive
// meanwhile are handled and signalled as usual.
//
// Reconnection never waits: it runs as a chain of steps driven by events (a token from the
// provider, a host lookup, the connection, the "auth" reply, the "listOnline" reply), each
// failure scheduling the next attempt after a delay that grows up to a cap. A session that
// is refused kMaxRefusals times in a row ends it with reauthRefusedSig().
class MsgSocket : public QTcpSocket
{
    Q_OBJECT
public:
    static constexpr int kDefaultWaitTimeout = 10000;
    static constexpr int kDefaultReconnectCap = 60000;
    static constexpr int kMaxRefusals = 3;

    explicit MsgSocket(QObject* parent = nullptr);
    ~MsgSocket() override;

    // The socket the chat windows and the clock use, once the first sign-in to the message
    // server has succeeded; null before. The main window publishes it.
    static MsgSocket* published();
    static void publish(MsgSocket* socket);

    // Where reconnection gets its address and token. Not owned. Null, the default, or a
    // provider that is gone uses a SessionTokenProvider owned by this socket.
    void setTokenProvider(ConnectTokenProvider* provider);
    ConnectTokenProvider* tokenProvider();

    // Opens a session without waiting: looks the host up, connects, authenticates with
    // `token` and asks for the online list, each step on an event, the same steps a
    // reconnection takes. An empty host fetches the address and token from the token
    // provider first. Ends with openedSig() or, without any retry, openFailedSig(); a drop
    // after that reconnects as usual.
    void open(const QString& host, quint16 port, const QString& token, int reconnectInterval);
    bool opening() const { return m_opening; }

    // Connects and waits for the outcome. False at once when the host has no address.
    bool connectToServer(const QString& host, quint16 port, int reconnectInterval);
    // True when the server's "auth" reply is "ok" in any letter case.
    bool auth(const QString& token);
    // The reply refills *map (now and whenever another reply comes). False when the request
    // could not be sent or nothing arrived in time.
    bool listOnline(QMap<qint64, int>* map);
    // Server time in whole seconds since 1970 UTC; 0 when the request could not be sent or
    // nothing arrived in time.
    qint64 time();
    // Does not wait for the server's result.
    bool sendTalk(qint64 receiverId, const QString& body);
    // Sends "logout" and closes. Reconnection stays as it was (see stopReconnect()).
    void logout();
    bool isAuthed() const { return m_authResult == 1; }

    // Ends reconnection until the next connectToServer(), for a user who signs out.
    void stopReconnect();
    bool reconnectEnabled() const { return m_reconnectEnabled; }
    bool reconnectPending() const { return m_reconnectTimer.isActive(); }
    // An attempt is under way (token, lookup, connection, "auth" or "listOnline").
    bool reconnecting() const { return m_step != Step::Idle; }
    // Refused re-authentications since the last success or connectToServer().
    int refusals() const { return m_refusals; }
    // Delay before the next attempt after a failed one: grows from the reconnect interval up
    // to the cap.
    int reconnectDelay() const { return m_retryDelay; }
    int reconnectInterval() const { return m_interval; }
    void setReconnectCap(int ms);
    int reconnectCap() const { return m_reconnectCap; }
    void setWaitTimeout(int ms) { m_waitTimeout = ms; }
    int waitTimeout() const { return m_waitTimeout; }

    // Length of the frame whose body is still on its way; 0 when none is open.
    quint32 pendingLength() const { return m_splitter.pendingLength(); }

    // One whole frame in one write; true when the socket took all of it.
    bool sendMsg(const QString& content, const QString& cmd);
    // Handles the body of one received frame, whatever its command, then emits doneSig().
    void processData(const QByteArray& body);

Q_SIGNALS:
    void doneSig();
    void onErrorSignal(QString msg);
    void authSig(bool);
    void changeStatusSig(qint64 userid, int from, int status);
    void sendNoticeSig(QMap<int, int>);
    void forcedOffLineSig();
    void receiveChatMsgInfoSig(QList<stChatMsgInfo>);
    // The online map the server sent after a reconnection had authenticated again.
    void onlineListSig(QMap<qint64, int>);
    // The session was refused kMaxRefusals times in a row; reconnection has stopped.
    void reauthRefusedSig();
    // The end of open(): authenticated, with the server's online list.
    void openedSig(QMap<qint64, int> online);
    // open() could not reach the server or was refused; the socket is closed.
    void openFailedSig();
    // The server's result byte for a "sendTalk", in the order the messages went out.
    void talkResultSig(int result);

private Q_SLOTS:
    void reconnSlot();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnected();
    void onDataReadyRead();
    void onDisconnect();

private:
    // What a blocking call waits for.
    enum class Reply { Connection, Auth, Time, ListOnline };
    struct Waiter;
    // Where an automatic reconnection stands.
    enum class Step { Idle, Token, Lookup, Connecting, Auth, ListOnline };

    bool startConnect(const QString& host, quint16 port);
    // Sends one request and waits for its reply; false when it could not be sent or did not
    // come.
    bool request(Reply reply, const QString& content, const QString& cmd);
    // Runs the nested event loop until `waiter` is answered, the connection fails or the
    // wait time-out passes; true only for its own reply. The waiter is registered before
    // the request goes out.
    bool waitFor(Waiter* waiter);
    // Ends the waits for `reply`; with no argument every wait (error, disconnect).
    void wake(const Reply* reply = nullptr);
    void finishStep();
    void closeQuietly();
    void retryLater();

    void useProvider(ConnectTokenProvider* provider);
    void onTokenReady(const QString& host, quint16 port, const QString& token);
    void onTokenFailed(bool sessionRefused);
    void onHostLookedUp(const QHostInfo& info);
    void onStepTimeout();
    void enterStep(Step step);
    void cancelReconnect();
    void attemptFailed(const char* why);
    void attemptRefused();
    void reauthAnswered();
    // Ends an open() that failed; true when there was one.
    bool failOpening(const char* why);

    QTimer m_reconnectTimer;
    FrameSplitter m_splitter;
    QString m_host;
    quint16 m_port = 0;
    QString m_token;
    qint64 m_serverTime = 0;
    int m_authResult = 0;
    bool m_connected = false;
    bool m_reconnectEnabled = true;
    QMap<qint64, int>* m_onlineMap = nullptr;
    QMap<int, int> m_noticeMap;
    QList<stChatMsgInfo> m_chatList;

    int m_interval = 5000;
    int m_retryDelay = 5000;
    int m_reconnectCap = kDefaultReconnectCap;
    int m_waitTimeout = kDefaultWaitTimeout;
    bool m_closingQuietly = false;
    bool m_opening = false;

    QList<Waiter*> m_waiters;

    Step m_step = Step::Idle;
    QTimer m_stepTimer; // bounds the connection and the replies of a reconnection
    int m_lookupId = -1;
    QString m_reconnectToken;
    int m_refusals = 0;
    QPointer<ConnectTokenProvider> m_provider;
    std::unique_ptr<ConnectTokenProvider> m_ownProvider;
};
