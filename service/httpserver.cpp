/*
 * Runs cpp-httplib's request handling under HttpGate instead of the library's own accept loop. The
 * constructor sets socket options, the body cap and the keep-alive timeout. It sends every path of
 * six methods to the router and turns library errors and uncaught exceptions into JSON bodies.
 * start() binds, widens the listen backlog, makes the socket non-blocking and hands it to a new
 * gate, whose callback passes each stream to serve(). stop() stops the gate before it closes the
 * listen socket the gate works on.
 */
#include "httpserver.h"

#include "httpgate.h"
#include "httpreply.h"

#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

// The library's request handling, driven by the gate instead of its own accept loop.
class GatedHttpLibServer : public httplib::Server
{
public:
    bool serve(httplib::Stream& stream, bool lastOnConnection, bool* closed)
    {
        // The library reads the request from the stream, calls the matching handler, writes the
        // answer and reports through *closed whether the connection is to end.
        return process_request(stream, lastOnConnection, *closed, nullptr);
    }
    int listenSocket() const { return svr_sock_; }
    void closeListenSocket()
    {
        // exchange() takes the descriptor and leaves INVALID_SOCKET in a single step, so a second
        // call finds nothing to close.
        const int fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET)
            ::close(fd);
    }
};

HttpServer::HttpServer()
    : m_server(std::make_unique<GatedHttpLibServer>())
{
    httplib::Server& s = *m_server;
    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, which would let a second
    // service start on a port that is already taken.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
    s.set_payload_max_length(kMaxBodyBytes);
    // Announced in "Keep-Alive: timeout=5, max=5"; the gate keeps to both.
    s.set_keep_alive_timeout(5);

    const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        m_router.dispatch(req, res);
    };
    // The pattern .* matches every path, so the library picks only the method and the router
    // decides everything else.
    s.Get(".*", dispatch);
    s.Post(".*", dispatch);
    s.Put(".*", dispatch);
    s.Patch(".*", dispatch);
    s.Delete(".*", dispatch);
    s.Options(".*", dispatch);

    const httplib::Server::HandlerWithResponse onError = [](const httplib::Request&,
                                                            httplib::Response& res) {
        // A handler that already wrote a body keeps it. Only the library's own bare errors get the
        // JSON form; for example, 413 becomes {"error":"payload_too_large","message":"body too
        // large"}.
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
            // Rethrowing is the only way to reach the exception's text. Anything not derived from
            // std::exception keeps "unknown".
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
        // bind_to_any_port returns the port the system chose, or a value of zero or less when
        // binding fails.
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
    const int fd = m_server->listenSocket();
    // The library listens with a backlog of 5; the kernel caps this at the system's maximum.
    ::listen(fd, std::numeric_limits<int>::max());
    // With the socket non-blocking, an accept with no connection waiting returns at once instead
    // of stalling its caller.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    HttpGate::Limits limits;
    limits.requestDeadline = std::chrono::milliseconds(kRequestDeadlineMs);
    limits.idle = std::chrono::milliseconds(kIdleMs);
    limits.maxPending = kMaxPendingRequests;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.workers = kWorkerThreads;
    // A raw pointer is enough here: m_server is created in the constructor and outlives the gate,
    // which stop() resets first.
    GatedHttpLibServer* server = m_server.get();
    m_gate = std::make_unique<HttpGate>(
        [server](httplib::Stream& stream, bool last, bool* closed) {
            return server->serve(stream, last, closed);
        },
        limits);
    if (!m_gate->start(fd)) {
        *error = QStringLiteral("cannot start the web side");
        return false;
    }
    return true;
}

void HttpServer::stop()
{
    // No gate means the server was never started or is already stopped, so calling stop() from the
    // destructor after an explicit stop() does nothing.
    if (!m_gate)
        return;
    m_gate->stop();
    m_gate.reset();
    m_server->closeListenSocket();
}
