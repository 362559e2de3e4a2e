#include "tokenserver.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TokenServer::TokenServer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listenFd, 16);
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_thread = std::thread([this] { run(); });
}

TokenServer::~TokenServer()
{
    const char c = 'q';
    (void)!::write(m_wakePipe[1], &c, 1);
    m_thread.join();
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

QString TokenServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QByteArray TokenServer::token(int n)
{
    return "fresh-" + QByteArray::number(n);
}

QList<QByteArray> TokenServer::requestLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

void TokenServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            serve(fd);
    }
}

void TokenServer::serve(int fd)
{
    // The header block is enough: the request's body is empty or ignored.
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, n);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requestLines.append(request.left(request.indexOf("\r\n")));
    }
    const int n = ++m_served;
    const QByteArray body = "{\"Host\":\"127.0.0.1\",\"Port\":" + QByteArray::number(m_msgPort) +
                            ",\"Token\":\"" + token(n) + "\"}";
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body;
    qsizetype sent = 0;
    while (sent < answer.size()) {
        const ssize_t w = send(fd, answer.constData() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (w <= 0)
            break;
        sent += w;
    }
    close(fd);
}
