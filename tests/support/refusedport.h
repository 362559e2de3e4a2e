#pragma once

#include <QString>

// A loopback port bound for as long as the object lives but never listening: every
// connection to it is refused, and no other program can take the port meanwhile.
class RefusedPort
{
public:
    RefusedPort();
    ~RefusedPort();

    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", as RestRequest::setHost() takes it.
    QString host() const;

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
