#pragma once

#include "msgframereader.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// One client's message connection: reads frames and hands them on, writes whole frames,
// and closes itself when the peer breaks the framing, stays silent before signing in, or
// leaves its answers unread. Which account it is comes from the server after "auth".
class MsgConnection : public QObject
{
    Q_OBJECT
public:
    // Nothing but "auth" fits before sign-in, so the cap is low until then.
    static constexpr quint32 kMaxFrameBeforeAuth = 4096;
    static constexpr int kAuthTimeoutMs = 30000;
    static constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;
    static constexpr int kCloseGraceMs = 5000;

    // Takes ownership of the connected socket.
    explicit MsgConnection(QTcpSocket* socket, QObject* parent = nullptr);
    ~MsgConnection() override;

    qint64 userId() const { return m_userId; }
    bool isAuthed() const { return m_userId != 0; }
    // Signed in as this account: the full frame cap applies and the sign-in timer stops.
    void setUser(qint64 userId);
    bool isClosing() const { return m_closing; }
    QString peer() const { return m_peer; }

    // The whole frame in one write. Ignored once closing.
    void send(const QByteArray& command, const QByteArray& content = QByteArray());
    // Sends what is queued, then closes; no further frame of the peer is handled.
    void closeGracefully();
    void abortNow();

Q_SIGNALS:
    void frameReceived(MsgConnection* connection, const QByteArray& command,
                       const QByteArray& content);
    // Emitted once, from the event loop after the socket is gone; the server deletes the
    // object later.
    void closed(MsgConnection* connection);

private Q_SLOTS:
    void readFrames();
    void onDisconnected();

private:
    QTcpSocket* m_socket;
    MsgFrameReader m_reader;
    QTimer m_authTimer;
    QString m_peer;
    qint64 m_userId = 0;
    bool m_closing = false;
    bool m_closedEmitted = false;
};
