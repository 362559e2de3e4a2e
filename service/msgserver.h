#pragma once

#include <QHostAddress>
#include <QObject>

class QTcpServer;
class Store;

// The message side's listener. It owns the port from the start so that the web answers can
// hand out a real address; the framed protocol is not served yet, so a connection is closed
// as soon as it arrives and the client's reconnect logic takes over.
class MsgServer : public QObject
{
    Q_OBJECT
public:
    explicit MsgServer(Store& store, QObject* parent = nullptr);
    ~MsgServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    void close();

private Q_SLOTS:
    void acceptPending();

private:
    [[maybe_unused]] Store& m_store; // for the message protocol to come
    QTcpServer* m_server;
};
