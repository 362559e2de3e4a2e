// kalvo-service under faults and hostile clients, from the wire only: the built binary on
// free loopback ports, bare sockets as clients.

#include "serviceprocess.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

namespace {
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check
const QByteArray kAppKey = "7D41C0E9B28F4A65935E1B0C6FA2D873";

struct Frame
{
    QByteArray command;
    QByteArray content;
};

QByteArray frameBytes(const QByteArray& command, const QByteArray& content)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(6 + command.size() + content.size()) << qint32(1) << quint16(command.size());
    s.writeRawData(command.constData(), int(command.size()));
    s.writeRawData(content.constData(), int(content.size()));
    return out;
}

QByteArray talkContent(qint64 to, const QString& body)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("To"), to}, {QStringLiteral("Body"), body}})
        .toJson(QJsonDocument::Compact);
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
    void send(const QByteArray& command, const QByteArray& content = {})
    {
        m_socket.write(frameBytes(command, content));
        m_socket.flush();
    }
    // The next whole frame; false when the connection ends first.
    bool next(Frame* frame)
    {
        const QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            m_buffer += m_socket.readAll();
            QList<Frame> one = takeOne();
            if (!one.isEmpty()) {
                *frame = one.constFirst();
                return true;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
                return false;
            m_socket.waitForReadyRead(100);
        }
    }
    QList<Frame> until(const QByteArray& command)
    {
        QList<Frame> frames;
        Frame f;
        while (next(&f)) {
            frames.append(f);
            if (f.command == command)
                break;
        }
        return frames;
    }
    // What came before the answer to "time": the service handles a connection's frames in
    // order, so nothing else is on its way.
    QList<Frame> sync()
    {
        send("time", "ok");
        QList<Frame> frames = until("time");
        if (frames.isEmpty() || frames.constLast().command != "time")
            return {{"no time answer", {}}};
        frames.removeLast();
        return frames;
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
        send("listOnline");
        if (until("listOnline").size() != 1)
            return false;
        const QList<Frame> backlog = sync();
        if (kept)
            *kept = backlog;
        return true;
    }
    bool waitClosed()
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            m_socket.waitForReadyRead(100);
            m_buffer += m_socket.readAll();
        }
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    // Ends the connection with a reset: whatever the service still sends is refused.
    void reset()
    {
        const linger hard{1, 0};
        setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        m_socket.abort();
    }
    QTcpSocket& socket() { return m_socket; }

private:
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
} // namespace

class TestServiceFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void contactsLeavingTogether_data();
    void contactsLeavingTogether();

private:
    bool login(Account* account);
    QByteArray connectToken(const Account& account);
    bool serviceAnswers();

    QTemporaryDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    QList<Account> m_accounts; // signed in once, in this order
};

void TestServiceFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_service = std::make_unique<ServiceProcess>(m_dir.filePath(QStringLiteral("k.db")));
    QVERIFY2(m_service->start(), m_service->errorOutput().constData());
    const QList<QByteArray> names = {"demo",  "demo2", "demo3", "demo4", "demo5",
                                     "fan01", "fan02", "fan03", "fan04", "fan05"};
    for (const QByteArray& name : names) {
        Account a{name, 0, {}};
        QVERIFY2(login(&a), name.constData());
        m_accounts.append(a);
    }
}

void TestServiceFaults::cleanupTestCase()
{
    // A service that crashed does not end with status 0.
    if (m_service)
        QVERIFY2(m_service->stop(), m_service->errorOutput().right(3000).constData());
}

bool TestServiceFaults::login(Account* account)
{
    const QByteArray digest = QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex();
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("LoginName"), QString::fromLatin1(account->name)},
                                  {QStringLiteral("Pass"), QString::fromLatin1(digest)}})
            .toJson(QJsonDocument::Compact);
    const quint16 port = m_service->httpPort();
    const HttpAnswer a = httpExchange(
        port, httpRequest(port, "POST", "/apps/veziror/auth/login?appkey=" + kAppKey, body));
    const QJsonObject o = QJsonDocument::fromJson(a.body).object();
    account->id = o.value(QLatin1String("UserID")).toInteger();
    account->token = o.value(QLatin1String("AuthToken")).toString().toLatin1();
    return a.status == 200 && account->id != 0 && !account->token.isEmpty();
}

QByteArray TestServiceFaults::connectToken(const Account& account)
{
    const quint16 port = m_service->httpPort();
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

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_servicefaults.moc"
