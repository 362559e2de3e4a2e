#pragma once

#include "scriptedserver.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

// A loopback HTTP relay in front of the service: it records each request as it arrived on
// the wire, passes it on, and hands the answer back, optionally rewritten. It runs on the
// scripted server's thread, so blocking clients on the test's thread can use it.
//
// One exchange per connection: the request is passed on with "Connection: close", so the
// service ends every answer by closing, also for clients that asked to keep the connection.
class RecordingProxy
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray head;   // request line and header lines, as sent
        QByteArray body;
    };
    // Gets the request target and the service's whole answer; returns the answer to send.
    using Rewrite = std::function<QByteArray(const QByteArray& target, const QByteArray& answer)>;

    explicit RecordingProxy(quint16 upstreamPort);

    bool isListening() const { return m_server.port() != 0; }
    quint16 port() const { return m_server.port(); }
    QString host() const { return m_server.host(); }

    QList<Request> requests() const;
    void setRewrite(const Rewrite& rewrite);

    // The answer with its body replaced and Content-Length adjusted to it.
    static QByteArray replaceBody(const QByteArray& answer, const QByteArray& body);
    static QByteArray bodyOf(const QByteArray& answer);

private:
    ScriptedServer::Answer relay(const QByteArray& raw);

    quint16 m_upstreamPort;
    mutable std::mutex m_mutex;
    Rewrite m_rewrite;
    ScriptedServer m_server; // last: its thread stops before the rest goes
};
