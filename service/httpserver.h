#pragma once

#include "router.h"

#include <QHostAddress>
#include <QString>

#include <memory>

class HttpGate;
class GatedHttpLibServer;

// cpp-httplib answering for the router, behind a gate that reads every request whole first
// (HttpGate), so that stalled and slow clients hold no worker. It closes a connection after
// the answer when the request says "Connection: close", which the program's transport
// relies on, refuses bodies over the cap with 413, and turns every error the library raises
// by itself into a small JSON body. The port listens with the system's maximum backlog and
// its connections send without delay (TCP_NODELAY).
class HttpServer
{
public:
    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    static constexpr int kWorkerThreads = 16;
    // A request must be whole within this time from its connection's start (or from the
    // previous answer on a kept-alive connection), and never pause longer than kIdleMs.
    static constexpr int kRequestDeadlineMs = 10000;
    static constexpr int kIdleMs = 5000;
    // Connections with an unfinished request; beyond it the oldest is dropped.
    static constexpr int kMaxPendingRequests = 512;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    Router& router() { return m_router; }

    // Binds (port 0: a free port) and starts serving.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_port; }
    void stop();

private:
    std::unique_ptr<GatedHttpLibServer> m_server;
    std::unique_ptr<HttpGate> m_gate;
    Router m_router;
    quint16 m_port = 0;
};
