#pragma once

#include "framesplitter.h"
#include "stchatmsginfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

// The one connection to the message server. Frames are cut by FrameSplitter and decoded by
// FrameDispatcher; this class only drives the socket, keeps the results the blocking calls
// read, turns pushes into signals and reconnects after a drop.
//
// The blocking calls (connectToServer, auth, listOnline, time) wait in a nested event loop
// until the next received frame, connection outcome or error, whichever comes first, or
// until the wait time-out passes (a failure).
class MsgSocket : public QTcpSocket
{
    Q_OBJECT
public:
    static constexpr int kDefaultWaitTimeout = 10000;
    static constexpr int kDefaultReconnectCap = 60000;

    explicit MsgSocket(QObject* parent = nullptr);
    ~MsgSocket() override;

    // The socket the chat windows and the clock use, once the first sign-in to the message
    // server has succeeded; null before. The main window publishes it.
    static MsgSocket* published();
    static void publish(MsgSocket* socket);

    // Connects and waits for the outcome. False at once when the host has no address.
    bool connectToServer(const QString& host, quint16 port, int reconnectInterval);
    // True when the server answers "ok" in any letter case before anything else arrives.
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

private Q_SLOTS:
    void reconnSlot();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnected();
    void onDataReadyRead();
    void onDisconnect();

private:
    bool startConnect(const QString& host, quint16 port);
    // Waits for the first doneSig() after `mark` (a value of m_doneCount taken before the
    // request went out). False on time-out.
    bool waitForDone(quint64 mark);
    void finishStep();
    void closeQuietly();
    void retryLater();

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
    quint64 m_doneCount = 0;
    bool m_closingQuietly = false;
    bool m_inReconnect = false;
};
