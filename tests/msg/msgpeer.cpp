/*
 * A loopback test server that accepts connections, treats the newest one as the client, and cuts
 * that client's bytes into frames laid out as a 4-byte length, a 4-byte type, a 2-byte command
 * length, the command and the content. onNewConnection routes each socket's readyRead to
 * readClient only while that socket is the latest; bytes from older sockets are read and dropped.
 * readClient records every frame and hands it to onFrame, which may write back or close, so the
 * loop checks the client again after each call. The static builders write the same layout
 * big-endian through QDataStream.
 */
#include "msgpeer.h"

#include <QDataStream>
#include <QIODevice>

MsgPeer::MsgPeer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MsgPeer::onNewConnection);
}

bool MsgPeer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks a port, and serverPort() reports the one actually bound, so
    // port() can be given to the client and reused for a restart.
    m_port = m_server.serverPort();
    return true;
}

void MsgPeer::stop()
{
    m_server.close();
    // Every socket ever accepted is in m_all, not only the current client, so stop() drops older
    // connections too; the list is emptied so a later listen starts fresh.
    for (QTcpSocket* socket : std::as_const(m_all)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_all.clear();
}

bool MsgPeer::clientConnected() const
{
    // m_client is a QPointer, so a destroyed socket reads as null here instead of dangling.
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

QList<QByteArray> MsgPeer::commands() const
{
    QList<QByteArray> out;
    for (const Frame& f : m_frames)
        out.append(f.command);
    return out;
}

QList<QByteArray> MsgPeer::authTokens() const
{
    QList<QByteArray> out;
    for (const Frame& f : m_frames) {
        if (f.command == "auth")
            out.append(f.content);
    }
    return out;
}

void MsgPeer::write(const QByteArray& bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void MsgPeer::closeClient()
{
    if (m_client)
        m_client->disconnectFromHost();
}

QByteArray MsgPeer::be32(quint32 value)
{
    // QDataStream writes big-endian by default, so be32(5) gives the four bytes 00 00 00 05 and
    // be64 gives eight bytes, most significant first.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << value;
    return out;
}

QByteArray MsgPeer::be64(qint64 value)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << value;
    return out;
}

QByteArray MsgPeer::frame(const QByteArray& command, const QByteArray& content, qint32 type)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The length counts everything after itself: 4 type bytes plus 2 command-length bytes, then
    // command and content. For "time"/"ok" that is 6 + 4 + 2 = 12, so the whole frame is 16 bytes.
    s << quint32(6 + command.size() + content.size()) << type << quint16(command.size());
    s.writeRawData(command.constData(), int(command.size()));
    s.writeRawData(content.constData(), int(content.size()));
    return out;
}

void MsgPeer::onNewConnection()
{
    // All pending connections are drained in one call; each in turn becomes m_client, so the last
    // one wins and the raw log and frame buffer restart with it.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_all.append(socket);
        m_client = socket;
        m_raw.clear();
        m_pending.clear();
        // The lambda keeps the socket it was made for, so once a newer connection replaces
        // m_client, the old socket's bytes are read and discarded rather than mixed into the new
        // stream.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == m_client)
                readClient();
            else
                socket->readAll();
        });
    }
}

void MsgPeer::readClient()
{
    const QByteArray data = m_client->readAll();
    m_raw += data;
    m_pending += data;
    for (;;) {
        if (m_pending.size() < 4)
            return;
        // The stream reads from a copy of the buffer's start, so m_pending is only changed by the
        // remove() below, after the whole frame is present.
        QDataStream s(m_pending);
        quint32 length = 0;
        qint32 type = 0;
        quint16 nameLength = 0;
        s >> length;
        // Waits until the declared length has fully arrived; the next readyRead comes back here
        // with the rest.
        if (m_pending.size() < 4 + qsizetype(length))
            return;
        s >> type >> nameLength;
        Frame f;
        // Offset 10 is 4 length bytes + 4 type bytes + 2 command-length bytes; the content is
        // whatever remains of the declared length after the command.
        f.command = m_pending.mid(10, nameLength);
        f.content = m_pending.mid(10 + nameLength, length - 6 - nameLength);
        m_pending.remove(0, 4 + length);
        m_frames.append(f);
        if (onFrame)
            onFrame(f);
        // The callback may have destroyed the client, which turns the QPointer null; stopping here
        // keeps the loop from reading through a null socket.
        if (!m_client)
            return;
    }
}
