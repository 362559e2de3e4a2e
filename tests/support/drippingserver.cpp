/*
 * Runs a loopback TCP listener on its own thread and serves one connection at a time. On each
 * connection it sends the same fixed bytes one by one, looping without end. m_stopping, guarded by
 * m_mutex and signalled through m_stopChanged, is the only stop flag. waitForStop() both checks
 * that flag and times the pause between bytes, so the destructor ends a pause at once instead of
 * waiting it out.
 */
#include "drippingserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

DrippingServer::DrippingServer(const QByteArray& answer, int pauseMs)
    : m_answer(answer.isEmpty() ? QByteArray(" ") : answer)
    , m_pauseMs(pauseMs)
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the kernel picks a free port; getsockname then reads that
    // port back for port() and url().
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 8) != 0)
        qFatal("DrippingServer: cannot listen on loopback");
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

DrippingServer::~DrippingServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopChanged.notify_all();
    // The thread is joined before the socket is closed, so run() never polls a closed descriptor.
    shutdown(m_listenFd, SHUT_RDWR); // wakes the accept poll
    m_thread.join();
    close(m_listenFd);
}

QByteArray DrippingServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

bool DrippingServer::waitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return m_stopping; });
}

void DrippingServer::run()
{
    for (;;) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 100 ms timeout bounds how long a stop request can go unnoticed while no client
        // connects.
        poll(&p, 1, 100);
        if (waitForStop(0))
            return;
        if (!(p.revents & POLLIN))
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        drip(fd);
        close(fd);
    }
}

void DrippingServer::drip(int fd)
{
    // The request's first bytes are enough: the answer does not depend on it.
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 5000) > 0) {
        char buffer[4096];
        recv(fd, buffer, sizeof buffer, 0);
    }
    for (int i = 0;; i = (i + 1) % int(m_answer.size())) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the test process.
        if (send(fd, m_answer.constData() + i, 1, MSG_NOSIGNAL) != 1)
            return; // the client hung up
        ++m_sent;
        if (waitForStop(m_pauseMs))
            return;
    }
}
