#include "httpserver.h"

#include "httpreply.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cstdio>

HttpServer::HttpServer()
    : m_server(std::make_unique<httplib::Server>())
{
    httplib::Server& s = *m_server;
    s.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, which would let a second
    // service start on a port that is already taken.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    s.set_payload_max_length(kMaxBodyBytes);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);

    const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        m_router.dispatch(req, res);
    };
    s.Get(".*", dispatch);
    s.Post(".*", dispatch);
    s.Put(".*", dispatch);
    s.Patch(".*", dispatch);
    s.Delete(".*", dispatch);
    s.Options(".*", dispatch);

    const httplib::Server::HandlerWithResponse onError = [](const httplib::Request&,
                                                            httplib::Response& res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const QString message = res.status == 413   ? QStringLiteral("body too large")
                                : res.status == 400 ? QStringLiteral("malformed request")
                                                    : QStringLiteral("request refused");
        HttpReply::error(res, res.status, message);
        return httplib::Server::HandlerResponse::Handled;
    };
    s.set_error_handler(onError);
    s.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            const char* what = "unknown";
            try {
                if (ep)
                    std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            // The path only: the query may hold a token.
            std::fprintf(stderr, "kalvo-service: %s %s failed: %s\n", req.method.c_str(),
                         req.path.c_str(), what);
            HttpReply::error(res, 500, QStringLiteral("internal error"));
        });
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(const QHostAddress& address, quint16 port, QString* error)
{
    const std::string host = address.toString().toStdString();
    if (port == 0) {
        const int bound = m_server->bind_to_any_port(host);
        if (bound <= 0) {
            *error = QStringLiteral("cannot bind the web side to %1").arg(address.toString());
            return false;
        }
        m_port = quint16(bound);
    } else {
        if (!m_server->bind_to_port(host, port)) {
            *error = QStringLiteral("cannot bind the web side to %1 port %2")
                         .arg(address.toString())
                         .arg(port);
            return false;
        }
        m_port = port;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void HttpServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}
