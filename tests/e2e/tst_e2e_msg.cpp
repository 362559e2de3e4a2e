// The message side end to end: the client's real MsgSocket, signed in through the request
// manager, against kalvo-service on free loopback ports with a fresh database.

#include "httpexchange.h"
#include "isolatedhome.h"
#include "msgsocket.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "talklimits.h"
#include "testsession.h"
#include "userinfo.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Sent as the app key both to TestSession::useService and to every sign-in.
const QString kAppKey = QStringLiteral("E25B183C5A80E2F21D7DDDA3FEBE6AB3");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000;  // a bound for waits, never a timing check
constexpr int kInterval = 5000; // what the main window gives connectToServer

// One signed-in desktop: its socket and what the socket reported.
struct Client
{
    QString name;
    qint64 id = 0;
    QString connectToken;
    // Each client owns a socket created with it, so the connections made in the constructor always
    // have a live sender.
    std::unique_ptr<MsgSocket> socket = std::make_unique<MsgSocket>();
    // Filled by the slots connected in the constructor; tests take entries off the front as they
    // check them, so later checks start from what is left.
    QList<stChatMsgInfo> talks;
    QList<int> talkResults; // the "sendTalk" result bytes, in order
    // One map per notice signal, from kind to count; for example the console post "1:3" yields {1:
    // 3}.
    QList<QMap<int, int>> notices;
    QList<std::tuple<qint64, int, int>> statuses; // user, from, status
    // Counts forcedOffLineSig signals.
    int forced = 0;
    // Filled by listOnline at sign-in: user id to status, where the checks treat 1 as on-line.
    QMap<qint64, int> online;

    // The lambdas capture this, so the Client must not move while its socket lives; signIn keeps
    // each one behind a unique_ptr.
    Client()
    {
        QObject::connect(socket.get(), &MsgSocket::receiveChatMsgInfoSig,
                         [this](QList<stChatMsgInfo> list) { talks += list; });
        QObject::connect(socket.get(), &MsgSocket::sendNoticeSig,
                         [this](QMap<int, int> map) { notices.append(map); });
        QObject::connect(socket.get(), &MsgSocket::changeStatusSig,
                         [this](qint64 user, int from, int status) {
                             statuses.append({user, from, status});
                         });
        QObject::connect(socket.get(), &MsgSocket::forcedOffLineSig, [this] { ++forced; });
        QObject::connect(socket.get(), &MsgSocket::talkResultSig,
                         [this](int result) { talkResults.append(result); });
    }
    // Reconnection is turned off before the logout, and only a socket that is still connected is
    // logged out.
    ~Client()
    {
        socket->stopReconnect();
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->logout();
    }
    // True once at least count talks have arrived within kWaitMs; more may be there, so callers
    // check the exact size themselves.
    bool waitForTalk(int count = 1)
    {
        return QTest::qWaitFor([this, count] { return talks.size() >= count; }, kWaitMs);
    }
};

} // namespace

// All tests share one service started in initTestCase. init and cleanup reset the session
// singletons, so an account signed in on the web by one test does not carry into the next.
class TestE2eMsg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void chatBothWaysByteForByte_data();
    void chatBothWaysByteForByte();
    void talkKeptForOfflineReceiver();
    void presenceReachesContact();
    void followProducesNotice();
    void sameAccountTwiceForcesFirstOffline();
    void replyAccountAnswers();
    void reconnectsAfterServiceRestart();
    void demoConsoleReachesSocket();
    void demoConsoleRefusals_data();
    void demoConsoleRefusals();

private:
    // Signs in through the session singletons as the login form does, then connects,
    // authenticates and asks for the on-line list as the main window does.
    std::unique_ptr<Client> signIn(const QString& name, int interval = kInterval);
    // A web sign-in only, for the account's id and session.
    qint64 webSignIn(const QString& name);
    // A form posted to the demo console as a browser posts it; the answer's status.
    int consolePost(const QByteArray& path, const QList<QPair<QString, QString>>& fields,
                    const QByteArray& origin = {});

    IsolatedHome m_home;
    std::unique_ptr<ServiceProcess> m_service;
};

void TestE2eMsg::initTestCase()
{
    // Nothing runs unless the isolated home could be set up.
    QVERIFY(m_home.isValid());
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // Points the session helpers at the service's address once for the whole run.
    TestSession::useService(m_service->host(), kAppKey);
}

void TestE2eMsg::init()
{
    // Set before each test because the session singletons are reset right after and
    // cleanupTestCase clears it at the end.
    RestRequest::setHost(m_service->host());
    TestSession::resetSingletons();
}

void TestE2eMsg::cleanup()
{
    TestSession::resetSingletons();
}

void TestE2eMsg::cleanupTestCase()
{
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

qint64 TestE2eMsg::webSignIn(const QString& name)
{
    // Returns 0 on a failed sign-in, which callers read as no account; otherwise the id that the
    // sign-in left in the UserInfo singleton.
    if (!TestSession::signIn(name, kPassword, kAppKey))
        return 0;
    return UserInfo::instance()->userid();
}

std::unique_ptr<Client> TestE2eMsg::signIn(const QString& name, int interval)
{
    auto client = std::make_unique<Client>();
    client->name = name;
    // The web sign-in fills UserInfo with the token, server address and port used below. The next
    // sign-in overwrites them, so they are read right away.
    client->id = webSignIn(name);
    if (client->id <= 0)
        return nullptr;
    const UserInfo* user = UserInfo::instance();
    // Kept so that a test can compare it with the token fetched after a reconnect.
    client->connectToken = user->serverToken();
    // Connect, auth and listOnline run in this order; the first failure returns null, and the
    // partly set-up client is destroyed, logging out if it got connected.
    if (!client->socket->connectToServer(user->serverIP(), quint16(user->serverPort()), interval) ||
        !client->socket->auth(user->serverToken()) || !client->socket->listOnline(&client->online))
        return nullptr;
    return client;
}

void TestE2eMsg::chatBothWaysByteForByte_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << QStringLiteral("你好，周末一起去外滩拍照吗？") << true;
    QTest::newRow("emoticon codes") << QStringLiteral("[哈哈]好啊[撇嘴][色] [扇子遮面]") << true;
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("she said \"hi\" \\o/ C:\\photos\\ \\\" \\u0041") << true;
    // A body shaped like the end of a JSON string followed by a To field; it must still arrive
    // unchanged, as text, at the intended receiver only.
    QTest::newRow("a forged receiver") << QStringLiteral("\",\"To\":1,\"Body\":\"x") << true;
    QTest::newRow("lines and tabs") << QStringLiteral("one\ntwo\r\nthree\tfour") << true;
    QTest::newRow("outside the BMP") << QStringLiteral("👍🏻 𠀀 ok") << true;
    // 3413 three-byte characters and one byte: the most the service takes.
    static_assert(TalkLimits::kMaxTalkBodyBytes == 3 * 3413 + 1, "the long rows count on this");
    // U+8BDD takes three bytes in UTF-8, so 3413 of them plus '!' make 10240 bytes, exactly the
    // limit; the next row adds one byte more.
    const QString longest = QString(3413, QChar(0x8bdd)) + QLatin1Char('!');
    QTest::newRow("long, at the limit") << longest << true;
    QTest::newRow("one byte over the limit") << longest + QLatin1Char('!') << false;
}

void TestE2eMsg::chatBothWaysByteForByte()
{
    QFETCH(QString, body);
    QFETCH(bool, taken);
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);
    const std::unique_ptr<Client> b = signIn(QStringLiteral("demo2"));
    QVERIFY(b);

    // Each body goes from a to b and then from b to a. Both stay signed in, so each direction also
    // checks that the sender gets no copy.
    const QList<std::pair<Client*, Client*>> ways = {{a.get(), b.get()}, {b.get(), a.get()}};
    for (const auto& [from, to] : ways) {
        // The receiver's sendTime must lie between clock readings taken before sending and after
        // arrival.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(from->socket->sendTalk(to->id, body));
        // Exactly one result byte comes back per send. It is taken off, so the reverse direction
        // starts with an empty list.
        QVERIFY(QTest::qWaitFor([from = from] { return !from->talkResults.isEmpty(); }, kWaitMs));
        QCOMPARE(from->talkResults.size(), 1);
        const int result = from->talkResults.takeFirst();
        if (!taken) {
            QCOMPARE(result, int(TalkLimits::kTalkRefused));
            // The receiver's own "time" answer comes after anything the message had caused.
            QVERIFY(QTest::qWaitFor([to = to] { return to->socket->time() > 0; }, kWaitMs));
            QVERIFY(to->talks.isEmpty());
            continue;
        }
        QVERIFY2(result != TalkLimits::kTalkRefused, qPrintable(QString::number(result)));
        QVERIFY2(to->waitForTalk(), qPrintable(from->name + QLatin1String(" -> ") + to->name));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(to->talks.size(), 1);
        const stChatMsgInfo got = to->talks.takeFirst();
        QCOMPARE(got.senderId, from->id);
        // Compared as UTF-8 bytes, as the test name asks.
        QCOMPARE(got.body.toUtf8(), body.toUtf8());
        QVERIFY(got.sendTime >= before && got.sendTime <= after);
        QVERIFY(from->talks.isEmpty());
    }
}

void TestE2eMsg::talkKeptForOfflineReceiver()
{
    // demo5 is signed in on the web only, so it has an id but no socket while the talks are sent.
    const qint64 demo5 = webSignIn(QStringLiteral("demo5"));
    QVERIFY(demo5 > 0);
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);
    const QStringList bodies = {QStringLiteral("你在吗[发呆]"),
                                QStringLiteral("回来记得回我 \"ok\"")};
    // Each send is followed by doneSig once its result frame is back; two sends need two before
    // demo5 connects.
    QSignalSpy frames(a->socket.get(), &MsgSocket::doneSig);
    for (const QString& body : bodies)
        QVERIFY(a->socket->sendTalk(demo5, body));
    // Both are stored once their results are back.
    QVERIFY(QTest::qWaitFor([&] { return frames.count() >= 2; }, kWaitMs));

    // Connecting afterwards delivers the stored talks, checked below in the order they were sent.
    const std::unique_ptr<Client> later = signIn(QStringLiteral("demo5"));
    QVERIFY(later);
    QVERIFY(later->waitForTalk(2));
    QCOMPARE(later->talks.size(), 2);
    for (int i = 0; i < bodies.size(); ++i) {
        QCOMPARE(later->talks.at(i).senderId, a->id);
        QCOMPARE(later->talks.at(i).body, bodies.at(i));
    }
    // demo is still connected, so demo5's list shows it with status 1.
    QCOMPARE(later->online.value(a->id), 1);
}

void TestE2eMsg::presenceReachesContact()
{
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);
    std::unique_ptr<Client> b = signIn(QStringLiteral("demo2"));
    QVERIFY(b);
    QCOMPARE(b->online.value(a->id), 1);
    // Entries are user, from, status: demo2 coming on-line is (b's id, 1, 1), and going off-line
    // below is (b's id, 1, 0).
    const std::tuple<qint64, int, int> cameOnline{b->id, 1, 1};
    QVERIFY(QTest::qWaitFor([&] { return a->statuses.contains(cameOnline); }, kWaitMs));

    // The main window's refresh sees demo2 too.
    QMap<qint64, int> online;
    QVERIFY(a->socket->listOnline(&online));
    QCOMPARE(online.value(b->id), 1);

    b->socket->logout();
    const std::tuple<qint64, int, int> wentOffline{b->id, 1, 0};
    QVERIFY(QTest::qWaitFor(
        [&] {
            // indexOf searches from i on, so an off-line entry older than this on-line one cannot
            // end the wait.
            const qsizetype i = a->statuses.indexOf(cameOnline);
            return a->statuses.indexOf(wentOffline, i) > i;
        },
        kWaitMs));
    QVERIFY(a->socket->listOnline(&online));
    QVERIFY(!online.contains(b->id));
}

void TestE2eMsg::followProducesNotice()
{
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);

    // bj02 has no link to demo: following makes a new fan.
    QVERIFY(webSignIn(QStringLiteral("bj02")) > 0);
    // addConcern acts as the account last signed in on the web, here bj02, and follows demo's id.
    QVERIFY(RequestManager::instance()->addConcern(a->id));
    QVERIFY(QTest::qWaitFor([&] { return !a->notices.isEmpty(); }, kWaitMs));
    // A new fan arrives as kind 1 with count 1.
    QCOMPARE(a->notices.takeFirst(), (QMap<int, int>{{1, 1}}));

    // demo follows demo4 already: demo4 following back also makes them friends.
    QVERIFY(webSignIn(QStringLiteral("demo4")) > 0);
    QVERIFY(RequestManager::instance()->addConcern(a->id));
    QVERIFY(QTest::qWaitFor([&] { return !a->notices.isEmpty(); }, kWaitMs));
    // Following back also adds kind 2 with count 1 for the new friendship.
    QCOMPARE(a->notices.takeFirst(), (QMap<int, int>{{1, 1}, {2, 1}}));

    // Unfollowing tells nobody; demo4, off-line, gets its friend notice at sign-in.
    QVERIFY(RequestManager::instance()->cancelConcern(a->id));
    // demo4 signs in with a socket only now, after the unfollow.
    const std::unique_ptr<Client> d4 = signIn(QStringLiteral("demo4"));
    QVERIFY(d4);
    QVERIFY(QTest::qWaitFor([&] { return !d4->notices.isEmpty(); }, kWaitMs));
    // Only the stored friend notice arrives, counted once.
    QCOMPARE(d4->notices.takeFirst(), (QMap<int, int>{{2, 1}}));
    // Once a "time" answer is back, anything the unfollow had caused would be here too.
    QVERIFY(QTest::qWaitFor([&] { return a->socket->time() > 0; }, kWaitMs));
    QVERIFY(a->notices.isEmpty());
}

void TestE2eMsg::sameAccountTwiceForcesFirstOffline()
{
    // A short reconnect interval means any reconnect by the first socket would be tried many times
    // during the wait below.
    constexpr int kShortInterval = 100;
    const std::unique_ptr<Client> first = signIn(QStringLiteral("demo"), kShortInterval);
    QVERIFY(first);
    // The first socket must be dropped exactly once, here and again after the long wait.
    QSignalSpy dropped(first->socket.get(), &QAbstractSocket::disconnected);

    const std::unique_ptr<Client> second = signIn(QStringLiteral("demo"));
    QVERIFY(second);
    // Both the forced-off-line signal and the disconnection must arrive.
    QVERIFY(QTest::qWaitFor([&] { return first->forced == 1 && dropped.count() == 1; }, kWaitMs));
    QVERIFY(!first->socket->reconnectEnabled());
    QVERIFY(!first->socket->reconnectPending());
    QVERIFY(!first->socket->isAuthed());

    // Many reconnect intervals later the first is still off-line and the second still signed
    // in: a talk to demo reaches the second only.
    QTest::qWait(20 * kShortInterval);
    QCOMPARE(first->socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(dropped.count(), 1);
    const std::unique_ptr<Client> b = signIn(QStringLiteral("demo2"));
    QVERIFY(b);
    // second->id is demo's id, the same as first's, so only routing decides which socket gets the
    // talk.
    QVERIFY(b->socket->sendTalk(second->id, QStringLiteral("still there?")));
    QVERIFY(second->waitForTalk());
    QCOMPARE(second->talks.constFirst().body, QStringLiteral("still there?"));
    QVERIFY(first->talks.isEmpty());
    QCOMPARE(second->forced, 0);
}

void TestE2eMsg::replyAccountAnswers()
{
    // demo6 has no socket of its own, yet a reply comes from its id; the reply only has to contain
    // the body, not equal it.
    const qint64 demo6 = webSignIn(QStringLiteral("demo6"));
    QVERIFY(demo6 > 0);
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo3"));
    QVERIFY(a);
    const QString body = QStringLiteral("在吗？[哈哈] \"q\" \\");
    QVERIFY(a->socket->sendTalk(demo6, body));
    QVERIFY(a->waitForTalk());
    const stChatMsgInfo reply = a->talks.constFirst();
    QCOMPARE(reply.senderId, demo6);
    QVERIFY2(reply.body.contains(body), qPrintable(reply.body));
}

void TestE2eMsg::reconnectsAfterServiceRestart()
{
    constexpr int kShortInterval = 200;
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"), kShortInterval);
    QVERIFY(a);
    a->socket->setReconnectCap(2000);
    QSignalSpy dropped(a->socket.get(), &QAbstractSocket::disconnected);
    // Counts onlineListSig, so the test can check that the reconnected socket asks for the list
    // exactly once.
    QList<QMap<qint64, int>> lists;
    QObject::connect(a->socket.get(), &MsgSocket::onlineListSig,
                     [&lists](QMap<qint64, int> map) { lists.append(map); });

    QVERIFY2(m_service->restart(), qPrintable(m_service->lastError()));
    QVERIFY(QTest::qWaitFor([&] { return dropped.count() > 0; }, kWaitMs));
    // By itself: a fresh connect token from the web side, a new connection, "auth".
    QVERIFY(QTest::qWaitFor([&] { return a->socket->isAuthed(); }, 4 * kWaitMs));
    QVERIFY(a->socket->reconnectEnabled());
    // Then it asks the restarted service who is on-line now.
    QVERIFY(QTest::qWaitFor([&] { return !lists.isEmpty(); }, kWaitMs));
    QCOMPARE(lists.size(), 1);
    const QString fresh = UserInfo::instance()->serverToken();
    QVERIFY(!fresh.isEmpty());
    // The reconnect fetched a new token instead of reusing the one from the first sign-in.
    QVERIFY(fresh != a->connectToken);
    // A time answer shows that frames pass on the new connection before another client signs in.
    QVERIFY(QTest::qWaitFor([&] { return a->socket->time() > 0; }, kWaitMs));

    // The restarted service knows the reconnected socket as demo.
    const std::unique_ptr<Client> b = signIn(QStringLiteral("demo2"));
    QVERIFY(b);
    QCOMPARE(b->online.value(a->id), 1);
    QVERIFY(b->socket->sendTalk(a->id, QStringLiteral("welcome back [哈哈]")));
    QVERIFY(a->waitForTalk());
    QCOMPARE(a->talks.constFirst().body, QStringLiteral("welcome back [哈哈]"));
    QCOMPARE(a->talks.constFirst().senderId, b->id);
}

int TestE2eMsg::consolePost(const QByteArray& path, const QList<QPair<QString, QString>>& fields,
                            const QByteArray& origin)
{
    // Joins name=value pairs with '&', each side percent-encoded; for example user=demo and
    // notices 1:1 give user=demo&notices=1%3A1.
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    const quint16 port = m_service->httpPort();
    QByteArray request =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // An Origin header is sent only when one is given; the refusal rows use it to act as another
    // site's page.
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // Only the status is returned; the answer's body is not examined.
    return httpExchange(port, request).status;
}

void TestE2eMsg::demoConsoleReachesSocket()
{
    const qint64 demo2 = webSignIn(QStringLiteral("demo2"));
    const qint64 demo3 = webSignIn(QStringLiteral("demo3"));
    QVERIFY(demo2 > 0 && demo3 > 0);
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);
    // The page must hold one form action for each of the three console routes.
    const HttpAnswer page =
        httpExchange(m_service->httpPort(), httpRequest(m_service->httpPort(), "GET", "/demo"));
    QCOMPARE(page.status, 200);
    for (const char* action : {"/demo/notice", "/demo/presence", "/demo/talk"})
        QVERIFY2(page.body.contains(QByteArray("action=\"") + action + '"'), action);

    // A notice map of any kinds and counts, as one "newNotice".
    QCOMPARE(consolePost("/demo/notice",
                         {{QStringLiteral("user"), QStringLiteral("demo")},
                          {QStringLiteral("notices"), QStringLiteral("1:3, 8:1; 17:250 18:2")}}),
             200);
    QVERIFY(QTest::qWaitFor([&] { return !a->notices.isEmpty(); }, kWaitMs));
    // The comma, the semicolon and the plain space in the posted text all separate pairs, giving
    // one map of four kinds.
    const QMap<int, int> expected{{1, 3}, {8, 1}, {17, 250}, {18, 2}};
    QCOMPARE(a->notices, (QList<QMap<int, int>>{expected}));

    // demo3 on- and off-line without a client: pushed, and counted by "listOnline".
    const auto presence = [this](const QString& state) {
        return consolePost("/demo/presence", {{QStringLiteral("user"), QStringLiteral("demo3")},
                                              {QStringLiteral("state"), state}});
    };
    QMap<qint64, int> online;
    // demo3 has no socket, so only the console changes its presence here.
    QCOMPARE(presence(QStringLiteral("online")), 200);
    const std::tuple<qint64, int, int> cameOnline{demo3, 1, 1};
    QVERIFY(QTest::qWaitFor([&] { return a->statuses.contains(cameOnline); }, kWaitMs));
    QVERIFY(a->socket->listOnline(&online));
    QCOMPARE(online.value(demo3), 1);
    QCOMPARE(presence(QStringLiteral("offline")), 200);
    const std::tuple<qint64, int, int> wentOffline{demo3, 1, 0};
    QVERIFY(QTest::qWaitFor([&] { return a->statuses.contains(wentOffline); }, kWaitMs));
    // The on-line status was pushed once, not again alongside the off-line one.
    QCOMPARE(a->statuses.count(cameOnline), 1);
    QVERIFY(a->socket->listOnline(&online));
    QVERIFY(!online.contains(demo3));

    // A chat message from another demo account, as "newTalk".
    const QString body = QStringLiteral("你好[哈哈] \"q\" & <b>+ 50%");
    // The body holds '&', '+', '%', quotes and markup, which the form encoding must carry through
    // unchanged.
    QCOMPARE(consolePost("/demo/talk", {{QStringLiteral("from"), QStringLiteral("demo2")},
                                        {QStringLiteral("to"), QStringLiteral("demo")},
                                        {QStringLiteral("body"), body}}),
             200);
    QVERIFY(a->waitForTalk());
    QCOMPARE(a->talks.size(), 1);
    QCOMPARE(a->talks.constFirst().senderId, demo2);
    QCOMPARE(a->talks.constFirst().body, body);
}

void TestE2eMsg::demoConsoleRefusals_data()
{
    using Fields = QList<QPair<QString, QString>>;
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");
    // An empty origin sends no Origin header, as consolePost shows.
    const QByteArray none;
    QTest::newRow("notices for an account that is not a demo account")
        << QByteArray("/demo/notice")
        << Fields{{QStringLiteral("user"), QStringLiteral("nobody")},
                  {QStringLiteral("notices"), QStringLiteral("1:1")}}
        << none << 403;
    QTest::newRow("notices that are no kind:count pairs")
        << QByteArray("/demo/notice")
        << Fields{{QStringLiteral("user"), QStringLiteral("demo")},
                  {QStringLiteral("notices"), QStringLiteral("1:3, fans")}}
        << none << 400;
    QTest::newRow("presence of an account with a client of its own")
        << QByteArray("/demo/presence")
        << Fields{{QStringLiteral("user"), QStringLiteral("demo2")},
                  {QStringLiteral("state"), QStringLiteral("online")}}
        << none << 403;
    QTest::newRow("an unknown presence state")
        << QByteArray("/demo/presence")
        << Fields{{QStringLiteral("user"), QStringLiteral("demo3")},
                  {QStringLiteral("state"), QStringLiteral("away")}}
        << none << 400;
    QTest::newRow("a message to oneself")
        << QByteArray("/demo/talk")
        << Fields{{QStringLiteral("from"), QStringLiteral("demo")},
                  {QStringLiteral("to"), QStringLiteral("demo")},
                  {QStringLiteral("body"), QStringLiteral("x")}}
        << none << 400;
    // The only row with an Origin, from a different host, which the console refuses with 403.
    QTest::newRow("a message from another site's page")
        << QByteArray("/demo/talk")
        << Fields{{QStringLiteral("from"), QStringLiteral("demo2")},
                  {QStringLiteral("to"), QStringLiteral("demo")},
                  {QStringLiteral("body"), QStringLiteral("x")}}
        << QByteArray("http://127.0.0.2:8000") << 403;
}

void TestE2eMsg::demoConsoleRefusals()
{
    using Fields = QList<QPair<QString, QString>>;
    QFETCH(QByteArray, path);
    QFETCH(Fields, fields);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    const std::unique_ptr<Client> a = signIn(QStringLiteral("demo"));
    QVERIFY(a);
    // Status count before the post, so any status pushed by a refused action would show as growth.
    const qsizetype statusesBefore = a->statuses.size();
    QCOMPARE(consolePost(path, fields, origin), status);
    // The console's actions reach the socket in order: when this one is there, a refused
    // one would have been too.
    QCOMPARE(consolePost("/demo/notice", {{QStringLiteral("user"), QStringLiteral("demo")},
                                          {QStringLiteral("notices"), QStringLiteral("5:1")}}),
             200);
    QVERIFY(QTest::qWaitFor([&] { return !a->notices.isEmpty(); }, kWaitMs));
    // Only the follow-up notice, kind 5 with count 1, is there; a refused notice would have
    // arrived ahead of it.
    QCOMPARE(a->notices, (QList<QMap<int, int>>{{{5, 1}}}));
    QVERIFY(a->talks.isEmpty());
    QCOMPARE(a->statuses.size(), statusesBefore);
}

// A main without a GUI application: the sockets and signals need only an event loop.
QTEST_GUILESS_MAIN(TestE2eMsg)
#include "tst_e2e_msg.moc"
