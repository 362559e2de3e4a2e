#include "msgconnection.h"

#include "msgwire.h"

#include <QDebug>
#include <QTcpSocket>

MsgConnection::MsgConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_reader(kMaxFrameBeforeAuth)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
}

MsgConnection::~MsgConnection()
{
    // No signal of ours may reach the server while the socket goes down with us.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
}

void MsgConnection::setUser(qint64 userId)
{
    m_userId = userId;
    m_authTimer.stop();
    m_reader.setMaxLength(MsgWire::kMaxFrameLength);
}

void MsgConnection::send(const QByteArray& command, const QByteArray& content)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(MsgWire::frame(command, content));
    // Out now rather than when the event loop comes round: the database work that follows
    // a push need not delay it.
    m_socket->flush();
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
    m_closing = true;
    m_authTimer.stop();
    m_socket->abort();
    // abort() emits disconnected() only from a connected state.
    onDisconnected();
}

void MsgConnection::readFrames()
{
    while (!m_closing) {
        m_reader.append(m_socket->readAll());
        QByteArray command;
        QByteArray content;
        const MsgFrameReader::Result r = m_reader.next(&command, &content);
        if (r == MsgFrameReader::NeedMore)
            return;
        if (r == MsgFrameReader::Bad) {
            qInfo("msg %s: bad frame, closing", qPrintable(m_peer));
            abortNow();
            return;
        }
        Q_EMIT frameReceived(this, command, content);
    }
}

void MsgConnection::onDisconnected()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    m_closing = true;
    m_authTimer.stop();
    // Later, from the event loop: the end may come from inside a write of a fan-out, and the
    // server must not change its maps under that loop.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closed(this); }, Qt::QueuedConnection);
}
