/*
 * Tests an HTTP client's functions: URL parsing, the exact bytes of GET and POST requests,
 * response parsing with chunked bodies, the return codes of http_get and http_post, time-outs, the
 * answer size cap and descriptor cleanup. Local helper servers stand in for the remote end.
 * ScriptedServer plays queued answers and records the last request and a connection count.
 * RefusedPort gives a port that refuses connections, DrippingServer sends slowly, and FullBacklog
 * leaves a connect pending. Answers must be enqueued before the call that reads them, and two
 * queued answers serve two calls in turn. Most tests are data driven: each _data function fills
 * QTest columns and the test reads them with QFETCH and QTEST.
 */
#include "tst_net.h"

#include "drippingserver.h"
#include "httptransport.h"
#include "refusedport.h"
#include "scriptedserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Copies by explicit size rather than up to a terminator, so embedded NUL and non-ASCII bytes
// survive the conversion.
std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The reverse of str, so std::string results can be compared with QByteArray columns in QCOMPARE
// and QTEST.
QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A loopback listener whose accept queue is full: further SYNs are dropped, so a connect
// neither completes nor fails.
struct FullBacklog
{
    // Stays -1 only if socket fails. The destructor closes it after the clients.
    int listenFd = -1;
    quint16 port = 0;
    // Every nonblocking client opened, including the one left pending. All are closed in the
    // destructor so the pending SYN is abandoned.
    std::vector<int> clients;
    // Tests skip when this stays false, because every attempt completed or failed within its poll.
    bool full = false;

    // sin_port is zero from value-initialisation, so bind takes a free port, and getsockname reads
    // the chosen port back.
    FullBacklog()
    {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // With a backlog of zero and nothing ever calling accept, queued connections are never
        // drained, so the queue soon fills.
        listen(listenFd, 0);
        socklen_t len = sizeof addr;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        // Connect until one attempt stays pending; that one proves the queue is full.
        for (int i = 0; i < 16 && !full; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            clients.push_back(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            pollfd p{c, POLLOUT, 0};
            // poll returns 0 only when 300 ms pass with the socket neither writable nor in error,
            // which means the handshake is stuck. After 16 attempts without that, full stays
            // false.
            full = poll(&p, 1, 300) == 0;
        }
    }
    ~FullBacklog()
    {
        for (int c : clients)
            close(c);
        close(listenFd);
    }
};

// Counts entries under /proc/self/fd. Whatever the listing itself opens shows in both counts
// alike, so comparing a count before and after still reveals leaked sockets.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

} // namespace

// Rows show the defaults: port 80 and path "/" when missing, and the scheme is optional. The query
// stays part of the path. An empty port, a port above 65535 such as 70000, or digits followed by
// other characters make parsing fail.
void TestNet::parseUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("scheme, path and query")
        << QByteArray("http://h/apps/x?appkey=K") << true << QByteArray("h") << 80
        << QByteArray("/apps/x?appkey=K");
    QTest::newRow("no scheme, no path")
        << QByteArray("h:8080") << true << QByteArray("h") << 8080 << QByteArray("/");
    QTest::newRow("service url") << QByteArray(
                                        "http://127.0.0.1:18090/apps/veziror/help/version?appkey=A")
                                 << true << QByteArray("127.0.0.1") << 18090
                                 << QByteArray("/apps/veziror/help/version?appkey=A");
    QTest::newRow("host only") << QByteArray("http://h") << true << QByteArray("h") << 80
                               << QByteArray("/");
    QTest::newRow("root path") << QByteArray("http://h:81/") << true << QByteArray("h") << 81
                               << QByteArray("/");
    QTest::newRow("empty") << QByteArray("") << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("scheme only") << QByteArray("http://") << false << QByteArray() << 0
                                 << QByteArray();
    QTest::newRow("empty port") << QByteArray("h:/x") << false << QByteArray() << 0 << QByteArray();
    QTest::newRow("port too big") << QByteArray("h:70000/x") << false << QByteArray() << 0
                                  << QByteArray();
    QTest::newRow("port not a number")
        << QByteArray("h:80x/x") << false << QByteArray() << 0 << QByteArray();
}

void TestNet::parseUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, ok);
    std::string host;
    std::string path;
    unsigned short port = 0;
    QCOMPARE(parse_url(str(url), host, port, path), ok);
    // On failure the outputs are not checked, so rows that fail carry empty placeholders.
    if (!ok)
        return;
    QTEST(bytes(host), "host");
    QTEST(int(port), "port");
    QTEST(bytes(path), "path");
}

// Each expected string is the whole request, byte for byte. A token adds an Accept line and then a
// Cookie line after Host. POST adds Content-Type and Content-Length before Connection: close.
void TestNet::requestBytes_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected"); // PORT stands for the server's port

    const QByteArray accept =
        "Accept:text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
    // Content-Length counts bytes, not characters: six ASCII bytes, three non-ASCII bytes and two
    // more ASCII bytes give 11.
    QTest::newRow("post") << true << QByteArray() << QByteArray("{\"a\":\"\xe5\xbc\xa0\"}")
                          << QByteArray("POST /apps/veziror/auth/login?appkey=K HTTP/1.1\r\n"
                                        "Host: 127.0.0.1:PORT\r\n"
                                        "Content-Type: Application/JSON\r\n"
                                        "Content-Length: 11\r\n"
                                        "Connection: close\r\n"
                                        "\r\n"
                                        "{\"a\":\"\xe5\xbc\xa0\"}");
    QTest::newRow("post with token")
        << true << QByteArray("T0K") << QByteArray("x=1")
        << QByteArray("POST /apps/veziror/auth/login?appkey=K HTTP/1.1\r\n"
                      "Host: 127.0.0.1:PORT\r\n" +
                      accept +
                      "Cookie: token=T0K\r\n"
                      "Content-Type: Application/JSON\r\n"
                      "Content-Length: 3\r\n"
                      "Connection: close\r\n"
                      "\r\n"
                      "x=1");
    QTest::newRow("post, empty body")
        << true << QByteArray() << QByteArray()
        << QByteArray("POST /apps/veziror/auth/login?appkey=K HTTP/1.1\r\n"
                      "Host: 127.0.0.1:PORT\r\n"
                      "Content-Type: Application/JSON\r\n"
                      "Content-Length: 0\r\n"
                      "Connection: close\r\n"
                      "\r\n");
    QTest::newRow("get") << false << QByteArray() << QByteArray()
                         << QByteArray("GET /apps/veziror/auth/login?appkey=K HTTP/1.1\r\n"
                                       "Host: 127.0.0.1:PORT\r\n"
                                       "Connection: close\r\n"
                                       "\r\n");
    QTest::newRow("get with token")
        << false << QByteArray("T0K") << QByteArray()
        << QByteArray("GET /apps/veziror/auth/login?appkey=K HTTP/1.1\r\n"
                      "Host: 127.0.0.1:PORT\r\n" +
                      accept +
                      "Cookie: token=T0K\r\n"
                      "Connection: close\r\n"
                      "\r\n");
}

void TestNet::requestBytes()
{
    QFETCH(bool, post);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);

    ScriptedServer server;
    server.enqueueJson("{}");
    const QByteArray url = server.url("/apps/veziror/auth/login?appkey=K");
    std::string out;
    const int rc = post ? http_post(str(url), str(body), out, 5, str(token))
                        : http_get(str(url), out, 5, str(token));
    QCOMPARE(rc, 0);
    QCOMPARE(bytes(out), QByteArray("{}"));
    // The server's port is chosen at run time, so the placeholder is filled in only now.
    expected.replace("PORT", QByteArray::number(server.port()));
    QCOMPARE(server.lastRequest(), expected);
    // A single connection shows that one call makes exactly one request.
    QCOMPARE(server.connections(), 1);
}

// Each piece is written separately. The row's rc is 0 for success, -5 for a bad status or
// malformed answer, and -4 when nothing arrives. A 404 still hands back its body along with -5.
void TestNet::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200 with reason")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"}
        << 0 << QByteArray("{\"a\":1}");
    QTest::newRow("no reason phrase")
        << QList<QByteArray>{"HTTP/1.1 200\r\n\r\nbody"} << 0 << QByteArray("body");
    QTest::newRow("no blank line") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n"} << 0 << QByteArray();
    QTest::newRow("204") << QList<QByteArray>{"HTTP/1.1 204 No Content\r\n\r\n"} << 0
                         << QByteArray();
    QTest::newRow("split across segments")
        << QList<QByteArray>{"HTTP/1.1 2", "00 OK\r\nContent-Le", "ngth: 6\r\n\r", "\nab", "cdef"}
        << 0 << QByteArray("abcdef");
    QTest::newRow("chunked")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "7\r\n{\"a\":1}\r\n",
                             "0\r\n\r\n"}
        << 0 << QByteArray("{\"a\":1}");
    // Fewer than 8 bytes cannot hold a status line, so the answer counts as malformed rather than
    // missing.
    QTest::newRow("shorter than 8 bytes") << QList<QByteArray>{"HTTP/1."} << -5 << QByteArray();
    QTest::newRow("no status line")
        << QList<QByteArray>{"garbage without an end of line"} << -5 << QByteArray();
    QTest::newRow("404") << QList<QByteArray>{"HTTP/1.1 404 Not Found\r\n\r\nnope"} << -5
                         << QByteArray("nope");
    QTest::newRow("500") << QList<QByteArray>{"HTTP/1.1 500 Internal Server Error\r\n\r\n"} << -5
                         << QByteArray();
    QTest::newRow("redirect") << QList<QByteArray>{"HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n"}
                              << -5 << QByteArray();
    QTest::newRow("broken chunks")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc"} << -5
        << QByteArray();
    QTest::newRow("closed without answer") << QList<QByteArray>{} << -4 << QByteArray();
}

void TestNet::answers()
{
    QFETCH(QList<QByteArray>, pieces);
    ScriptedServer server;
    ScriptedServer::Answer answer;
    answer.pieces = pieces;
    // The pause between pieces makes them arrive as separate reads, which exercises reassembly.
    answer.pauseMs = 20;
    server.enqueue(answer);
    // The stale value shows that every path overwrites out: it holds the body on 0 or -5 and is
    // emptied on any other code.
    std::string out = "stale";
    const int rc = http_get(str(server.url("/apps/veziror/help/version")), out, 5, std::string());
    QTEST(rc, "rc");
    if (rc == 0 || rc == -5)
        QTEST(bytes(out), "body");
    else
        QVERIFY(out.empty());
}

// parse_response returns the status code or -1. Spaces or tabs may separate the tokens. The body
// is everything after the first blank line, kept raw unless the chunked coding applies.
void TestNet::parseResponse_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("reason phrase")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << 200 << QByteArray("abc");
    QTest::newRow("no reason phrase")
        << QByteArray("HTTP/1.1 200\r\n\r\nabc") << 200 << QByteArray("abc");
    QTest::newRow("tabs") << QByteArray("HTTP/1.1\t200\tOK\r\n\r\n") << 200 << QByteArray();
    QTest::newRow("headers only") << QByteArray("HTTP/1.1 200 OK\r\nX: y\r\n") << 200
                                  << QByteArray();
    QTest::newRow("body keeps its CR LF") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\na\r\n\r\nb")
                                          << 404 << QByteArray("a\r\n\r\nb");
    QTest::newRow("seven bytes") << QByteArray("HTTP/1.") << -1 << QByteArray();
    QTest::newRow("CR LF first") << QByteArray("\r\nHTTP/1.1 200 OK\r\n\r\n") << -1 << QByteArray();
    QTest::newRow("no CR LF") << QByteArray("HTTP/1.1 200 OK") << -1 << QByteArray();
    QTest::newRow("no code") << QByteArray("HTTP/1.1 \r\n\r\n") << -1 << QByteArray();
    QTest::newRow("code not a number")
        << QByteArray("HTTP/1.1 abc OK\r\n\r\n") << -1 << QByteArray();
    // The hex sizes decode as 4, 5 and 14. A chunk extension after ';' and a trailer after the
    // zero chunk are skipped, and CR LF inside chunk data is kept.
    QTest::newRow("chunks, extension, trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nWiki\r\n5;ext=1\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n"
                      "0\r\nX-Trailer: y\r\n\r\n")
        << 200 << QByteArray("Wikipedia in\r\n\r\nchunks.");
    // The header name is matched without regard to case, and the value's own case and its
    // surrounding spaces are ignored.
    QTest::newRow("chunked header in capitals")
        << QByteArray("HTTP/1.1 200 OK\r\nTRANSFER-ENCODING:  Chunked "
                      "\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n")
        << 200 << QByteArray("0123456789");
    QTest::newRow("identity coding is raw")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n4\r\nWiki") << 200
        << QByteArray("4\r\nWiki");
    // Chunked failures include data shorter than announced, a missing zero chunk, a non-hex size,
    // extra bytes before the CR LF, and a size far larger than the data left.
    QTest::newRow("chunk cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi") << -1
        << QByteArray();
    QTest::newRow("last chunk missing")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n") << -1
        << QByteArray();
    QTest::newRow("chunk size not hex")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nWiki\r\n0\r\n\r\n")
        << -1 << QByteArray();
    QTest::newRow("chunk longer than said")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiX\r\n0\r\n\r\n")
        << -1 << QByteArray();
    QTest::newRow("huge chunk size")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nab\r\n0\r\n\r\n")
        << -1 << QByteArray();
}

void TestNet::parseResponse()
{
    QFETCH(QByteArray, response);
    // Rows expecting -1 also expect an empty body, so a failed parse must clear the stale value.
    std::string body = "stale";
    QTEST(parse_response(str(response), body), "status");
    QTEST(bytes(body), "body");
}

void TestNet::refusedConnection()
{
    RefusedPort closed;
    // Either -3 or -6 is accepted for a refused connect. Both the GET and POST wrappers fold it
    // into -2.
    const int fd = connect_to_server("127.0.0.1", closed.port(), 5);
    QVERIFY2(fd == -3 || fd == -6, QByteArray::number(fd));
    std::string out;
    QCOMPARE(http_get("http://127.0.0.1:" + std::to_string(closed.port()) + "/x", out, 5, ""), -2);
    QCOMPARE(
        http_post("http://127.0.0.1:" + std::to_string(closed.port()) + "/x", "{}", out, 5, ""),
        -2);
}

void TestNet::fullBacklogTimesOut()
{
    FullBacklog listener;
    if (!listener.full)
        QSKIP("this kernel accepts every connection; no full backlog to test against");

    QElapsedTimer timer;
    timer.start();
    // A 900 ms floor under a 1 s budget shows the call waited out the pending connect instead of
    // failing at once.
    QCOMPARE(connect_to_server("127.0.0.1", listener.port, 1), -4);
    QVERIFY(timer.elapsed() >= 900);

    timer.restart();
    std::string out;
    QCOMPARE(http_get("http://127.0.0.1:" + std::to_string(listener.port) + "/x", out, 1, ""), -2);
    QVERIFY(timer.elapsed() >= 900);
}

// The Content-Length body is complete, yet the connection stays open. Expecting -4 with an empty
// out means the client reads until the peer closes, not until Content-Length is met.
void TestNet::answerThatNeverEndsTimesOut()
{
    ScriptedServer server;
    ScriptedServer::Answer answer;
    answer.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"};
    answer.close = false;
    server.enqueue(answer);

    QElapsedTimer timer;
    timer.start();
    std::string out;
    QCOMPARE(http_get(str(server.url("/x")), out, 1, ""), -4);
    QVERIFY(timer.elapsed() >= 900);
    QVERIFY(out.empty());
}

void TestNet::oversizedAnswerRefused()
{
    ScriptedServer server;
    // Headers plus a body of the cap's size: one byte over is enough to refuse it.
    server.enqueue("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(qsizetype(kHttpMaxAnswerBytes), 'a'));
    std::string out;
    QCOMPARE(http_get(str(server.url("/x")), out, 5, ""), -4);
    QVERIFY(out.empty());
}

void TestNet::largeAnswerArrivesWhole()
{
    QByteArray body;
    // Comma-separated counters build a body of at least 1 MiB whose bytes differ across offsets,
    // so a misplaced or dropped segment would show.
    for (int i = 0; body.size() < 1024 * 1024; ++i)
        body += QByteArray::number(i) + ',';
    ScriptedServer server;
    ScriptedServer::Answer answer;
    // Splitting at 300000 bytes puts the body into two large writes after the header piece.
    // Getting 0 also shows that the cap is above this size.
    answer.pieces = {"HTTP/1.1 200 OK\r\n\r\n", body.left(300000), body.mid(300000)};
    server.enqueue(answer);
    std::string out;
    QCOMPARE(http_get(str(server.url("/x")), out, 5, ""), 0);
    QCOMPARE(bytes(out), body);
}

void TestNet::socketsClosedOnEveryPath()
{
    const int before = openDescriptors();
    {
        ScriptedServer server;
        RefusedPort closed;
        std::string out;
        QCOMPARE(http_get("", out, 5, ""), -1);
        QCOMPARE(http_get("http://127.0.0.1:" + std::to_string(closed.port()) + "/", out, 5, ""),
                 -2);

        server.enqueue("HTTP/1.1 404 Not Found\r\n\r\n");
        QCOMPARE(http_get(str(server.url("/x")), out, 5, ""), -5);
        server.enqueue("HTTP/1");
        QCOMPARE(http_post(str(server.url("/x")), "{}", out, 5, ""), -5);
        // An answer with no pieces matches the "closed without answer" row and so yields -4.
        server.enqueue(ScriptedServer::Answer{});
        QCOMPARE(http_get(str(server.url("/x")), out, 5, ""), -4);
        ScriptedServer::Answer open;
        open.pieces = {"HTTP/1.1 200 OK\r\n\r\n"};
        open.close = false;
        server.enqueue(open);
        // The headers end but the connection stays open, so only the 1 s time-out ends this call.
        QCOMPARE(http_get(str(server.url("/x")), out, 1, ""), -4);
        server.enqueueJson("[]");
        QCOMPARE(http_post(str(server.url("/x")), "{}", out, 5, "t"), 0);
    }
    QCOMPARE(openDescriptors(), before);
}

void TestNet::drippingAnswerEndsAtDeadline_data()
{
    QTest::addColumn<bool>("post");
    // A budget of 0 selects the overload that takes whole seconds and a plain status pointer
    // instead of HttpDetails.
    QTest::addColumn<int>("budgetMs"); // 0: the whole-second form with 1 s
    QTest::newRow("get, budget in ms") << false << 800;
    QTest::newRow("post, budget in ms") << true << 800;
    QTest::newRow("get, budget in seconds") << false << 0;
}

// A server that sends a byte every 200 ms never lets a per-read time-out expire; only a
// deadline for the whole call ends it.
void TestNet::drippingAnswerEndsAtDeadline()
{
    QFETCH(bool, post);
    QFETCH(int, budgetMs);
    // The full answer is 53 bytes. At one byte per 200 ms it needs about 10.6 s, far past either
    // budget.
    DrippingServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}", 200);
    const std::string url = str(server.url("/x"));
    std::string out = "stale";
    HttpDetails details;
    int rc = 0;
    if (budgetMs == 0) {
        rc = http_get(url, out, 1, "", &details.status);
    } else if (post) {
        rc = http_post(url, "{}", out, std::chrono::milliseconds(budgetMs), "", &details);
    } else {
        rc = http_get(url, out, std::chrono::milliseconds(budgetMs), "", &details);
    }
    QCOMPARE(rc, int(HttpReceiveFailed));
    // The whole-second form tells only its result.
    QCOMPARE(details.timedOut, budgetMs != 0);
    // The 17-byte status line alone needs about 3.4 s, so no status is parsed before the deadline.
    QCOMPARE(details.status, 0);
    QVERIFY(out.empty());
    // Bytes were sent, so the failure comes from the deadline and not from a silent server.
    QVERIFY(server.bytesSent() > 0);
}

// A 300 ms budget ends a connect that would otherwise hang, and the result is flagged as timed
// out.
void TestNet::deadlineCoversConnect()
{
    FullBacklog listener;
    if (!listener.full)
        QSKIP("this kernel accepts every connection; no full backlog to test against");
    std::string out;
    HttpDetails details;
    QCOMPARE(http_get("http://127.0.0.1:" + std::to_string(listener.port) + "/x", out,
                      std::chrono::milliseconds(300), "", &details),
             int(HttpConnectFailed));
    QVERIFY(details.timedOut);

    // A refused connection is not a time-out.
    RefusedPort closed;
    // The same details object is reused, so a false timedOut here shows that each call resets the
    // flag it set earlier.
    QCOMPARE(http_get("http://127.0.0.1:" + std::to_string(closed.port()) + "/x", out,
                      std::chrono::milliseconds(5000), "", &details),
             int(HttpConnectFailed));
    QVERIFY(!details.timedOut);
}

void TestNet::slowAnswerWithinBudgetArrives()
{
    ScriptedServer server;
    ScriptedServer::Answer answer;
    // The blank line arrives as its own piece and the body is split in two, with 100 ms pauses,
    // well inside the 30 s budget.
    answer.pieces = {"HTTP/1.1 302 Found\r\nLocation: /y\r\n", "\r\n", "{\"a\"", ":1}"};
    answer.pauseMs = 100;
    server.enqueue(answer);
    // The second answer keeps the same body pieces and only its status line changes, so the POST
    // succeeds with the joined body.
    answer.pieces[0] = "HTTP/1.1 200 OK\r\n";
    server.enqueue(answer);

    // A redirect is a failure with its status, not a success and not a time-out.
    std::string out;
    HttpDetails details;
    QCOMPARE(http_get(str(server.url("/x")), out, std::chrono::milliseconds(30000), "", &details),
             int(HttpBadStatus));
    QCOMPARE(details.status, 302);
    QVERIFY(!details.timedOut);

    QCOMPARE(
        http_post(str(server.url("/x")), "{}", out, std::chrono::milliseconds(30000), "", &details),
        int(HttpOk));
    QCOMPARE(details.status, 200);
    QVERIFY(!details.timedOut);
    QCOMPARE(bytes(out), QByteArray("{\"a\":1}"));
}
