#include "msgserver.h"

#include "store.h"

#include <QTcpServer>
#include <QTcpSocket>

MsgServer::MsgServer(Store& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &MsgServer::acceptPending);
}

MsgServer::~MsgServer() = default;

bool MsgServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server->listen(address, port))
        return true;
    *error = QStringLiteral("message port %1: %2").arg(port).arg(m_server->errorString());
    return false;
}

quint16 MsgServer::port() const
{
    return m_server->serverPort();
}

void MsgServer::close()
{
    m_server->close();
}

void MsgServer::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->abort();
        socket->deleteLater();
    }
}
