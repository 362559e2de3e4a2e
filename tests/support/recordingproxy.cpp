/*
 * Relays HTTP requests from a ScriptedServer to a loopback port and records them. The scripted
 * server hands relay() each whole request on its own thread. relay() parses the request, replaces
 * the connection headers so upstream closes after one answer, reads until that close, and passes
 * the answer through the rewrite. requests() parses the server's raw log again, so it lists every
 * request received, including those that could not be relayed.
 */
#include "recordingproxy.h"

#include "loopbacksocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kWaitMs = 20000;

// Appends what arrives; false on a time-out or an error, true on data or at the end
// (`closed` tells which).
bool readSome(int fd, QByteArray& into, bool& closed)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitMs);
    // A signal during the wait counts as success with nothing appended, so the caller loops and
    // waits again.
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return errno == EINTR;
    // On the peer's close n is 0, so nothing is appended.
    closed = n == 0;
    into.append(buffer, n);
    return true;
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    const QList<QByteArray> lines = head.split('\n');
    // Starting at 1 skips the request line. trimmed() removes each line's \r. `name` must be lower
    // case, because only the header's name is lowered.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// The request as the scripted server read it: the header block and its body.
RecordingProxy::Request parse(const QByteArray& raw)
{
    RecordingProxy::Request request;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return request;
    // The head keeps the \r\n that ends the last header line but drops the blank line.
    request.head = raw.left(headEnd + 2);
    const QList<QByteArray> words = request.head.left(request.head.indexOf("\r\n")).split(' ');
    request.method = words.value(0);
    request.target = words.value(1);
    const qsizetype length = headerValue(request.head, "content-length").toLongLong();
    // The body is cut to Content-Length. Without that header the length is 0 and the body is
    // empty. A body shorter than announced is kept as it came.
    request.body = raw.mid(headEnd + 4, qMax<qsizetype>(length, 0));
    return request;
}

} // namespace

RecordingProxy::RecordingProxy(quint16 upstreamPort)
    : m_upstreamPort(upstreamPort)
{
    m_server.setResponder([this](const QByteArray& raw) { return relay(raw); });
}

QList<RecordingProxy::Request> RecordingProxy::requests() const
{
    QList<Request> all;
    for (const QByteArray& raw : m_server.requests())
        all.append(parse(raw));
    return all;
}

void RecordingProxy::setRewrite(const Rewrite& rewrite)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rewrite = rewrite;
}

QByteArray RecordingProxy::bodyOf(const QByteArray& answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

QByteArray RecordingProxy::replaceBody(const QByteArray& answer, const QByteArray& body)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    QList<QByteArray> lines = answer.left(end).split('\n');
    for (QByteArray& line : lines) {
        if (line.trimmed().toLower().startsWith("content-length:"))
            line = "Content-Length: " + QByteArray::number(body.size()) + '\r';
    }
    return lines.join('\n') + "\r\n\r\n" + body;
}

ScriptedServer::Answer RecordingProxy::relay(const QByteArray& raw)
{
    const Request request = parse(raw);
    // Without a header block there is nothing to pass on, and an empty answer is returned.
    if (request.head.isEmpty())
        return {};
    Rewrite rewrite;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock so that setRewrite() on the test's thread does not race this call.
        rewrite = m_rewrite;
    }
    // The same request, closed after one answer whatever the client asked for.
    QByteArray forward;
    const QList<QByteArray> lines = request.head.split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        // The blank line is dropped as well, so that it is written only once, after the added
        // Connection: close.
        if (line.trimmed().isEmpty() || name == "connection" || name == "keep-alive")
            continue;
        forward += line + '\n';
    }
    forward += "Connection: close\r\n\r\n" + request.body;

    const int upstream = LoopbackSocket::connect(m_upstreamPort);
    if (upstream < 0)
        return {};
    QByteArray answer;
    bool ended = false;
    if (LoopbackSocket::sendAll(upstream, forward)) {
        // Reads until upstream closes, at most 256 MiB, or until readSome times out or fails. A
        // partial answer is still relayed.
        while (!ended && answer.size() < 256 * 1024 * 1024) {
            if (!readSome(upstream, answer, ended))
                break;
        }
    }
    ::close(upstream);
    if (answer.isEmpty())
        return {};
    // The rewrite receives the target as sent, query included, e.g. "/a?b=1".
    if (rewrite)
        answer = rewrite(request.target, answer);
    ScriptedServer::Answer relayed;
    relayed.pieces = {answer};
    return relayed;
}
