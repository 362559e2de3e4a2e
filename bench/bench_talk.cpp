// Time of a chat message from one client's sendTalk to the other client's
// receiveChatMsgInfoSig through kalvo-service on loopback, against a plain TCP echo round
// trip of a frame of the same size on loopback; prints both medians and their ratio.
//   bench_talk [messages]
// Starts its own kalvo-service on free loopback ports with a fresh database.
#include "median.h"
#include "msgframe.h"
#include "msgsocket.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "userinfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kAppKey = QStringLiteral("BE7C4C0FFEE5EED0123456789ABCDEF0");
constexpr int kWaitMs = 10000;
constexpr int kWarmUp = 50;

// Echoes every byte back on one connection, on a thread of its own, with plain sockets.
class EchoServer
{
public:
    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~EchoServer()
    {
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    void run()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::send(peer, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += w;
            }
        }
        ::close(peer);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

struct Client
{
    qint64 id = 0;
    MsgSocket socket;
};

bool signIn(const QString& name, Client* client)
{
    UserInfo::cleanup();
    RequestManager::cleanup();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex());
    if (!RequestManager::instance()->login(name, hash, kAppKey, UserInfo::instance()))
        return false;
    const UserInfo* user = UserInfo::instance();
    client->id = user->userid();
    QMap<qint64, int> online;
    return client->socket.connectToServer(user->serverIP(), quint16(user->serverPort()), 5000) &&
           client->socket.auth(user->serverToken()) && client->socket.listOnline(&online);
}

// The loop waiting for the current message or echo; the handlers end it.
QEventLoop* g_waiting = nullptr;

void wake()
{
    if (g_waiting)
        g_waiting->quit();
}

// Runs the event loop until `done` is set or the wait bound passes.
bool spinUntil(const bool& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < kWaitMs) {
        QEventLoop loop;
        g_waiting = &loop;
        QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        g_waiting = nullptr;
    }
    return done;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The program hands its debug lines to a log thread; printing each one here would
    // measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QTemporaryDir home;
    qputenv("VEREDOD_HOME", home.path().toUtf8());

    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_talk: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    RestRequest::setHost(service.host());
    setApplicationKey(kAppKey);
    Client a;
    Client b;
    if (!signIn(QStringLiteral("demo"), &a) || !signIn(QStringLiteral("demo2"), &b)) {
        std::fprintf(stderr, "bench_talk: cannot sign in to the local service\n");
        return 1;
    }

    EchoServer echo;
    if (!echo.start()) {
        std::fprintf(stderr, "bench_talk: no echo server\n");
        return 1;
    }
    QTcpSocket echoClient;
    echoClient.connectToHost(QStringLiteral("127.0.0.1"), echo.port());
    if (!echoClient.waitForConnected(kWaitMs)) {
        std::fprintf(stderr, "bench_talk: cannot reach the echo server\n");
        return 1;
    }

    const QString body = QStringLiteral("晚上好 [哈哈] see you at 8 \"there\"");
    // The echo carries the bytes of the same message frame.
    const QByteArray frame =
        MsgFrame::build("sendTalk", MsgFrame::talkContent(b.id, body).toUtf8());

    bool received = false;
    QObject::connect(&b.socket, &MsgSocket::receiveChatMsgInfoSig,
                     [&received](QList<stChatMsgInfo>) {
                         received = true;
                         wake();
                     });
    bool resulted = false;
    QObject::connect(&a.socket, &MsgSocket::doneSig, [&resulted] {
        resulted = true;
        wake();
    });
    qint64 echoed = 0;
    bool echoDone = false;
    QObject::connect(&echoClient, &QIODevice::readyRead, [&] {
        echoed += echoClient.readAll().size();
        echoDone = echoed >= frame.size();
        if (echoDone)
            wake();
    });

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> talk;
    std::vector<qint64> roundTrip;
    // Alternated, so that both see the same machine load.
    for (int i = 0; i < kWarmUp + messages; ++i) {
        received = false;
        resulted = false;
        const qint64 t0 = clock.nsecsElapsed();
        a.socket.sendTalk(b.id, body);
        if (!spinUntil(received)) {
            std::fprintf(stderr, "bench_talk: message %d never arrived\n", i);
            return 1;
        }
        const qint64 t1 = clock.nsecsElapsed();
        // The sender's result comes after the service has stored the message: the echo
        // then runs on a quiet service.
        if (!spinUntil(resulted)) {
            std::fprintf(stderr, "bench_talk: no result for message %d\n", i);
            return 1;
        }

        echoed = 0;
        echoDone = false;
        const qint64 t2 = clock.nsecsElapsed();
        echoClient.write(frame);
        if (!spinUntil(echoDone)) {
            std::fprintf(stderr, "bench_talk: echo %d never came back\n", i);
            return 1;
        }
        const qint64 t3 = clock.nsecsElapsed();
        if (i >= kWarmUp) {
            talk.push_back(t1 - t0);
            roundTrip.push_back(t3 - t2);
        }
    }

    a.socket.stopReconnect();
    b.socket.stopReconnect();
    a.socket.logout();
    b.socket.logout();
    echoClient.close();

    const double talkUs = median(talk) / 1000.0;
    const double echoUs = median(roundTrip) / 1000.0;
    std::printf("chat message sendTalk to receiveChatMsgInfoSig (median of %d): %.1f us, "
                "loopback TCP echo round trip: %.1f us\n",
                messages, talkUs, echoUs);
    std::printf("talk/echo latency ratio: %.2f\n", talkUs / echoUs);
    return 0;
}
