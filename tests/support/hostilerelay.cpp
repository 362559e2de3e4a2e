/*
 * Relays TCP between clients and the service's message port on one poll-loop thread, using raw
 * non-blocking sockets. Each accepted client gets its own upstream connection, and bytes read from
 * either side are cut into whole length-prefixed frames before they are queued for the other side,
 * so an injection queued for the client can only fall between frames. Other threads touch only the
 * mutex-guarded pending and command lists, the atomics, and the wake pipe that interrupts poll.
 * The destructor sets the stop flag, wakes the loop and joins the thread before closing the
 * descriptors.
 */
#include "hostilerelay.h"

#include "loopbacksocket.h"
#include "msgframe.h"

#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes on their way out of one socket, written as the socket takes them.
struct Outbox
{
    struct Piece
    {
        QByteArray bytes;
        bool injected;
    };
    std::deque<Piece> pieces;
    qsizetype offset = 0; // into the first piece

    bool empty() const { return pieces.empty(); }
    void add(const QByteArray& bytes, bool injected)
    {
        if (!bytes.isEmpty())
            pieces.push_back({bytes, injected});
    }
    // False when the socket failed; `injectedSent` counts injected bytes taken.
    bool flush(int fd, std::atomic<qint64>& injectedSent)
    {
        while (!pieces.empty()) {
            const Piece& piece = pieces.front();
            const ssize_t n = ::send(fd, piece.bytes.constData() + offset,
                                     size_t(piece.bytes.size() - offset), MSG_NOSIGNAL);
            // A full socket buffer or an interruption keeps the rest queued and reports the socket
            // as alive; any other error reports it as failed.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            // Partial sends count too, so injectedSent can stop partway through one injection.
            if (piece.injected)
                injectedSent += n;
            offset += n;
            // The kernel took only part of the piece; the rest waits for the next POLLOUT.
            if (offset < piece.bytes.size())
                return true;
            pieces.pop_front();
            offset = 0;
        }
        return true;
    }
};

// Whole frames at the front of `buffer`, taken out of it.
QList<QByteArray> takeFrames(QByteArray& buffer)
{
    QList<QByteArray> frames;
    qsizetype at = 0;
    while (buffer.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData() + at);
        // Example: a length field of 10 needs 14 bytes; with 12 present the loop stops and the
        // partial frame stays buffered.
        if (buffer.size() - at - 4 < qsizetype(length))
            break;
        frames.append(buffer.mid(at, 4 + length));
        at += 4 + length;
    }
    buffer.remove(0, at);
    return frames;
}

struct Pair
{
    int client = -1;
    int upstream = -1;
    QByteArray fromClient;
    QByteArray fromUpstream;
    Outbox toClient;
    Outbox toUpstream;
};

bool readInto(int fd, QByteArray& into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        // Zero means the peer closed; bytes read before that are still in `into` for the caller to
        // split into frames.
        if (n == 0)
            return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

} // namespace

HostileRelay::HostileRelay(quint16 upstreamPort)
    : m_upstreamPort(upstreamPort)
{
    m_listenFd = LoopbackSocket::listen(16, &m_port);
    // Without the pipe both ends stay -1, and poll ignores that entry.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_thread = std::thread([this] { run(); });
}

HostileRelay::~HostileRelay()
{
    // The flag is set before the wake byte, so the loop sees it once poll returns.
    m_stopping = true;
    if (m_wakePipe[1] >= 0) {
        const char c = 'q';
        (void)!::write(m_wakePipe[1], &c, 1);
    }
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

void HostileRelay::inject(const QByteArray& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.append(bytes);
    }
    // Counted at once, even when no client is connected and the bytes are later dropped.
    m_injected += bytes.size();
    const char c = 'i';
    (void)!::write(m_wakePipe[1], &c, 1);
}

QList<QByteArray> HostileRelay::clientCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void HostileRelay::run()
{
    std::vector<std::unique_ptr<Pair>> pairs;
    auto closePair = [this](Pair& pair) {
        ::close(pair.client);
        ::close(pair.upstream);
        pair.client = pair.upstream = -1;
        --m_open;
    };
    while (!m_stopping) {
        // The listener and the wake pipe take slots 0 and 1; pair i takes slots 2 + 2i (client)
        // and 3 + 2i (upstream), which the loop below relies on.
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        for (const auto& pair : pairs) {
            fds.push_back(
                {pair->client, short(POLLIN | (pair->toClient.empty() ? 0 : POLLOUT)), 0});
            fds.push_back(
                {pair->upstream, short(POLLIN | (pair->toUpstream.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Draining every wake byte at once keeps many quick injects from waking the loop again and
        // again.
        if (fds[1].revents) {
            char drain[256];
            while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_stopping)
            break;
        // Injections go to the newest connection, between two whole frames of the service.
        QList<QByteArray> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending.swap(m_pending);
        }
        if (!pairs.empty()) {
            for (const QByteArray& bytes : std::as_const(pending))
                pairs.back()->toClient.add(bytes, true);
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& pair = *pairs[i];
            const short clientEvents = fds[2 + 2 * i].revents;
            const short upstreamEvents = fds[3 + 2 * i].revents;
            bool alive = true;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                alive = readInto(pair.client, pair.fromClient);
                for (const QByteArray& frame : takeFrames(pair.fromClient)) {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        // The frame body follows the 4-byte length field.
                        m_commands.append(MsgFrame::parse(frame.mid(4)).command);
                    }
                    pair.toUpstream.add(frame, false);
                }
            }
            // The upstream side is skipped once the client side has closed, since the pair is
            // closed below.
            if (alive && (upstreamEvents & (POLLIN | POLLHUP | POLLERR))) {
                alive = readInto(pair.upstream, pair.fromUpstream);
                for (const QByteArray& frame : takeFrames(pair.fromUpstream))
                    pair.toClient.add(frame, false);
            }
            alive = alive && pair.toClient.flush(pair.client, m_injectedSent) &&
                    pair.toUpstream.flush(pair.upstream, m_injectedSent);
            if (!alive)
                closePair(pair);
        }
        // Pairs closed above have client -1 and are dropped only after the loop, which keeps the
        // fds indices valid during it.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [](const auto& pair) { return pair->client < 0; }),
                    pairs.end());
        // New connections are added after the per-pair loop, so their slots appear from the next
        // poll.
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++m_connections;
                const int upstream = LoopbackSocket::connect(m_upstreamPort);
                // If the service cannot be reached, the client is closed at once, but it still
                // counts in connections.
                if (upstream < 0) {
                    ::close(client);
                } else {
                    setNonBlocking(client);
                    setNonBlocking(upstream);
                    auto pair = std::make_unique<Pair>();
                    pair->client = client;
                    pair->upstream = upstream;
                    pairs.push_back(std::move(pair));
                    ++m_open;
                }
            }
        }
    }
    for (auto& pair : pairs)
        closePair(*pair);
}
