/*
 * Implements a blocking HTTP/1.1 client over IPv4 sockets. Its entry points, http_post and
 * http_get, run one exchange: parse the URL, connect, build and send the request, read until the
 * server closes, then split the status from the body. The exchange takes one deadline at its start
 * and hands it to connectBefore, sendAll and recvBefore, which turn what remains into poll waits
 * or send time-outs, so every step draws on one budget. The public step functions expose the same
 * stages with their own time-outs. A step that runs out of time sets the caller's timedOut flag
 * through a pointer, and the result code tells which stage failed.
 */
#include "httptransport.h"

#include <QLoggingCategory>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcHttp, "veredod.http")

constexpr std::size_t kRecvBufferSize = 10240;

using Clock = std::chrono::steady_clock;

// Negative budgets count as zero, so the deadline is never earlier than now; a zero budget leaves
// every later wait with 0 ms.
Clock::time_point deadlineIn(std::chrono::milliseconds budget)
{
    return Clock::now() + std::max(budget, std::chrono::milliseconds(0));
}

Clock::time_point deadlineInSeconds(int seconds)
{
    // Seconds are clamped to 0..INT_MAX/1000 so the count in milliseconds stays within int; -3
    // becomes 0, and 5 gives a deadline 5000 ms ahead.
    return deadlineIn(std::chrono::seconds(std::clamp(seconds, 0, INT_MAX / 1000)));
}

// What is left of the budget, for one poll().
int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..INT_MAX: a passed deadline gives 0, so poll returns at once instead of waiting
    // without end as it would for a negative value.
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Looks the name up as IPv4 only and keeps the first address found; if the lookup fails, a
// dotted-quad literal is still accepted through inet_pton, and any other text gives false.
bool resolveIpv4(const std::string& host, in_addr& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return true;
    }
    if (found)
        freeaddrinfo(found);
    return inet_pton(AF_INET, host.c_str(), &out) == 1;
}

// poll() that survives signals, counting down what is left of the wait.
int pollFor(int socket, short events, int timeoutMs, short& revents)
{
    // The deadline is fixed once, so an interrupted wait resumes with only the time left: a 3000
    // ms wait cut by a signal after 1200 ms polls again for about 1800 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{socket, events, 0};
        const int rc = poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Clamped at zero, so a retry after the deadline polls without blocking instead of
            // passing a negative time-out.
            timeoutMs = std::max<int>(0, static_cast<int>(left.count()));
            continue;
        }
        // A result of 0 means the wait timed out and a negative one means poll failed; revents is
        // copied out only on return.
        revents = p.revents;
        return rc;
    }
}

void setSendTimeout(int socket, int ms)
{
    ms = std::max(ms, 1); // zero would mean no time-out at all
    timeval tv{};
    // Splits the milliseconds into a timeval: 2500 ms gives 2 s and 500000 µs.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Without a deadline the socket's own send time-out applies.
int sendAll(int socket, const std::string& bytes, const Clock::time_point* deadline = nullptr,
            bool* timedOut = nullptr)
{
    // Loops until every byte is out, because send may accept fewer bytes than offered.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (deadline) {
            const int left = msLeft(*deadline);
            if (left == 0) {
                if (timedOut)
                    *timedOut = true;
                return -1;
            }
            // Before each send, the socket's send time-out is reset to what remains of the
            // deadline, so one blocked send cannot outlast the budget.
            setSendTimeout(socket, left);
        }
        // With MSG_NOSIGNAL, a peer that has closed gives an error return rather than a SIGPIPE
        // signal.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline)
            continue; // the send time-out: the next turn finds the budget spent
        // A zero return or any other error ends the write with -1, and the bytes already sent are
        // not reported.
        if (n <= 0)
            return -1;
        sent += static_cast<std::size_t>(n);
    }
    // The count is capped at INT_MAX to fit the int result; an empty string gives 0.
    return static_cast<int>(std::min<std::size_t>(sent, INT_MAX));
}

char lower(char c)
{
    // Folds only ASCII capitals, so the header comparisons below are ASCII-case-insensitive.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& s)
{
    // Strips only blanks and tabs: "  a b\t" becomes "a b", and an all-blank string becomes empty.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// True when the header block names chunked as the last transfer coding.
bool isChunked(const std::string& headers)
{
    std::size_t pos = 0;
    while (pos < headers.size()) {
        // Walks the block one CRLF-ended line at a time; the final line may lack its CRLF.
        std::size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(pos, end - pos);
        pos = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (!equalsNoCase(trimmed(line.substr(0, colon)), "transfer-encoding"))
            continue;
        const std::string value = line.substr(colon + 1);
        // Only the coding after the last comma counts: "gzip, chunked" gives true and "chunked,
        // gzip" does not. Any one Transfer-Encoding line that ends in chunked is enough.
        const auto comma = value.rfind(',');
        const std::string last =
            trimmed(comma == std::string::npos ? value : value.substr(comma + 1));
        if (equalsNoCase(last, "chunked"))
            return true;
    }
    return false;
}

} // namespace

bool parse_url(const std::string& url, std::string& host, unsigned short& port, std::string& path)
{
    if (url.empty())
        return false;
    std::string rest = url.compare(0, 7, "http://") == 0 ? url.substr(7) : url;
    std::string hostPort;
    const auto slash = rest.find('/');
    // For "host:8080/a?b=1" the host is "host", the port 8080 and the path "/a?b=1"; with no
    // slash, the whole rest is host and port and the path is "/".
    if (slash == std::string::npos || slash == 0) {
        hostPort = rest;
        path = "/";
    } else {
        hostPort = rest.substr(0, slash);
        path = rest.substr(slash);
    }
    const auto colon = hostPort.find(':');
    if (colon != std::string::npos && colon > 0) {
        const std::string portText = hostPort.substr(colon + 1);
        // The port text must be 1 to 5 digits, checked before stoul so stoul cannot throw; "host:"
        // and "host:8o" both fail.
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long value = std::stoul(portText);
        // Zero and values above 65535, such as 70000, are rejected.
        if (value == 0 || value > 65535)
            return false;
        host = hostPort.substr(0, colon);
        port = static_cast<unsigned short>(value);
    } else {
        host = hostPort;
        port = 80;
    }
    return !host.empty();
}

int set_nonblocking(int socket, bool on)
{
    // Because of short-circuiting, the F_GETFL result is checked before F_SETFL runs, so a failed
    // read never writes flags computed from -1.
    const int flags = fcntl(socket, F_GETFL, 0);
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (flags < 0 || fcntl(socket, F_SETFL, wanted) < 0) {
        // The socket is closed here on failure, so callers must not close it again.
        close(socket);
        return -1;
    }
    return 1;
}

namespace {

int connectBefore(const std::string& host, unsigned short port, Clock::time_point deadline,
                  bool* timedOut)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // An unknown host gives -3 before any socket exists.
    if (!resolveIpv4(host, addr.sin_addr))
        return -3;

    // SOCK_CLOEXEC keeps the descriptor from passing into programs started through exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // set_nonblocking has already closed fd on failure, so it is not closed here.
    if (set_nonblocking(fd, true) < 0)
        return -2;

    // The connect runs non-blocking so its wait can be bounded by poll and the deadline; an
    // immediate success only switches the socket back to blocking.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        if (set_nonblocking(fd, false) < 0)
            return -2;
        qCDebug(lcHttp).noquote() << "++++connect_to_server 成功。";
        return fd;
    }
    // EINPROGRESS or EINTR means the attempt continues in the background and is waited for below;
    // any other errno closes the socket and gives -3.
    if (errno != EINPROGRESS && errno != EINTR) {
        close(fd);
        return -3;
    }

    short revents = 0;
    // Waits within what is left of the deadline. A result of 0 is a time-out and sets timedOut; a
    // poll error gives -4 without setting it.
    const int ready = pollFor(fd, POLLIN | POLLOUT, msLeft(deadline), revents);
    if (ready <= 0) {
        if (ready == 0 && timedOut)
            *timedOut = true;
        close(fd);
        return -4;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    // Being writable alone is not success: SO_ERROR holds the outcome of the background connect,
    // so a refused connection gives -6.
    if (!(revents & POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0 ||
        soError != 0) {
        close(fd);
        return -6;
    }
    // The socket goes back to blocking mode, so later sends are bounded by SO_SNDTIMEO and reads
    // by poll.
    if (set_nonblocking(fd, false) < 0)
        return -2;
    if (revents & POLLIN)
        qCDebug(lcHttp).noquote() << "++++connect_to_server 成功。2";
    return fd;
}

} // namespace

int connect_to_server(const std::string& host, unsigned short port, int timeout_seconds)
{
    // The time-out becomes a deadline counted from now, and whether it ran out is not reported.
    return connectBefore(host, port, deadlineInSeconds(timeout_seconds), nullptr);
}

std::string build_post_request(const std::string& path, const std::string& body,
                               const std::string& token, const std::string& host,
                               unsigned short port)
{
    std::string r;
    // Reserves room for the request line and headers on top of the variable parts.
    r.reserve(256 + path.size() + body.size() + token.size());
    r += "POST " + path + " HTTP/1.1\r\n";
    r += "Host: " + host + ":" + std::to_string(port) + "\r\n";
    // The Accept and Cookie headers are sent only when there is a token.
    if (!token.empty()) {
        r += "Accept:text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
        r += "Cookie: token=" + token + "\r\n";
    }
    r += "Content-Type: Application/JSON\r\n";
    // Content-Length counts the body's bytes, not its characters.
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // "Connection: close" asks the server to close after its answer, and the reading loop treats
    // that close as the end of the answer.
    r += "Connection: close\r\n";
    r += "\r\n";
    r += body;
    return r;
}

std::string build_get_request(const std::string& path, const std::string& token,
                              const std::string& host, unsigned short port)
{
    std::string r;
    r += "GET " + path + " HTTP/1.1\r\n";
    r += "Host: " + host + ":" + std::to_string(port) + "\r\n";
    if (!token.empty()) {
        r += "Accept:text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
        r += "Cookie: token=" + token + "\r\n";
    }
    r += "Connection: close\r\n";
    r += "\r\n";
    return r;
}

int write_post_request(int socket, const std::string& path, const std::string& body,
                       const std::string& token, const std::string& host, unsigned short port)
{
    // No deadline is passed, so sendAll relies on whatever send time-out the socket already has.
    return sendAll(socket, build_post_request(path, body, token, host, port));
}

int write_get_request(int socket, const std::string& path, const std::string& token,
                      const std::string& host, unsigned short port)
{
    return sendAll(socket, build_get_request(path, token, host, port));
}

namespace {

int recvBefore(int socket, std::string& out_response, Clock::time_point deadline,
               std::size_t max_bytes, bool* timedOut)
{
    // Cleared first, so a failure never leaves earlier text behind.
    out_response.clear();
    // The cap is clamped to INT_MAX so the size returned fits the int result.
    max_bytes = std::min<std::size_t>(max_bytes, INT_MAX);
    char buffer[kRecvBufferSize];
    for (;;) {
        // One deadline for the whole answer: a byte now and then does not buy more time.
        short revents = 0;
        const int ready = pollFor(socket, POLLIN, msLeft(deadline), revents);
        // A time-out discards any partial answer and returns -1.
        if (ready == 0) {
            if (timedOut)
                *timedOut = true;
            out_response.clear();
            return -1;
        }
        // A poll error ends the loop and returns what was read so far.
        if (ready < 0)
            break;
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 is the peer's orderly close and the normal end; other recv errors also end the
        // loop with what was read.
        if (n <= 0)
            break;
        // Exceeding the cap discards everything: with 100 bytes of room left, a 10240-byte read
        // clears the answer and returns -1.
        if (out_response.size() + static_cast<std::size_t>(n) > max_bytes) {
            out_response.clear();
            return -1;
        }
        out_response.append(buffer, static_cast<std::size_t>(n));
    }
    // Returns 0 when the peer closed without sending anything.
    return static_cast<int>(out_response.size());
}

} // namespace

int recv_all(int socket, std::string& out_response, int timeout_seconds, std::size_t max_bytes)
{
    // At least one second is always allowed, so 0 or a negative value still waits a second.
    return recvBefore(socket, out_response, deadlineInSeconds(std::max(timeout_seconds, 1)),
                      max_bytes, nullptr);
}

bool decode_chunked(const std::string& chunked, std::string& out)
{
    out.clear();
    std::size_t pos = 0;
    for (;;) {
        // Each chunk starts with a CRLF-ended hexadecimal size line.
        const auto eol = chunked.find("\r\n", pos);
        if (eol == std::string::npos)
            return false;
        std::string sizeText = chunked.substr(pos, eol - pos);
        const auto semicolon = sizeText.find(';');
        if (semicolon != std::string::npos)
            sizeText.resize(semicolon);
        sizeText = trimmed(sizeText);
        // At most 8 hex digits, checked before stoul so it cannot throw; the largest chunk is
        // 0xFFFFFFFF bytes.
        if (sizeText.empty() || sizeText.size() > 8 ||
            sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        const std::size_t size = std::stoul(sizeText, nullptr, 16);
        pos = eol + 2;
        // A zero size ends the body: "5\r\nhello\r\n0\r\n\r\n" decodes to "hello".
        if (size == 0)
            return true; // trailers, if any, are not needed
        // The data and its closing CRLF must fit in what remains. pos sits just past a CRLF that
        // was found, so it never exceeds the size and the subtraction cannot wrap.
        if (chunked.size() - pos < size + 2 || chunked.compare(pos + size, 2, "\r\n") != 0)
            return false;
        out.append(chunked, pos, size);
        pos += size + 2;
    }
}

int parse_response(const std::string& response, std::string& out_body)
{
    out_body.clear();
    // Fewer than 8 bytes cannot hold the protocol token and a status.
    if (response.size() < 8)
        return -1;
    const auto eol = response.find("\r\n");
    if (eol == std::string::npos || eol == 0)
        return -1;

    // "HTTP/1.1 200 OK": past the protocol, the code runs to the next blank or tab, or to the
    // end of the line when there is no reason phrase.
    const std::string line = response.substr(0, eol);
    // Scanning starts at offset 8, right after an eight-character token such as "HTTP/1.1".
    const auto start = line.find_first_not_of(" \t", 8);
    if (start == std::string::npos)
        return -1;
    const auto end = line.find_first_of(" \t", start);
    const std::string code =
        line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The code must be 1 to 3 digits, so stoi cannot throw; "HTTP/1.1 2000" gives -1.
    if (code.empty() || code.size() > 3 ||
        code.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int status = std::stoi(code);

    const auto headerEnd = response.find("\r\n\r\n");
    // With no blank line the status is returned and the body stays empty.
    if (headerEnd == std::string::npos)
        return status;
    // The header block runs from after the status line up to and including the last header's CRLF,
    // so every line reaches isChunked with its line end.
    const std::string headers = response.substr(eol + 2, headerEnd + 2 - (eol + 2));
    if (isChunked(headers)) {
        // A broken chunked body gives -1 and an empty body, even after a valid status.
        if (!decode_chunked(response.substr(headerEnd + 4), out_body)) {
            out_body.clear();
            return -1;
        }
        return status;
    }
    // Otherwise the body is every byte after the blank line; Content-Length is not consulted.
    out_body = response.substr(headerEnd + 4);
    return status;
}

namespace {

int exchange(const std::string& url, const std::string* body, std::string& out_result,
             std::chrono::milliseconds budget, const std::string& token, HttpDetails* details)
{
    // Taken before anything else: the name lookup and the connect spend it too.
    const Clock::time_point deadline = deadlineIn(budget);
    out_result.clear();
    // With no details pointer the flags go to a local that is discarded; either way they start
    // reset.
    HttpDetails ignored;
    HttpDetails& d = details ? *details : ignored;
    d = HttpDetails{};
    std::string host;
    std::string path;
    unsigned short port = 0;
    if (!parse_url(url, host, port, path))
        return HttpBadUrl;
    // A timed-out connect leaves d.timedOut set and gives HttpConnectFailed.
    const int fd = connectBefore(host, port, deadline, &d.timedOut);
    if (fd < 0)
        return HttpConnectFailed;
    // A body pointer selects POST; nullptr selects GET.
    const std::string request = body ? build_post_request(path, *body, token, host, port)
                                     : build_get_request(path, token, host, port);
    // Any count that is not positive counts as a failed send.
    if (sendAll(fd, request, &deadline, &d.timedOut) <= 0) {
        close(fd);
        return HttpSendFailed;
    }
    std::string response;
    const int received = recvBefore(fd, response, deadline, kHttpMaxAnswerBytes, &d.timedOut);
    // The socket is closed before parsing, since only the bytes already read are needed.
    close(fd);
    // A clean close with zero bytes also counts as a receive failure.
    if (received <= 0)
        return HttpReceiveFailed;
    const int status = parse_response(response, out_result);
    // A status of -1 from an unparseable answer is stored as 0.
    d.status = status > 0 ? status : 0;
    // Only 2xx gives HttpOk. A non-2xx answer still leaves its body in out_result, while an
    // unparseable one leaves it empty.
    return (status >= 200 && status <= 299) ? HttpOk : HttpBadStatus;
}

std::chrono::milliseconds secondsBudget(int seconds)
{
    // Negative seconds become a zero budget, so every wait that follows finds no time left.
    return std::chrono::seconds(std::clamp(seconds, 0, INT_MAX / 1000));
}

} // namespace

int http_post(const std::string& url, const std::string& body, std::string& out_result,
              std::chrono::milliseconds budget, const std::string& token, HttpDetails* details)
{
    // The body's address marks the exchange as a POST.
    return exchange(url, &body, out_result, budget, token, details);
}

int http_get(const std::string& url, std::string& out_result, std::chrono::milliseconds budget,
             const std::string& token, HttpDetails* details)
{
    return exchange(url, nullptr, out_result, budget, token, details);
}

int http_post(const std::string& url, const std::string& body, std::string& out_result,
              int timeout_seconds, const std::string& token, int* out_status)
{
    HttpDetails details;
    const int rc =
        exchange(url, &body, out_result, secondsBudget(timeout_seconds), token, &details);
    // The status is copied even when the result is not HttpOk; it is 0 when no status was read.
    if (out_status)
        *out_status = details.status;
    return rc;
}

int http_get(const std::string& url, std::string& out_result, int timeout_seconds,
             const std::string& token, int* out_status)
{
    HttpDetails details;
    const int rc =
        exchange(url, nullptr, out_result, secondsBudget(timeout_seconds), token, &details);
    if (out_status)
        *out_status = details.status;
    return rc;
}
