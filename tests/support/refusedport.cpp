/*
 * Binds a loopback TCP socket to a port the kernel picks and never listens on it, which keeps the
 * port reserved while connections to it are refused.
 */
#include "refusedport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RefusedPort::RefusedPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RefusedPort::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
