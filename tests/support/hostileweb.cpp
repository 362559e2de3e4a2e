/*
 * Runs a loopback HTTP front: one accept thread waits on the listening socket and a wake pipe, and
 * each accepted connection gets its own thread. That thread reads a whole request, records its
 * target, relays the request to the upstream port and sends the answer back. The drip prefix and
 * pause are read once per request under the mutex. The destructor sets the stop flag and writes to
 * the wake pipe, which ends the accept loop and any drip pause at once.
 */
#include "hostileweb.h"

#include "loopbacksocket.h"
#include "wholerequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends nothing for this long is dropped; an upstream that stays silent this
// long ends the exchange.
constexpr int kIdleMs = 20000;
// Waits are cut into slices this long, so the stop flag and the idle limit are checked at least
// this often even when no byte arrives.
constexpr int kSliceMs = 100;

// The second space-separated word of the request line, so "GET /a?b=1 HTTP/1.1" gives "/a?b=1". A
// line with fewer words gives an empty target.
QByteArray targetOf(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n")).split(' ').value(1);
}

} // namespace

HostileWeb::HostileWeb(quint16 upstreamPort)
    : m_upstreamPort(upstreamPort)
{
    m_listenFd = LoopbackSocket::listen(64, &m_port);
    // A byte written to this pipe wakes every poll that watches its read end. On failure both ends
    // stay -1.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HostileWeb::~HostileWeb()
{
    m_stopping = true;
    if (m_wakePipe[1] >= 0) {
        const char c = 'q';
        (void)!::write(m_wakePipe[1], &c, 1);
    }
    // The accept thread alone changes m_connections, so once it is joined the list below is
    // stable.
    m_acceptThread.join();
    for (Connection& connection : m_connections)
        connection.thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

void HostileWeb::drip(const QByteArray& pathPrefix, int pauseMs)
{
    // Only requests that reach the lock in serve after this call see the new prefix.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dripPrefix = pathPrefix;
    m_dripPauseMs = pauseMs;
}

void HostileWeb::stopDripping()
{
    drip(QByteArray(), 0);
}

QList<QByteArray> HostileWeb::targets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

void HostileWeb::acceptLoop()
{
    while (!stopping()) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe ends the loop, even when a connection is waiting too.
        if (fds[1].revents)
            break;
        // Threads whose exchange is over are joined here, so a long flood of look-ups does
        // not pile them up.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->done) {
                it->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A std::list keeps each element's address while others are added or erased, and the
        // thread relies on that through its reference.
        Connection& connection = m_connections.emplace_back();
        connection.thread = std::thread([this, fd, &connection] {
            serve(fd);
            ::close(fd);
            // Set after close, so a connection seen as done no longer holds its descriptor.
            connection.done = true;
        });
    }
}

void HostileWeb::serve(int fd)
{
    // The request, whole.
    QByteArray request;
    Clock::time_point last = Clock::now();
    // The idle clock restarts with each chunk received, so a slow but steady client is never
    // dropped.
    while (!isWholeRequest(request)) {
        if (stopping() || Clock::now() - last > std::chrono::milliseconds(kIdleMs))
            return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // gone, or a spare connection closed unused
        request.append(buffer, n);
        last = Clock::now();
    }
    const QByteArray target = targetOf(request);
    QByteArray prefix;
    int pauseMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the upstream is tried, so a target is listed even when the relay fails.
        m_targets.append(target);
        prefix = m_dripPrefix;
        pauseMs = m_dripPauseMs;
    }

    // The upstream's answer, whole (it closes after one).
    const int upstream = LoopbackSocket::connect(m_upstreamPort);
    if (upstream < 0)
        return;
    QByteArray answer;
    if (LoopbackSocket::sendAll(upstream, request.constData(), request.size())) {
        last = Clock::now();
        while (!stopping() && Clock::now() - last <= std::chrono::milliseconds(kIdleMs)) {
            pollfd p{upstream, POLLIN, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, n);
            last = Clock::now();
        }
    }
    ::close(upstream);
    if (answer.isEmpty() || stopping())
        return;
    // The query is cut off before the prefix test: "/slow?x=1" matches the prefix "/slow".
    const QByteArray path = target.split('?').constFirst();
    if (!prefix.isEmpty() && path.startsWith(prefix)) {
        // A drip cut short by shutdown returns true and is not counted.
        if (!dripTo(fd, answer, pauseMs))
            ++m_abandoned;
        return;
    }
    LoopbackSocket::sendAll(fd, answer.constData(), answer.size());
}

// Sends one byte per step, pausing pauseMs before every byte but the first. For example, 1000
// bytes at 10 ms take about 10 s.
bool HostileWeb::dripTo(int fd, const QByteArray& answer, int pauseMs)
{
    m_dripLength = int(answer.size());
    for (qsizetype i = 0; i < answer.size(); ++i) {
        if (i > 0) {
            // The pause watches the client: a hang-up is seen the moment it happens.
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            // The poll times out after the full pause unless the client or the wake pipe stirs; a
            // timeout falls through to the next byte.
            const int ready = ::poll(fds, 2, pauseMs);
            if (ready < 0 && errno != EINTR)
                return false;
            if (fds[1].revents || stopping())
                return true; // the front goes: not the client's doing
            if (fds[0].revents) {
                char c;
                // Readable with nothing to read means the client has closed. MSG_PEEK leaves a
                // real byte in place, and MSG_DONTWAIT keeps this call from blocking.
                if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                    return false;
            }
        }
        if (!LoopbackSocket::sendAll(fd, answer.constData() + i, 1))
            return false;
        ++m_dripped;
    }
    return true;
}
