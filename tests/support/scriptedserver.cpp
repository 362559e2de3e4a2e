/*
 * Serves HTTP on a loopback socket from one background thread and answers from a queue the test
 * fills. run() polls the listener, a wake pipe and every connection still reading. A connection is
 * served once its request is whole, its peer ends, or it stalls. serve() logs the request, takes
 * the next queued answer or else the default or the responder's, and writes its pieces, pausing
 * between them or waiting at holdFrom until release(). The destructor sets the stop flag, wakes
 * any such wait and the poll, joins the thread and closes the descriptors.
 */
#include "scriptedserver.h"

#include "loopbacksocket.h"
#include "wholerequest.h"

#include <algorithm>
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

// A request that stops arriving for this long is answered as it is.
constexpr std::chrono::milliseconds kStall{5000};

} // namespace

ScriptedServer::ScriptedServer()
{
    m_listenFd = LoopbackSocket::listen(16, &m_port);
    // Without a pipe both ends are -1, and the destructor skips the wake write.
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    // Used once the queue is empty and no responder is set.
    m_default.pieces = {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"};
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a serve() waiting for release sees it and stops sending.
        m_stopping = true;
    }
    m_releasedChanged.notify_all();
    if (m_wakePipe[1] >= 0) {
        // Any byte makes poll report the pipe, which ends run()'s loop.
        const char c = 'q';
        (void)!write(m_wakePipe[1], &c, 1);
    }
    m_thread.join();
    for (int fd : m_heldOpen)
        close(fd);
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

QString ScriptedServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QByteArray ScriptedServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

void ScriptedServer::enqueue(const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(answer);
}

void ScriptedServer::enqueue(const QByteArray& bytes)
{
    Answer a;
    a.pieces = {bytes};
    enqueue(a);
}

void ScriptedServer::enqueueJson(const QByteArray& body)
{
    enqueue(jsonAnswer(body));
}

QByteArray ScriptedServer::jsonAnswer(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray ScriptedServer::targetOf(const QByteArray& request)
{
    // "GET /a?b HTTP/1.1\r\n..." gives "/a?b"; without a second word the result is empty.
    return request.left(request.indexOf("\r\n")).split(' ').value(1);
}

void ScriptedServer::setResponder(const Responder& responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = responder;
}

void ScriptedServer::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_releasedChanged.notify_all();
}

void ScriptedServer::setDefaultAnswer(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default.pieces = {bytes};
}

QList<QByteArray> ScriptedServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

QByteArray ScriptedServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.isEmpty() ? QByteArray() : m_requests.last();
}

void ScriptedServer::run()
{
    // Accepted connections whose request is not whole yet, oldest first. They are read side
    // by side: a client may connect ahead of need (Qt's HTTP client opens spare connections)
    // and send nothing for a long time, and must not hold up those behind it.
    struct Waiting
    {
        int fd;
        QByteArray data;
        Clock::time_point lastRead;
    };
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt on each pass: index 0 is the listener, 1 the wake pipe, and i+2 the i-th waiting
        // connection.
        fds = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        int timeoutMs = -1;
        const Clock::time_point now = Clock::now();
        for (const Waiting& w : waiting) {
            fds.push_back({w.fd, POLLIN, 0});
            // When no connection has data yet, timeoutMs stays -1 and poll waits without limit.
            if (w.data.isEmpty())
                continue; // silence before a request is not a stall
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(w.lastRead + kStall - now);
            const int ms = int(std::max<qint64>(left.count(), 0));
            // Partial requests last read 1 s and 4 s ago give 4000 and 1000 ms. The smaller one
            // wakes poll in time for the older request to stall out.
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        if (poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the pipe, hang-up included, stops the server.
        if (fds[1].revents)
            break;
        // Counted before accepting, because a new connection has no poll entry yet and is read
        // from the next pass on.
        const size_t polled = waiting.size();
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++m_connections;
                waiting.push_back({fd, QByteArray(), Clock::now()});
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Waiting& w = waiting[i];
            bool ended = false;
            if (fds[i + 2].revents) {
                char buffer[4096];
                const ssize_t n = recv(w.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    w.data.append(buffer, n);
                    w.lastRead = Clock::now();
                } else if (n == 0 || errno != EINTR) {
                    ended = true;
                }
            }
            if (ended && w.data.isEmpty()) {
                // Gone without a word: nothing to record or answer.
                close(w.fd);
                w.fd = -1;
            } else if (ended || isWholeRequest(w.data) ||
                       (!w.data.isEmpty() && Clock::now() - w.lastRead >= kStall)) {
                serve(w.fd, w.data);
                w.fd = -1;
            }
        }
        // Served and closed connections are marked -1 and removed together after the loop, so
        // indices stay aligned with fds while it runs.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [](const Waiting& w) { return w.fd < 0; }),
                      waiting.end());
    }
    for (const Waiting& w : waiting)
        close(w.fd);
}

void ScriptedServer::serve(int fd, const QByteArray& request)
{
    Answer answer;
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(request);
        // Queued answers come first. The responder is used only when the queue is empty, and its
        // result replaces the default.
        if (m_queue.empty()) {
            answer = m_default;
            responder = m_responder;
        } else {
            answer = m_queue.front();
            m_queue.pop_front();
        }
    }
    if (responder)
        answer = responder(request);
    for (int i = 0; i < answer.pieces.size(); ++i) {
        // pauseMs is waited between pieces, never before the first.
        if (i > 0 && answer.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.pauseMs));
        // Pieces before holdFrom are sent. The rest wait until release(), or are dropped when the
        // destructor sets m_stopping.
        if (i == answer.holdFrom) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_releasedChanged.wait(lock, [this] { return m_released || m_stopping; });
            if (m_stopping)
                break;
        }
        // Fails once the client has given up (size cap, time-out); so does the rest.
        LoopbackSocket::sendAll(fd, answer.pieces.at(i));
    }
    // A connection that is not closed stays open until the destructor, so the client sees no close
    // from the server.
    if (answer.close)
        close(fd);
    else
        m_heldOpen.push_back(fd);
}
