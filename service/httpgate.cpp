/*
 * Reads HTTP requests off accepted connections on one epoll thread until each is whole, judged by
 * Content-Length, chunked framing or the end of the stream, and then passes it to a pool of worker
 * threads. A Connection lives in m_pending, indexed by fd in m_byFd, while its request is read.
 * Then, under m_mutex, it moves to m_ready, where a worker wraps the buffered bytes in a
 * GateStream and calls Serve. A kept-alive connection goes back through m_returned, and the
 * eventfd wakes the loop to re-admit it. Each tick expire enforces the request deadline and the
 * idle limit; stop sets m_stopping, wakes every thread and joins them.
 */
#include "httpgate.h"

#include <httplib.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
using Clock = std::chrono::steady_clock;
// Both the epoll wait timeout and the period of the expiry scan, so a deadline can be passed by up
// to about one tick.
constexpr std::chrono::milliseconds kTick{100};
// Upper bound on one wait for writability, even when the answer deadline is further off.
constexpr int kWriteStallMs = 5000;

// Milliseconds left until the deadline, clamped to [0, 2^30]: a passed deadline gives 0, so poll
// returns at once, and the cast to int cannot overflow.
int msUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Repeats poll after a signal interruption; true only when the descriptor is ready, false on
// timeout or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Leaves ip and port as they were when the lookup fails or the family is not IPv4/IPv6; the port
// is set before the numeric host lookup, so it can change while ip does not.
void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (r != 0)
        return;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    else
        return;
    std::array<char, NI_MAXHOST> text{};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text.data(),
                    socklen_t(text.size()), nullptr, 0, NI_NUMERICHOST) == 0)
        ip = text.data();
}

// The request as read by the gate, then (for a body the gate did not wait for) the socket,
// until the request's deadline; answers go straight to the socket.
class GateStream : public httplib::Stream
{
public:
    // The buffer is held by reference, so the Connection that owns it must outlive the stream, as
    // it does in serveOne.
    GateStream(int fd, const std::string& buffer, bool live, Clock::time_point readDeadline,
               Clock::time_point writeDeadline)
        : m_fd(fd)
        , m_buffer(buffer)
        , m_live(live)
        , m_readDeadline(readDeadline)
        , m_writeDeadline(writeDeadline)
    {
    }

    // How many buffered bytes the library has read; serveOne compares this with the request's end
    // to decide on keep-alive.
    size_t consumed() const { return m_pos; }

    // Buffered bytes count first; only a live stream waits on the socket, and only until the read
    // deadline.
    bool is_readable() const override
    {
        return m_pos < m_buffer.size() ||
               (m_live && waitFor(m_fd, POLLIN, msUntil(m_readDeadline)));
    }
    bool is_writable() const override
    {
        return waitFor(m_fd, POLLOUT, std::min(kWriteStallMs, msUntil(m_writeDeadline)));
    }
    // Reads the buffer first; once it is used up, a non-live stream reports end of stream (0), so
    // the library cannot read into the next request's bytes, while a live one waits for the socket
    // and gives -1 on timeout.
    ssize_t read(char* ptr, size_t size) override
    {
        if (m_pos < m_buffer.size()) {
            const size_t n = std::min(size, m_buffer.size() - m_pos);
            std::memcpy(ptr, m_buffer.data() + m_pos, n);
            m_pos += n;
            return ssize_t(n);
        }
        if (!m_live)
            return 0;
        if (!waitFor(m_fd, POLLIN, msUntil(m_readDeadline)))
            return -1;
        ssize_t n;
        do {
            n = ::recv(m_fd, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    // Waits for writability first, bounded by the write deadline; MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of SIGPIPE.
    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    const std::string& m_buffer;
    size_t m_pos = 0;
    bool m_live;
    Clock::time_point m_readDeadline;
    Clock::time_point m_writeDeadline;
};

// Just past the chunked body that starts at `from`; 0 while it is incomplete,
// std::string::npos when it is malformed or larger than `maxBody`.
size_t chunkedEnd(const std::string& b, size_t from, size_t maxBody)
{
    // Worked example: "5\r\nhello\r\n0\r\n\r\n" from 0 reads size 5, checks the CRLF at 8, moves
    // to 10, reads size 0, finds the empty trailer line at 13 and returns 15.
    size_t pos = from;
    size_t total = 0;
    for (;;) {
        const size_t eol = b.find("\r\n", pos);
        if (eol == std::string::npos)
            return 0;
        char* end = nullptr;
        // strtoull stops at the first non-hex character, so a chunk extension after the size is
        // passed over; no digits at all counts as malformed.
        const unsigned long long size = std::strtoull(b.c_str() + pos, &end, 16);
        if (end == b.c_str() + pos)
            return std::string::npos;
        if (size == 0) {
            // Trailers up to an empty line.
            for (size_t line = eol + 2;;) {
                const size_t e = b.find("\r\n", line);
                if (e == std::string::npos)
                    return 0;
                if (e == line)
                    return e + 2;
                line = e + 2;
            }
        }
        // The size is checked on its own before being added, so a huge chunk size cannot wrap the
        // running total.
        if (size > maxBody || (total += size) > maxBody)
            return std::string::npos;
        pos = eol + 2 + size;
        // A chunk counts only once its data and its closing CRLF have both arrived.
        if (b.size() < pos + 2)
            return 0;
        if (b.compare(pos, 2, "\r\n") != 0)
            return std::string::npos;
        pos += 2;
    }
}

// Matches a header name, in any case, that is followed straight by a colon; the value is trimmed
// of spaces and tabs at both ends, and a space before the colon means no match.
bool headerIs(const std::string& line, const char* name, std::string* value)
{
    const size_t n = std::strlen(name);
    if (line.size() <= n || line[n] != ':' || strncasecmp(line.c_str(), name, n) != 0)
        return false;
    const size_t start = line.find_first_not_of(" \t", n + 1);
    *value = start == std::string::npos ? std::string() : line.substr(start);
    while (!value->empty() && (value->back() == ' ' || value->back() == '\t'))
        value->pop_back();
    return true;
}
} // namespace

// One client connection with its read buffer; the per-request fields are reset by next, while
// served and peerDone last for the whole connection.
struct HttpGate::Connection
{
    enum class Body { None, Length, Chunked, UntilEnd };

    explicit Connection(int socket)
        : fd(socket)
    {
    }
    ~Connection()
    {
        // Whoever drops the last owner closes the socket, whether that is the pending list, a
        // worker, or stop clearing the queues.
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    // Ready for the next request on the same connection.
    void next(Clock::time_point now)
    {
        headEnd = 0;
        searchFrom = 0;
        body = Body::None;
        length = 0;
        drained = 0;
        draining = false;
        closeAfter = false;
        liveBody = false;
        requestEnd = 0;
        entered = lastRead = now;
    }

    int fd;
    std::string buffer;
    std::string carry; // bytes after a drained body: the next request's
    size_t headEnd = 0;
    size_t searchFrom = 0;
    Body body = Body::None;
    // Declared Content-Length; drained counts the bytes of an oversized body that were thrown
    // away.
    unsigned long long length = 0;
    unsigned long long drained = 0;
    bool draining = false; // a body above the cap, read and thrown away
    bool peerDone = false;
    bool closeAfter = false;
    bool liveBody = false;
    size_t requestEnd = 0; // where the request ends in `buffer`
    // Requests answered on this connection; next does not reset it, so keepAliveMax applies across
    // requests.
    int served = 0;
    Clock::time_point entered;
    Clock::time_point lastRead;
};

HttpGate::HttpGate(Serve serve, const Limits& limits)
    : m_serve(std::move(serve))
    , m_limits(limits)
{
}

HttpGate::~HttpGate()
{
    stop();
}

// The listening socket and the eventfd are both watched level-triggered for input, told apart by
// data.fd; if either descriptor cannot be created, false is returned before any thread starts.
bool HttpGate::start(int listenFd)
{
    m_listenFd = listenFd;
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epollFd < 0 || m_wakeFd < 0)
        return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = m_listenFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &e);
    e.data.fd = m_wakeFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &e);
    m_stopping = false;
    m_loop = std::thread([this] { loop(); });
    for (int i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { work(); });
    return true;
}

// The joinable check makes a second call, or a call without start, do nothing. m_stopping is set
// under the lock so that waiting workers see it, and the eventfd write makes the loop return.
// Clearing the queues after the joins destroys their connections and closes their sockets.
void HttpGate::stop()
{
    if (!m_loop.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    wake();
    m_loop.join();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    m_ready.clear();
    m_returned.clear();
    ::close(m_epollFd);
    ::close(m_wakeFd);
    m_epollFd = m_wakeFd = -1;
}

void HttpGate::wake()
{
    // Adds one to the eventfd counter; several wakes before the loop reads it come out as a single
    // readiness.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
}

void HttpGate::loop()
{
    std::array<epoll_event, 64> events;
    Clock::time_point nextExpiry = Clock::now() + kTick;
    for (;;) {
        // The timeout lets expiry run even when no socket has any traffic.
        const int n = epoll_wait(m_epollFd, events.data(), int(events.size()), int(kTick.count()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[size_t(i)].data.fd;
            if (fd == m_listenFd) {
                acceptAll();
            } else if (fd == m_wakeFd) {
                uint64_t count;
                // Reading the counter resets it, so level-triggered epoll stops reporting the
                // eventfd.
                [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &count, sizeof(count));
                std::vector<std::unique_ptr<Connection>> back;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Clearing m_pending destroys the unfinished connections, which closes their
                    // sockets.
                    if (m_stopping) {
                        m_pending.clear();
                        m_byFd.clear();
                        return;
                    }
                    back.swap(m_returned);
                }
                // admit comes first because settle and dispatch find the connection through
                // m_byFd.
                for (std::unique_ptr<Connection>& c : back) {
                    Connection* raw = c.get();
                    admit(std::move(c));
                    // The next request may be here already.
                    if (!raw->buffer.empty())
                        settle(raw);
                }
            } else if (const auto it = m_byFd.find(fd); it != m_byFd.end()) {
                // A descriptor dropped earlier in the same batch is no longer in the map, so its
                // event is ignored.
                readFrom(it->second->get());
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= nextExpiry) {
            expire(now);
            nextExpiry = now + kTick;
        }
    }
}

void HttpGate::acceptAll()
{
    for (;;) {
        // Accepts until accept4 fails, usually with EAGAIN once the backlog is empty.
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: the oldest unfinished request makes room.
            if ((errno == EMFILE || errno == ENFILE) && !m_pending.empty()) {
                // Dropping the oldest pending connection closes its descriptor, and accept is
                // tried again.
                drop(m_pending.front().get());
                continue;
            }
            return;
        }
        const int yes = 1;
        // Answers are written in few sends, so Nagle delay would only add latency.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        auto c = std::make_unique<Connection>(fd);
        c->next(Clock::now());
        admit(std::move(c));
    }
}

void HttpGate::admit(std::unique_ptr<Connection> connection)
{
    // At maxPending the oldest connection makes way, e.g. with 512 pending the 513th evicts the
    // front; returning keep-alive connections count too.
    if (m_pending.size() >= m_limits.maxPending)
        drop(m_pending.front().get());
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = connection->fd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, connection->fd, &e);
    const int fd = connection->fd;
    m_pending.push_back(std::move(connection));
    // A std::list iterator stays valid while other elements are added or removed, so the map can
    // point into the list.
    m_byFd[fd] = std::prev(m_pending.end());
}

void HttpGate::readFrom(Connection* c)
{
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(c->fd, chunk, sizeof(chunk), 0);
        if (n > 0) {
            c->buffer.append(chunk, size_t(n));
            c->lastRead = Clock::now();
            // Read no further than one request can use; the rest waits in the kernel.
            if (c->buffer.size() > m_limits.maxHeadBytes + m_limits.maxBodyBytes + 16384)
                break;
            continue;
        }
        // The peer finished sending. Under level-triggered epoll the end of stream would be
        // reported on every wait, so the socket stops being watched.
        if (n == 0) {
            c->peerDone = true;
            epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // Any other receive error ends the connection without an answer.
        drop(c);
        return;
    }
    settle(c);
}

void HttpGate::settle(Connection* c)
{
    if (c->headEnd == 0) {
        const size_t at = c->buffer.find("\r\n\r\n", c->searchFrom);
        if (at == std::string::npos) {
            // Backs up three bytes so that a blank line split across two reads is still found next
            // time.
            c->searchFrom = c->buffer.size() > 3 ? c->buffer.size() - 3 : 0;
            // A head too large, or one cut short by the peer, is still handed over and marked
            // last; an empty buffer from a closed peer is just dropped.
            if (c->buffer.size() > m_limits.maxHeadBytes)
                dispatch(c, true, false);
            else if (c->peerDone)
                c->buffer.empty() ? drop(c) : dispatch(c, true, false);
            return;
        }
        c->headEnd = at + 4;
        const std::string head = c->buffer.substr(0, at);
        const std::string method = head.substr(0, head.find(' '));
        bool chunked = false;
        bool hasLength = false;
        bool expectContinue = false;
        // Starts at the first CRLF, which skips the request line.
        for (size_t line = head.find("\r\n"); line != std::string::npos;) {
            const size_t end = head.find("\r\n", line + 2);
            const std::string text = head.substr(
                line + 2, end == std::string::npos ? std::string::npos : end - line - 2);
            std::string value;
            if (headerIs(text, "Content-Length", &value)) {
                hasLength = true;
                // Digits that do not parse give a length of 0.
                c->length = std::strtoull(value.c_str(), nullptr, 10);
            } else if (headerIs(text, "Transfer-Encoding", &value)) {
                chunked = strcasestr(value.c_str(), "chunked") != nullptr;
            } else if (headerIs(text, "Expect", &value)) {
                expectContinue = strcasecmp(value.c_str(), "100-continue") == 0;
            }
            line = end;
        }
        // Dispatched as soon as the head is in, with a live body; serveOne ends such a connection
        // after its answer.
        if (expectContinue) {
            // The library answers "100 Continue"; the body comes through the socket then.
            dispatch(c, false, true);
            return;
        }
        // Chunked framing wins over Content-Length; GET and other methods not listed have no body.
        if (chunked) {
            c->body = Connection::Body::Chunked;
        } else if (hasLength) {
            c->body = Connection::Body::Length;
            c->draining = c->length > m_limits.maxBodyBytes;
        } else if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
                   method == "PRI") {
            // A body without a length lasts until the client's end of the stream.
            c->body = Connection::Body::UntilEnd;
        }
    }

    const size_t have = c->buffer.size() - c->headEnd;
    // Overall cap, checked again here because readFrom only stops reading at it.
    if (c->buffer.size() > m_limits.maxHeadBytes + m_limits.maxBodyBytes + 16384) {
        dispatch(c, true, false);
        return;
    }
    switch (c->body) {
    case Connection::Body::None:
        c->requestEnd = c->headEnd;
        dispatch(c, false, false);
        return;
    case Connection::Body::Length:
        if (c->draining) {
            // Thrown away as it comes; the library then refuses it as too large.
            const size_t take = size_t(std::min<unsigned long long>(have, c->length - c->drained));
            c->drained += take;
            std::string rest = c->buffer.substr(c->headEnd + take);
            c->buffer.resize(c->headEnd);
            if (c->drained == c->length) {
                c->carry = std::move(rest);
                c->requestEnd = c->headEnd;
                dispatch(c, false, false);
            } else if (c->peerDone) {
                dispatch(c, true, false);
            }
            return;
        }
        // The body is whole once all declared bytes are buffered; anything beyond requestEnd is
        // the next request.
        if (have >= c->length) {
            c->requestEnd = c->headEnd + size_t(c->length);
            dispatch(c, false, false);
        } else if (c->peerDone)
            dispatch(c, true, false);
        return;
    case Connection::Body::Chunked: {
        // 0 means still incomplete; npos sends what came, as the last request on the connection.
        const size_t end = chunkedEnd(c->buffer, c->headEnd, m_limits.maxBodyBytes);
        if (end == std::string::npos)
            dispatch(c, true, false);
        else if (end != 0) {
            c->requestEnd = end;
            dispatch(c, false, false);
        } else if (c->peerDone)
            dispatch(c, true, false);
        return;
    }
    case Connection::Body::UntilEnd:
        // An unframed body ends only at the client's end of stream, so it is always served as the
        // last request.
        if (c->peerDone || have > m_limits.maxBodyBytes)
            dispatch(c, true, false);
        return;
    }
}

void HttpGate::expire(Clock::time_point now)
{
    // The iterator is advanced before dispatch or drop erase the current element.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Connection* c = (it++)->get();
        // Two limits: the request deadline counts from entered, the idle limit from the last read.
        if (now - c->entered < m_limits.requestDeadline && now - c->lastRead < m_limits.idle)
            continue;
        // A request whose head is in gets the library's answer to what came; otherwise the
        // connection just ends.
        if (c->headEnd != 0)
            dispatch(c, true, false);
        else
            drop(c);
    }
}

// Nothing happens for a connection already dispatched or dropped. Otherwise the connection moves
// from the pending list to m_ready and wakes one worker; epoll watching stops unless it already
// stopped when the peer finished.
void HttpGate::dispatch(Connection* c, bool closeAfter, bool liveBody)
{
    const auto it = m_byFd.find(c->fd);
    if (it == m_byFd.end())
        return;
    if (!c->peerDone)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
    std::unique_ptr<Connection> owned = std::move(*it->second);
    m_pending.erase(it->second);
    m_byFd.erase(it);
    owned->closeAfter = closeAfter;
    owned->liveBody = liveBody;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready.push_back(std::move(owned));
    }
    m_work.notify_one();
}

void HttpGate::drop(Connection* c)
{
    const auto it = m_byFd.find(c->fd);
    if (it == m_byFd.end())
        return;
    if (!c->peerDone)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
    // Erasing the owning element destroys the Connection, which closes its socket.
    m_pending.erase(it->second);
    m_byFd.erase(it);
}

void HttpGate::work()
{
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // m_stopping is checked first, so queued requests are left to stop to destroy.
            m_work.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
            if (m_stopping)
                return;
            c = std::move(m_ready.front());
            m_ready.pop_front();
        }
        serveOne(std::move(c));
    }
}

void HttpGate::serveOne(std::unique_ptr<Connection> c)
{
    const Clock::time_point now = Clock::now();
    // Example: with keepAliveMax 5, a connection that has served 4 makes its fifth answer the
    // last.
    const bool last = c->closeAfter || c->peerDone || c->served + 1 >= m_limits.keepAliveMax;
    size_t consumed = 0;
    bool closed = false;
    bool ok = false;
    {
        // The read deadline continues the request deadline counted in the loop; the answer
        // deadline starts now.
        GateStream stream(c->fd, c->buffer, c->liveBody, c->entered + m_limits.requestDeadline,
                          now + m_limits.answerDeadline);
        ok = m_serve(stream, last, &closed);
        consumed = stream.consumed();
    }
    ++c->served;
    // A request the library did not read to its end (a malformed one) leaves the stream
    // where no next request can be found: that ends the connection too.
    if (!ok || closed || last || c->liveBody || consumed != c->requestEnd)
        return; // the connection closes with `c`
    // Dropping the consumed bytes and appending carry leaves only the next request's bytes in the
    // buffer.
    c->buffer.erase(0, consumed);
    c->buffer += c->carry;
    c->carry.clear();
    // Resets the framing state and starts the deadline clocks anew for the next request.
    c->next(Clock::now());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // During stop the connection is not returned; letting it go closes the socket.
        if (m_stopping)
            return;
        m_returned.push_back(std::move(c));
    }
    // Wakes the loop so it re-admits the connection and settles any request already buffered.
    wake();
}
