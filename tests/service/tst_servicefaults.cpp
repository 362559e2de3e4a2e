// kalvo-service under faults and hostile clients, from the wire only: the built binary on
// free loopback ports, bare sockets as clients.

#include "httpexchange.h"
#include "serviceprocess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check
const QByteArray kAppKey = "7D41C0E9B28F4A65935E1B0C6FA2D873";

// One frame as the service sent it.
struct Frame
{
    QByteArray command;
    QByteArray content;
    bool is(const char* name) const { return command == name; }
};

// Length, type 1, command length, command, content, all big-endian: built by hand here so
// that a fault of the service's codec cannot hide.
QByteArray frameBytes(const QByteArray& command, const QByteArray& content)
{
    QByteArray head(10, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(6 + command.size() + content.size()), head.data());
    qToBigEndian<qint32>(1, head.data() + 4);
    qToBigEndian<quint16>(quint16(command.size()), head.data() + 8);
    return head + command + content;
}

QByteArray talkContent(qint64 to, const QString& body)
{
    const QJsonObject talk{{QStringLiteral("To"), to}, {QStringLiteral("Body"), body}};
    return QJsonDocument(talk).toJson(QJsonDocument::Compact);
}

QString bodyOf(const Frame& f)
{
    return QJsonDocument::fromJson(f.content).object().value(QLatin1String("Body")).toString();
}

// Whole frames at the front of `buffer`, taken out of it.
QList<Frame> takeFrames(QByteArray* buffer)
{
    QList<Frame> frames;
    while (buffer->size() >= 10) {
        const auto* p = reinterpret_cast<const uchar*>(buffer->constData());
        const quint32 length = qFromBigEndian<quint32>(p);
        if (buffer->size() < 4 + qsizetype(length))
            break;
        const quint16 nameLength = qFromBigEndian<quint16>(p + 8);
        frames.append(
            {buffer->mid(10, nameLength), buffer->mid(10 + nameLength, length - 6 - nameLength)});
        buffer->remove(0, 4 + length);
    }
    return frames;
}

// A message client made of a bare socket; the service is another process, so waits block.
class MsgPeer
{
public:
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(kWaitMs);
    }
    // With a small receive buffer, set before connecting so that the window follows it.
    bool openSmall(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int size = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return false;
        }
        return m_socket.setSocketDescriptor(fd);
    }
    void send(const QByteArray& command, const QByteArray& content = {})
    {
        m_socket.write(frameBytes(command, content));
        m_socket.flush();
    }
    // The next whole frame; false when the connection ends first. Waits spin the event loop,
    // which also takes in the service's log, so that it never blocks on a full pipe.
    bool next(Frame* frame)
    {
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [this] {
                m_buffer += m_socket.readAll();
                return whole() || m_socket.state() != QAbstractSocket::ConnectedState;
            },
            kWaitMs);
        m_buffer += m_socket.readAll();
        QList<Frame> one = takeOne();
        if (one.isEmpty())
            return false;
        *frame = one.constFirst();
        return true;
    }
    // The frames up to the first `command`, which is left out; ends in a frame named
    // "missing" when the connection ends first.
    QList<Frame> before(const QByteArray& command)
    {
        QList<Frame> frames;
        for (Frame f; next(&f);) {
            if (f.command == command)
                return frames;
            frames.append(f);
        }
        frames.append({"missing", command});
        return frames;
    }
    // What came before the answer to "time": the service handles a connection's frames in
    // order, so nothing else is on its way.
    QList<Frame> sync()
    {
        send("time", "ok");
        return before("time");
    }
    static bool complete(const QList<Frame>& frames)
    {
        return frames.isEmpty() || !frames.constLast().is("missing");
    }
    // "auth", then "listOnline"; the kept messages that follow go to *kept.
    bool signIn(quint16 port, const QByteArray& connectToken, QList<Frame>* kept = nullptr)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState && !open(port))
            return false;
        send("auth", connectToken);
        Frame f;
        if (!next(&f) || f.command != "auth" || f.content != "ok")
            return false;
        // Contacts coming and going may show before the list.
        send("listOnline");
        if (!complete(before("listOnline")))
            return false;
        const QList<Frame> backlog = sync();
        if (kept)
            *kept = backlog;
        return complete(backlog);
    }
    bool waitClosed()
    {
        const auto gone = [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; };
        return QTest::qWaitFor(gone, kWaitMs);
    }
    bool waitWritten()
    {
        return QTest::qWaitFor([this] { return m_socket.bytesToWrite() == 0; }, kWaitMs);
    }
    // Ends the connection with a reset: whatever the service still sends is refused.
    void reset()
    {
        const linger hard{1, 0};
        setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        m_socket.abort();
    }
    QTcpSocket& socket() { return m_socket; }
    // The frames the kernel holds for us, left where they are; partial ones are dropped.
    QList<Frame> peekFrames()
    {
        const int fd = int(m_socket.socketDescriptor());
        int available = 0;
        ioctl(fd, FIONREAD, &available);
        QByteArray bytes(available, Qt::Uninitialized);
        const ssize_t got = recv(fd, bytes.data(), size_t(available), MSG_PEEK | MSG_DONTWAIT);
        bytes.resize(got > 0 ? got : 0);
        bytes.prepend(m_buffer + m_socket.readAll());
        return takeFrames(&bytes);
    }
    // Bytes the kernel holds for the socket, read or not.
    int pendingBytes()
    {
        int available = 0;
        ioctl(int(m_socket.socketDescriptor()), FIONREAD, &available);
        return available;
    }
    // Sends now any acknowledgement the kernel was holding back.
    void acknowledgeNow()
    {
        const int on = 1;
        setsockopt(int(m_socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
    }

private:
    bool whole() const
    {
        return m_buffer.size() >= 10 &&
               m_buffer.size() >= 4 + qsizetype(qFromBigEndian<quint32>(m_buffer.constData()));
    }
    QList<Frame> takeOne()
    {
        if (m_buffer.size() < 10)
            return {};
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        if (m_buffer.size() < 4 + qsizetype(length))
            return {};
        QByteArray whole = m_buffer.left(4 + length);
        m_buffer.remove(0, 4 + length);
        return takeFrames(&whole);
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

struct Account
{
    QByteArray name;
    qint64 id = 0;
    QByteArray token; // session
};

bool login(quint16 port, Account* account)
{
    const QByteArray digest = QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex();
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("LoginName"), QString::fromLatin1(account->name)},
                                  {QStringLiteral("Pass"), QString::fromLatin1(digest)}})
            .toJson(QJsonDocument::Compact);
    const HttpAnswer a = httpExchange(
        port, httpRequest(port, "POST", "/apps/veziror/auth/login?appkey=" + kAppKey, body));
    const QJsonObject o = QJsonDocument::fromJson(a.body).object();
    account->id = o.value(QLatin1String("UserID")).toInteger();
    account->token = o.value(QLatin1String("AuthToken")).toString().toLatin1();
    return a.status == 200 && account->id != 0 && !account->token.isEmpty();
}

QByteArray connectToken(quint16 port, const Account& account)
{
    const HttpAnswer a =
        httpExchange(port, httpRequest(port, "POST",
                                       "/apps/veziror/auth/getConnectToken?appkey=" + kAppKey +
                                           "&token=" + account.token));
    return QJsonDocument::fromJson(a.body)
        .object()
        .value(QLatin1String("Token"))
        .toString()
        .toLatin1();
}
} // namespace

class TestServiceFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void contactsLeavingTogether_data();
    void contactsLeavingTogether();
    void brokenReceiverGetsWhatItNeverAcknowledged();
    void backlogCutShortComesAgain();
    void killBetweenStoreAndPushLosesNothing();
    void idleConnectionsDoNotLockOutSignIn();
    void silentConnectionIsClosed_data();
    void silentConnectionIsClosed();
    void unfinishedFramesHaveABound();
    void loneSurrogateSurvivesStorage_data();
    void loneSurrogateSurvivesStorage();
    void stalledRequestsHoldNoWorker();
    void tricklingRequestIsCutOff();

private:
    QByteArray connectToken(const Account& account)
    {
        return ::connectToken(m_service->httpPort(), account);
    }
    bool serviceAnswers();

    std::unique_ptr<ServiceProcess> m_service;
    QList<Account> m_accounts; // signed in once, in this order
};

void TestServiceFaults::initTestCase()
{
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    const QList<QByteArray> names = {"demo",  "demo2", "demo3", "demo4", "demo5",
                                     "fan01", "fan02", "fan03", "fan04", "fan05"};
    for (const QByteArray& name : names) {
        Account a{name, 0, {}};
        QVERIFY2(login(m_service->httpPort(), &a), name.constData());
        m_accounts.append(a);
    }
}

void TestServiceFaults::cleanupTestCase()
{
    // A service that crashed does not end with status 0.
    if (m_service)
        QVERIFY2(m_service->stop(), m_service->errorOutput().right(3000).constData());
}

bool TestServiceFaults::serviceAnswers()
{
    const quint16 port = m_service->httpPort();
    const HttpAnswer a = httpExchange(
        port, httpRequest(port, "GET", "/apps/veziror/help/version?appkey=" + kAppKey));
    return a.status == 200;
}

void TestServiceFaults::contactsLeavingTogether_data()
{
    QTest::addColumn<int>("accounts");
    QTest::addColumn<bool>("reset");
    QTest::newRow("3, reset") << 3 << true;
    QTest::newRow("3, normal close") << 3 << false;
    QTest::newRow("10, reset") << 10 << true;
    QTest::newRow("10, normal close") << 10 << false;
}

void TestServiceFaults::contactsLeavingTogether()
{
    QFETCH(int, accounts);
    QFETCH(bool, reset);
    const QList<Account> group = m_accounts.mid(0, accounts);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<MsgPeer>> peers;
        for (const Account& a : group) {
            peers.push_back(std::make_unique<MsgPeer>());
            QVERIFY(peers.back()->signIn(m_service->msgPort(), connectToken(a)));
        }
        // Everybody writes to everybody, so that all are each other's contacts.
        if (round == 0) {
            for (int i = 0; i < accounts; ++i) {
                for (int j = 0; j < accounts; ++j) {
                    if (i != j)
                        peers.at(size_t(i))->send(
                            "sendTalk", talkContent(group.at(j).id, QStringLiteral("hi")));
                }
                peers.at(size_t(i))->sync();
            }
        }
        for (auto& p : peers) {
            if (reset)
                p->reset();
            else
                p->socket().close();
        }
        peers.clear();
        QVERIFY2(serviceAnswers(), m_service->errorOutput().right(2000).constData());
    }
    // The message side still signs people in.
    MsgPeer after;
    QVERIFY(after.signIn(m_service->msgPort(), connectToken(group.constFirst())));
}

void TestServiceFaults::brokenReceiverGetsWhatItNeverAcknowledged()
{
    const Account& sender = m_accounts.at(2);   // demo3
    const Account& receiver = m_accounts.at(3); // demo4
    MsgPeer from;
    QVERIFY(from.signIn(m_service->msgPort(), connectToken(sender)));
    MsgPeer to;
    QVERIFY(to.openSmall(m_service->msgPort()));
    QVERIFY(to.signIn(m_service->msgPort(), connectToken(receiver)));
    // Nor does its socket object: left unbounded, it read the window empty whenever the
    // sender's waits below spun the event loop, and on a busy machine it took all 200.
    to.socket().setReadBufferSize(64);

    // The receiver reads no more: its small window fills, the rest stays with the service.
    const int count = 200;
    QStringList bodies;
    for (int i = 0; i < count; ++i) {
        bodies.append(QStringLiteral("m%1 ").arg(i) + QString(1000, QLatin1Char('x')));
        from.send("sendTalk", talkContent(receiver.id, bodies.constLast()));
    }
    // Each result follows its push, so all pushes are written by now.
    for (int results = 0; results < count;) {
        Frame f;
        QVERIFY(from.next(&f));
        results += f.command == "sendTalk";
    }
    // Written is not yet arrived: on a busy machine bytes are still on their way into the
    // small window. What the receiver's kernel holds when it resets counts as received, so
    // it is read once nothing more comes in. No event loop meanwhile: the socket object
    // would read the window empty.
    to.acknowledgeNow();
    for (int pending = -1, quiet = 0; quiet < 5;) {
        QThread::msleep(50);
        const int now = to.pendingBytes();
        quiet = now == pending ? quiet + 1 : 0;
        pending = now;
    }
    QStringList got;
    for (const Frame& f : to.peekFrames()) {
        if (f.command == "newTalk")
            got.append(bodyOf(f));
    }
    QVERIFY(got.size() < count);
    to.acknowledgeNow();
    to.reset();

    MsgPeer again;
    QList<Frame> kept;
    QVERIFY(again.signIn(m_service->msgPort(), connectToken(receiver), &kept));
    for (const Frame& f : std::as_const(kept)) {
        if (f.command == "newTalk")
            got.append(bodyOf(f));
    }
    // What its side had, then the rest, each once and in order.
    QCOMPARE(got.size(), count);
    QCOMPARE(got, bodies);
    again.send("logout");
    QVERIFY(again.waitClosed());

    // Nothing comes a second time.
    MsgPeer third;
    QVERIFY(third.signIn(m_service->msgPort(), connectToken(receiver), &kept));
    QCOMPARE(kept.size(), 0);
}

void TestServiceFaults::backlogCutShortComesAgain()
{
    const Account& sender = m_accounts.at(7);   // fan03
    const Account& receiver = m_accounts.at(8); // fan04
    const QString tag = QStringLiteral("backlog ");
    // Only this test's messages: earlier ones may wait for the receiver too.
    const auto ours = [&tag](const QList<Frame>& frames) {
        QStringList bodies;
        for (const Frame& f : frames) {
            if (f.is("newTalk") && bodyOf(f).startsWith(tag))
                bodies.append(bodyOf(f));
        }
        return bodies;
    };
    MsgPeer from;
    QVERIFY(from.signIn(m_service->msgPort(), connectToken(sender)));
    // Kept while the receiver is off-line: several slices of them.
    const int count = 1600;
    QStringList bodies;
    for (int i = 0; i < count; ++i) {
        bodies.append(tag + QString::number(i) + QLatin1Char(' ') +
                      QString(1000, QLatin1Char('x')));
        from.send("sendTalk", talkContent(receiver.id, bodies.constLast()));
    }
    for (int results = 0; results < count;) {
        Frame f;
        QVERIFY(from.next(&f));
        results += f.command == "sendTalk";
    }

    // The receiver signs in with a small window and reads no more after the list: its
    // backlog stops at what its side holds, the rest stays with the service.
    MsgPeer to;
    QVERIFY(to.openSmall(m_service->msgPort()));
    to.socket().setReadBufferSize(64);
    to.send("auth", connectToken(receiver));
    Frame f;
    QVERIFY(to.next(&f));
    QCOMPARE(f.content, QByteArray("ok"));
    to.send("listOnline");
    QVERIFY(MsgPeer::complete(to.before("listOnline")));
    // What its kernel holds when it resets counts as received; read once nothing more comes
    // in, with no event loop meanwhile.
    to.acknowledgeNow();
    for (int pending = -1, quiet = 0; quiet < 5;) {
        QThread::msleep(50);
        const int now = to.pendingBytes();
        quiet = now == pending ? quiet + 1 : 0;
        pending = now;
    }
    QStringList got = ours(to.peekFrames());
    QVERIFY(got.size() < count);
    to.acknowledgeNow();
    to.reset();
    // Its end is told to its contacts once the service has put back what it never
    // acknowledged.
    for (bool gone = false; !gone;) {
        QVERIFY(from.next(&f));
        gone = f.is("onlineStatusChanged") && f.content.size() == 13 && f.content.at(0) == 0 &&
               qFromBigEndian<qint64>(f.content.constData() + 1) == receiver.id;
    }

    // The next sign-in gets the rest: what its side had, then the rest, each once and in
    // order.
    MsgPeer again;
    QVERIFY(again.open(m_service->msgPort()));
    again.send("auth", connectToken(receiver));
    QVERIFY(again.next(&f));
    QCOMPARE(f.content, QByteArray("ok"));
    again.send("listOnline");
    while (got.size() < count && again.next(&f))
        got += ours({f});
    QCOMPARE(got.size(), count);
    QVERIFY(got == bodies);
    QCOMPARE(ours(again.sync()), QStringList());
    again.send("logout");
    QVERIFY(again.waitClosed());
    MsgPeer third;
    QList<Frame> kept;
    QVERIFY(third.signIn(m_service->msgPort(), connectToken(receiver), &kept));
    QCOMPARE(ours(kept), QStringList());
}

void TestServiceFaults::killBetweenStoreAndPushLosesNothing()
{
    // A service of its own, told to die right after a message's row is committed.
    ServiceProcess service;
    qputenv("KALVO_SERVICE_KILL_AFTER_STORE", "1");
    const bool started = service.start();
    qunsetenv("KALVO_SERVICE_KILL_AFTER_STORE");
    QVERIFY2(started, qPrintable(service.lastError()));
    Account sender{"fan06", 0, {}};
    Account receiver{"fan07", 0, {}};
    QVERIFY(login(service.httpPort(), &sender));
    QVERIFY(login(service.httpPort(), &receiver));

    MsgPeer to;
    QVERIFY(to.signIn(service.msgPort(), ::connectToken(service.httpPort(), receiver)));
    MsgPeer from;
    QVERIFY(from.signIn(service.msgPort(), ::connectToken(service.httpPort(), sender)));
    from.send("sendTalk", talkContent(receiver.id, QStringLiteral("kept through a crash")));
    QVERIFY(service.waitForExit() != 0);
    QVERIFY(from.waitClosed());
    QVERIFY(to.waitClosed());
    // Nothing went out before its row was there.
    for (const Frame& f : to.peekFrames())
        QVERIFY(f.command != "newTalk");

    QVERIFY2(service.start(), qPrintable(service.lastError()));
    MsgPeer back;
    QList<Frame> kept;
    QVERIFY(back.signIn(service.msgPort(), ::connectToken(service.httpPort(), receiver), &kept));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.constFirst().command, QByteArray("newTalk"));
    QCOMPARE(bodyOf(kept.constFirst()), QStringLiteral("kept through a crash"));
    const QJsonObject talk = QJsonDocument::fromJson(kept.constFirst().content).object();
    QCOMPARE(talk.value(QLatin1String("SenderID")).toInteger(), sender.id);
    QVERIFY(service.stop());
}

void TestServiceFaults::idleConnectionsDoNotLockOutSignIn()
{
    // More idle connections than the service takes in all.
    rlimit files{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const int idle = std::min<int>(1100, int(files.rlim_cur) - 100);
    QVERIFY(idle > 1000);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < idle; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), m_service->msgPort());
        QVERIFY(QTest::qWaitFor(
            [&] { return sockets.back()->state() == QAbstractSocket::ConnectedState; }, kWaitMs));
    }
    // A real client still signs in, and its messages flow.
    MsgPeer p;
    QVERIFY(p.signIn(m_service->msgPort(), connectToken(m_accounts.at(4))));
    p.send("sendTalk", talkContent(m_accounts.at(5).id, QStringLiteral("still here")));
    Frame f;
    QVERIFY(p.next(&f));
    QCOMPARE(f.command, QByteArray("sendTalk"));
}

void TestServiceFaults::silentConnectionIsClosed_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("never signs in") << false << QByteArray();
    QTest::newRow("half an auth frame")
        << false << frameBytes("auth", QByteArray(64, 'a')).left(20);
    QTest::newRow("length of a frame only")
        << true << frameBytes("x", QByteArray(1000, 'y')).left(4);
    QTest::newRow("all of a frame but its last byte")
        << true << frameBytes("x", QByteArray(1000, 'y')).chopped(1);
}

void TestServiceFaults::silentConnectionIsClosed()
{
    QFETCH(bool, signedIn);
    QFETCH(QByteArray, bytes);
    MsgPeer p;
    if (signedIn)
        QVERIFY(p.signIn(m_service->msgPort(), connectToken(m_accounts.at(6))));
    else
        QVERIFY(p.open(m_service->msgPort()));
    p.socket().write(bytes);
    p.socket().flush();
    // The service ends it by itself.
    QVERIFY(p.waitClosed());
}

void TestServiceFaults::unfinishedFramesHaveABound()
{
    // Four signed-in connections each send all but the last byte of a 15 MiB frame.
    const int count = 4;
    const QByteArray frame = frameBytes("x", QByteArray(15 * 1024 * 1024, 'y'));
    std::vector<std::unique_ptr<MsgPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<MsgPeer>());
        QVERIFY(peers.back()->signIn(m_service->msgPort(), connectToken(m_accounts.at(6 + i))));
        peers.back()->socket().write(frame.chopped(1));
    }
    for (auto& p : peers)
        QVERIFY(p->waitWritten());
    // Then each finishes its frame and asks the time: not all of them can have been kept.
    int answered = 0;
    for (auto& p : peers) {
        if (p->socket().state() != QAbstractSocket::ConnectedState)
            continue;
        p->socket().write(frame.right(1));
        answered += MsgPeer::complete(p->sync());
    }
    QVERIFY2(answered >= 1 && answered <= 2, QByteArray::number(answered).constData());
}

void TestServiceFaults::loneSurrogateSurvivesStorage_data()
{
    QTest::addColumn<QByteArray>("escaped"); // the body as JSON text
    QTest::newRow("high alone") << QByteArray("a\\ud800b");
    QTest::newRow("low alone") << QByteArray("\\udc00x");
    QTest::newRow("high at the end") << QByteArray("end\\ud83d");
    QTest::newRow("low before high") << QByteArray("\\ude00\\ud83d");
    QTest::newRow("a valid pair stays text") << QByteArray("\\ud83d\\ude00");
}

void TestServiceFaults::loneSurrogateSurvivesStorage()
{
    QFETCH(QByteArray, escaped);
    const Account& sender = m_accounts.at(0);  // demo
    const Account& online = m_accounts.at(1);  // demo2
    const Account& offline = m_accounts.at(2); // demo3
    MsgPeer from;
    QVERIFY(from.signIn(m_service->msgPort(), connectToken(sender)));
    MsgPeer live;
    QVERIFY(live.signIn(m_service->msgPort(), connectToken(online)));
    const QString sent =
        QJsonDocument::fromJson("{\"b\":\"" + escaped + "\"}").object().value("b").toString();
    for (const Account* to : {&online, &offline}) {
        from.send("sendTalk",
                  "{\"To\":" + QByteArray::number(to->id) + ",\"Body\":\"" + escaped + "\"}");
        Frame result;
        while (from.next(&result) && !result.is("sendTalk")) {
        }
        QVERIFY(result.is("sendTalk"));
        QVERIFY(result.content != QByteArray(1, '\2')); // not refused
    }
    QList<Frame> pushed;
    for (const Frame& f : live.sync()) {
        if (f.command == "newTalk")
            pushed.append(f);
    }
    QCOMPARE(pushed.size(), 1);

    MsgPeer later;
    QList<Frame> kept;
    QVERIFY(later.signIn(m_service->msgPort(), connectToken(offline), &kept));
    QCOMPARE(kept.size(), 1);
    // Both paths give the body as it was sent, code unit for code unit, in the same bytes.
    QCOMPARE(bodyOf(pushed.constFirst()), sent);
    QCOMPARE(bodyOf(kept.constFirst()), sent);
    const auto bodyBytes = [](const QByteArray& json) {
        const qsizetype from = json.indexOf("\"Body\":");
        return json.mid(from, json.indexOf("\",\"", from) - from);
    };
    QCOMPARE(bodyBytes(kept.constFirst().content), bodyBytes(pushed.constFirst().content));
}

void TestServiceFaults::stalledRequestsHoldNoWorker()
{
    // Far more half requests than there are workers, all stalled.
    const quint16 port = m_service->httpPort();
    const QByteArray half =
        "GET /apps/veziror/help/version?appkey=" + kAppKey + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 400; ++i) {
        stalled.push_back(std::make_unique<QTcpSocket>());
        stalled.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        stalled.back()->write(half);
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(stalled.begin(), stalled.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() == 0;
            });
        },
        kWaitMs));
    // A whole request is answered meanwhile, and so is a sign-in.
    QVERIFY(serviceAnswers());
    Account a{"demo5", 0, {}};
    QVERIFY(login(port, &a));
    // The stalled ones end without an answer.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(stalled.begin(), stalled.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
        },
        kWaitMs));
    for (const auto& s : stalled)
        QCOMPARE(s->readAll(), QByteArray());
}

void TestServiceFaults::tricklingRequestIsCutOff()
{
    // One byte at a time, each well within the pause a request may take, but the whole
    // taking longer than a request may.
    const quint16 port = m_service->httpPort();
    const QByteArray request = "GET /apps/veziror/help/version?appkey=" + kAppKey +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(s.waitForConnected(kWaitMs));
    const int pauseMs = 1000;
    QVERIFY(request.size() * pauseMs > 2 * 10000);
    qsizetype sent = 0;
    while (sent < request.size() && s.state() == QAbstractSocket::ConnectedState) {
        s.write(request.mid(sent++, 1));
        QTest::qWait(pauseMs);
    }
    QVERIFY(sent < request.size());
    QCOMPARE(s.readAll(), QByteArray());
    QVERIFY(serviceAnswers());
}

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_servicefaults.moc"
