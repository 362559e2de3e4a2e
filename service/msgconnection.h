#pragma once

#include "msgframereader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <deque>
#include <utility>

class QTcpSocket;

// One client's message connection: reads frames and hands them on, writes whole frames,
// and closes itself when the peer breaks the framing, stays silent before signing in, or
// leaves its answers unread. Which account it is comes from the server after "auth".
// A chat message pushed here counts as delivered only once the peer's side has acknowledged
// its last byte: the kernel's count of unacknowledged output (SIOCOUTQ), read through a
// descriptor of our own that outlives Qt's, tells how far that is, until the very end.
class MsgConnection : public QObject
{
    Q_OBJECT
public:
    // Nothing but "auth" fits before sign-in, so the cap is low until then.
    static constexpr quint32 kMaxFrameBeforeAuth = 4096;
    static constexpr int kAuthTimeoutMs = 5000;
    // A frame, once begun, must be whole within this time.
    static constexpr int kFrameTimeoutMs = 15000;
    static constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;
    static constexpr int kCloseGraceMs = 5000;

    // Takes ownership of the connected socket. `unfinishedBytes` is the count, shared by all
    // connections, of the bytes held by frames not yet whole; a connection whose next bytes
    // would take it above `maxUnfinishedBytes` is closed.
    MsgConnection(QTcpSocket* socket, qint64* unfinishedBytes, qint64 maxUnfinishedBytes,
                  QObject* parent = nullptr);
    ~MsgConnection() override;

    qint64 userId() const { return m_userId; }
    bool isAuthed() const { return m_userId != 0; }
    // Signed in as this account: the full frame cap applies and the sign-in timer stops.
    void setUser(qint64 userId);
    bool isClosing() const { return m_closing; }
    QString peer() const { return m_peer; }

    // The whole frame in one write. Ignored once closing.
    void send(const QByteArray& command, const QByteArray& content = QByteArray());
    // A "newTalk" frame for the stored message `talkId`, followed until acknowledged. False
    // when the connection is closing and nothing was written.
    bool sendTalk(qint64 talkId, const QByteArray& content);
    // Bytes written here that the socket has not yet handed to the system.
    qint64 unsentBytes() const;
    // After closed(): the messages whose bytes the peer never acknowledged.
    QList<qint64> takeUnacknowledged();
    // Sends what is queued, then closes; no further frame of the peer is handled.
    void closeGracefully();
    void abortNow();

Q_SIGNALS:
    void frameReceived(MsgConnection* connection, const QByteArray& command,
                       const QByteArray& content);
    // Messages whose every byte the peer has acknowledged; at the latest before closed().
    void talksAcknowledged(MsgConnection* connection, const QList<qint64>& talkIds);
    // The socket handed output to the system: unsentBytes() went down. May come from inside
    // a write.
    void outputWritten(MsgConnection* connection);
    // Emitted once, from the event loop after the socket is gone; the server deletes the
    // object later.
    void closed(MsgConnection* connection);

private Q_SLOTS:
    void readFrames();
    void onDisconnected();

private:
    static constexpr int kAckPollMs = 50;
    static constexpr qint64 kReadChunkBytes = 256 * 1024;

    void write(const QByteArray& frame);
    void noteHandedOver();
    void holdUnfinished(qint64 bytes);
    void checkAcknowledged();
    // The last word on what was acknowledged, then closed().
    void finish();

    QTcpSocket* m_socket;
    // A second descriptor of the socket: still there when Qt has closed its own.
    int m_ackFd = -1;
    // Bytes given to the socket, and of those the ones known to be in the kernel.
    qint64 m_written = 0;
    qint64 m_handedOver = 0;
    // Pushed messages not yet acknowledged: the offset of their last byte and their id.
    std::deque<std::pair<qint64, qint64>> m_inFlight;
    QTimer m_ackTimer;
    QTimer m_lingerTimer;
    bool m_aborted = false;
    bool m_lingering = false;
    bool m_finished = false;
    MsgFrameReader m_reader;
    qint64* m_unfinishedBytes;
    qint64 m_maxUnfinishedBytes;
    qint64 m_heldBytes = 0; // this connection's part of *m_unfinishedBytes
    QTimer m_authTimer;
    QTimer m_frameTimer;
    QString m_peer;
    qint64 m_userId = 0;
    bool m_closing = false;
    bool m_closedEmitted = false;
};
