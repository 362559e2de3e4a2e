#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// The web service's "auth/getConnectToken" on loopback, on a thread of its own (the request
// manager blocks the test's thread while it asks). Every answer hands out a new token and
// points at the given message port.
class TokenServer
{
public:
    TokenServer();
    ~TokenServer();

    quint16 port() const { return m_port; }
    QString hostAndPort() const;
    void setMsgPort(quint16 port) { m_msgPort = port; }

    int served() const { return m_served; }
    // "fresh-<n>", the token of the n-th answer (from 1).
    static QByteArray token(int n);
    QByteArray lastToken() const { return token(m_served); }
    // The request line of every request, in order.
    QList<QByteArray> requestLines() const;

private:
    void run();
    void serve(int fd);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<quint16> m_msgPort{0};
    std::atomic<int> m_served{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requestLines;
    std::thread m_thread;
};
