#pragma once

#include "scriptedserver.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

// The web service's "auth/getConnectToken" on loopback, on the scripted server's thread (the
// request manager blocks the test's thread while it asks). Every answer hands out a new token
// and points at the given message port.
class TokenServer
{
public:
    TokenServer();

    quint16 port() const { return m_server.port(); }
    QString hostAndPort() const { return m_server.host(); }
    void setMsgPort(quint16 port) { m_msgPort = port; }

    int served() const { return m_served; }
    // "fresh-<n>", the token of the n-th answer (from 1).
    static QByteArray token(int n);
    QByteArray lastToken() const { return token(m_served); }
    // The request line of every request, in order.
    QList<QByteArray> requestLines() const;

private:
    std::atomic<quint16> m_msgPort{0};
    std::atomic<int> m_served{0};
    ScriptedServer m_server; // last: its thread stops before the counters go
};
