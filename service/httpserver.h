#pragma once

#include "router.h"

#include <QHostAddress>
#include <QString>

#include <memory>
#include <thread>

namespace httplib {
class Server;
} // namespace httplib

// cpp-httplib serving the router on a thread of its own (and its worker pool). It closes a
// connection after the answer when the request says "Connection: close", which the
// program's transport relies on, refuses bodies over the cap with 413, and turns every
// error the library raises by itself into a small JSON body.
class HttpServer
{
public:
    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    static constexpr int kWorkerThreads = 16;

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
    std::unique_ptr<httplib::Server> m_server;
    Router m_router;
    std::thread m_thread;
    quint16 m_port = 0;
};
