/*
 * Accepts loopback connections and buffers each one's bytes until its request headers end, then
 * records the request line and parks the socket. answerHeld later writes one canned JSON reply to
 * every parked socket and closes them. Sockets delete themselves on disconnect, so the held list
 * uses guarded pointers that can turn null.
 */
#include "heldwebserver.h"

HeldWebServer::HeldWebServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HeldWebServer::onNewConnection);
}

bool HeldWebServer::listen()
{
    // Port 0 lets the system pick a free port, which hostAndPort reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HeldWebServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

int HeldWebServer::held() const
{
    int count = 0;
    // A socket deleted after disconnecting reads as null and is not counted, nor is one that is no
    // longer connected.
    for (const QPointer<QTcpSocket>& socket : m_held)
        count += socket && socket->state() == QAbstractSocket::ConnectedState;
    return count;
}

void HeldWebServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The property keeps what came so far; the request counts once its headers are in.
            QByteArray got = socket->property("got").toByteArray() + socket->readAll();
            socket->setProperty("got", got);
            if (socket->property("counted").toBool() || !got.contains("\r\n\r\n"))
                return;
            socket->setProperty("counted", true);
            // The request line is everything before the first CRLF, e.g. "GET /x HTTP/1.1".
            m_requestLines.append(got.left(got.indexOf("\r\n")));
            m_held.append(socket);
        });
    }
}

void HeldWebServer::answerHeld(int status, const QByteArray& json)
{
    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) +
                             " X\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" +
                             json;
    // Taking the list empties it, so a later call answers only requests that arrived after this
    // one.
    const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket>& socket : held) {
        if (!socket)
            continue;
        socket->write(reply);
        socket->disconnectFromHost();
    }
}
