#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted message server on loopback, on the test's own thread (the socket under test
// waits in nested event loops, so both sides run). It reads the client's frames with its own
// byte reading and writes whatever bytes a test gives it.
class MsgPeer : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        QByteArray command;
        QByteArray content;
    };

    explicit MsgPeer(QObject* parent = nullptr);

    // Port 0 picks a free one; listening again on the old port is a restart.
    bool listen(quint16 port = 0);
    // Closes the listener and every connection.
    void stop();
    quint16 port() const { return m_port; }

    int connections() const { return m_connections; }
    bool clientConnected() const;
    QList<Frame> frames() const { return m_frames; }
    QList<QByteArray> commands() const;
    // Contents of every "auth" frame, in order.
    QList<QByteArray> authTokens() const;
    // Every byte the latest connection sent.
    QByteArray rawFromClient() const { return m_raw; }

    // To the latest connection.
    void write(const QByteArray& bytes);
    void closeClient();

    // Called for each frame from the client.
    std::function<void(const Frame&)> onFrame;

    // Length, type, command length, command, content, as the server writes them.
    static QByteArray frame(const QByteArray& command, const QByteArray& content, qint32 type = 1);
    static QByteArray be32(quint32 value);
    static QByteArray be64(qint64 value);

private:
    void onNewConnection();
    void readClient();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QList<QTcpSocket*> m_all;
    QByteArray m_raw;
    QByteArray m_pending;
    QList<Frame> m_frames;
    quint16 m_port = 0;
    int m_connections = 0;
};
