#include "msgconnection.h"

#include "msgwire.h"

#include <QDebug>
#include <QTcpSocket>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {
int tcpState(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return TCP_CLOSE;
    return info.tcpi_state;
}
} // namespace

MsgConnection::MsgConnection(QTcpSocket* socket, qint64* unfinishedBytes, qint64 maxUnfinishedBytes,
                             QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_reader(kMaxFrameBeforeAuth)
    , m_unfinishedBytes(unfinishedBytes)
    , m_maxUnfinishedBytes(maxUnfinishedBytes)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What the peer sends waits in the kernel rather than in a second copy here.
    m_socket->setReadBufferSize(kReadChunkBytes);
    m_peer =
        QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    connect(m_socket, &QIODevice::readyRead, this, &MsgConnection::readFrames);
    connect(m_socket, &QAbstractSocket::disconnected, this, &MsgConnection::onDisconnected);
    m_authTimer.setSingleShot(true);
    m_authTimer.setInterval(kAuthTimeoutMs);
    connect(&m_authTimer, &QTimer::timeout, this, [this] {
        qInfo("msg %s: no sign-in in time", qPrintable(m_peer));
        abortNow();
    });
    m_authTimer.start();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameTimeoutMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        qInfo("msg %s: frame not finished in time, closing", qPrintable(m_peer));
        abortNow();
    });

    connect(m_socket, &QIODevice::bytesWritten, this, &MsgConnection::noteHandedOver);
    connect(m_socket, &QIODevice::bytesWritten, this, [this] { Q_EMIT outputWritten(this); });
    m_ackTimer.setInterval(kAckPollMs);
    connect(&m_ackTimer, &QTimer::timeout, this, &MsgConnection::checkAcknowledged);
    m_lingerTimer.setSingleShot(true);
    m_lingerTimer.setInterval(kCloseGraceMs);
    connect(&m_lingerTimer, &QTimer::timeout, this, &MsgConnection::finish);
}

MsgConnection::~MsgConnection()
{
    // No signal of ours may reach the server while the socket goes down with us.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    if (m_ackFd >= 0)
        ::close(m_ackFd);
    holdUnfinished(0);
}

void MsgConnection::setUser(qint64 userId)
{
    m_userId = userId;
    m_authTimer.stop();
    // Only a signed-in connection gets chat messages to follow.
    if (m_ackFd < 0)
        m_ackFd = fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    m_reader.setMaxLength(MsgWire::kMaxFrameLength);
}

void MsgConnection::send(const QByteArray& command, const QByteArray& content)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    write(MsgWire::frame(command, content));
}

bool MsgConnection::sendTalk(qint64 talkId, const QByteArray& content)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray frame = MsgWire::frame("newTalk", content);
    // Followed before the write, which may end the connection.
    m_inFlight.emplace_back(m_written + frame.size(), talkId);
    write(frame);
    if (!m_finished && !m_ackTimer.isActive())
        m_ackTimer.start();
    return true;
}

qint64 MsgConnection::unsentBytes() const
{
    return m_socket->bytesToWrite();
}

QList<qint64> MsgConnection::takeUnacknowledged()
{
    QList<qint64> ids;
    for (const auto& [end, id] : m_inFlight)
        ids.append(id);
    m_inFlight.clear();
    return ids;
}

void MsgConnection::write(const QByteArray& frame)
{
    m_written += frame.size();
    m_socket->write(frame);
    // Out now rather than when the event loop comes round.
    m_socket->flush();
    noteHandedOver();
    // A peer that reads nothing must not make us queue without end.
    if (m_socket->bytesToWrite() > kMaxUnsentBytes) {
        qInfo("msg %s: answers left unread, closing", qPrintable(m_peer));
        abortNow();
    }
}

void MsgConnection::closeGracefully()
{
    if (m_closing)
        return;
    m_closing = true;
    m_authTimer.stop();
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(kCloseGraceMs, this, &MsgConnection::abortNow);
}

void MsgConnection::abortNow()
{
    m_aborted = true;
    m_closing = true;
    m_authTimer.stop();
    m_socket->abort();
    // abort() emits disconnected() only from a connected state.
    onDisconnected();
}

void MsgConnection::noteHandedOver()
{
    // Qt drops what it still holds once the socket is gone, so only a live socket counts.
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ClosingState)
        m_handedOver = std::max(m_handedOver, m_written - m_socket->bytesToWrite());
}

void MsgConnection::checkAcknowledged()
{
    if (m_inFlight.empty()) {
        m_ackTimer.stop();
        if (m_lingering)
            finish();
        return;
    }
    noteHandedOver();
    int unacknowledged = 0;
    if (m_ackFd < 0 || ioctl(m_ackFd, SIOCOUTQ, &unacknowledged) != 0)
        return;
    const qint64 acknowledged = m_handedOver - unacknowledged;
    QList<qint64> ids;
    while (!m_inFlight.empty() && m_inFlight.front().first <= acknowledged) {
        ids.append(m_inFlight.front().second);
        m_inFlight.pop_front();
    }
    if (!ids.isEmpty())
        Q_EMIT talksAcknowledged(this, ids);
    if (m_inFlight.empty()) {
        m_ackTimer.stop();
        if (m_lingering)
            finish();
        return;
    }
    // Lingering after our own close: the peer has reset or closed, its last word is in.
    if (m_lingering) {
        const int state = tcpState(m_ackFd);
        if (state != TCP_ESTABLISHED && state != TCP_FIN_WAIT1 && state != TCP_FIN_WAIT2)
            finish();
    }
}

void MsgConnection::readFrames()
{
    // What the peer sends carries its acknowledgements: answers come after them.
    checkAcknowledged();
    while (!m_closing) {
        const QByteArray data = m_socket->readAll();
        // Frames not yet whole, across all connections, have a bound.
        if (!data.isEmpty() &&
            *m_unfinishedBytes - m_heldBytes + m_reader.buffered() + data.size() >
                m_maxUnfinishedBytes) {
            qInfo("msg %s: too many unfinished frames, closing", qPrintable(m_peer));
            abortNow();
            return;
        }
        m_reader.append(data);
        QByteArray command;
        QByteArray content;
        const MsgFrameReader::Result r = m_reader.next(&command, &content);
        if (r == MsgFrameReader::NeedMore) {
            holdUnfinished(m_reader.buffered());
            // The time limit runs from a frame's first byte to its last.
            if (m_reader.buffered() == 0)
                m_frameTimer.stop();
            else if (!m_frameTimer.isActive())
                m_frameTimer.start();
            return;
        }
        if (r == MsgFrameReader::Bad) {
            qInfo("msg %s: bad frame, closing", qPrintable(m_peer));
            abortNow();
            return;
        }
        m_frameTimer.stop();
        Q_EMIT frameReceived(this, command, content);
    }
}

void MsgConnection::holdUnfinished(qint64 bytes)
{
    *m_unfinishedBytes += bytes - m_heldBytes;
    m_heldBytes = bytes;
}

void MsgConnection::onDisconnected()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    m_closing = true;
    m_authTimer.stop();
    m_frameTimer.stop();
    holdUnfinished(0);
    // Closed by us while messages are in flight: send the end of the stream and wait a
    // moment for the peer to acknowledge what it got.
    if (!m_inFlight.empty() && !m_aborted && m_ackFd >= 0 && tcpState(m_ackFd) == TCP_ESTABLISHED) {
        ::shutdown(m_ackFd, SHUT_WR);
        m_lingering = true;
        m_lingerTimer.start();
        m_ackTimer.start();
        return;
    }
    finish();
}

void MsgConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_lingering = false;
    checkAcknowledged();
    m_ackTimer.stop();
    m_lingerTimer.stop();
    if (m_ackFd >= 0) {
        ::close(m_ackFd);
        m_ackFd = -1;
    }
    // Later, from the event loop: the end may come from inside a write of a fan-out, and the
    // server must not change its maps under that loop.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closed(this); }, Qt::QueuedConnection);
}
