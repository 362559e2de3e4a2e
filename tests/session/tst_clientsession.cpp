// The account's time on the server without any window: the sign-in chain against
// kalvo-service on free loopback ports, each way it fails, the reconnection, the presence
// table and the sign-out as a boundary between two accounts.

#include "clientsession.h"
#include "heldwebserver.h"
#include "isolatedhome.h"
#include "msgframe.h"
#include "msgsocket.h"
#include "otherdesktop.h"
#include "refusedport.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serverpush.h"
#include "serviceprocess.h"
#include "testsession.h"
#include "userinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("5E05AA0268CE24BA2E2647FBF95846EA");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000;      // a bound for waits, never a timing check
constexpr int kShortInterval = 100; // reconnect interval, so that "never again" shows soon

std::unique_ptr<OtherDesktop> signInElsewhere(const QString& name)
{
    return OtherDesktop::signIn(name, kPassword, kAppKey);
}

// Empty when the session is over and nothing brings it back by itself; else what is wrong.
QString signedOutForGood(ClientSession& session)
{
    // The socket is bound once, before any check, so the later checks can compare this very socket
    // with the published one; the first failing check's text becomes the QVERIFY2 message.
    MsgSocket& socket = *session.socket();
    // The session's own flags and the process-wide user record must both say signed out.
    if (session.isSignedIn() || session.isSigningIn() || UserInfo::instance()->islogined())
        return QStringLiteral("still signed in");
    if (!session.onlineMap().isEmpty())
        return QStringLiteral("online map kept");
    if (!session.waitingMessages().isEmpty())
        return QStringLiteral("waiting messages kept");
    if (!RequestManager::instance()->token().isEmpty())
        return QStringLiteral("request token kept");
    // Closing the socket is not enough: it must also be withdrawn from the process-wide
    // publication.
    if (MsgSocket::published() == &socket)
        return QStringLiteral("socket still published");
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return QStringLiteral("socket still open");
    // A closed socket still counts as signed in when an enabled or pending reconnect would bring
    // the session back by itself.
    if (socket.reconnectEnabled() || socket.reconnectPending() || socket.reconnecting())
        return QStringLiteral("reconnection still on");
    return QString();
}

// A message server that takes connections and answers only when told to.
class HeldMsgServer : public QObject
{
public:
    // Binds to a free loopback port; port() only means something after this returned true.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket* peer()
    {
        // Drains every pending connection and keeps the newest, so after a reconnect the latest
        // client socket is the one read and written.
        while (m_server.hasPendingConnections())
            m_peer = m_server.nextPendingConnection();
        return m_peer;
    }
    // Commands received so far (a frame's command and content, as the client sent them).
    QList<QByteArray> commands()
    {
        // Appends whatever the peer sent to m_bytes, which is never consumed, so each call
        // re-parses from the first byte and returns every command seen so far, not just the new
        // ones.
        if (QTcpSocket* p = peer())
            m_bytes.append(p->readAll());
        QList<QByteArray> found;
        QByteArray rest = m_bytes;
        // Each frame is a 4-byte length in QDataStream's default big-endian order, then that many
        // bytes; with 00 00 00 0A and only 6 more bytes, 10 < 14 stops the loop until the rest
        // arrives.
        while (rest.size() >= 4) {
            QDataStream in(rest);
            quint32 length = 0;
            in >> length;
            if (quint32(rest.size()) < 4 + length)
                break;
            // MsgFrame::parse gets the frame body without its length prefix; only the command is
            // kept.
            found.append(MsgFrame::parse(rest.mid(4, int(length))).command);
            rest = rest.mid(4 + int(length));
        }
        return found;
    }
    void answer(const QByteArray& command, const QByteArray& content)
    {
        // The answer is framed like the client's own frames and flushed so it leaves without
        // waiting for the event loop to write it.
        peer()->write(MsgFrame::build(command, content));
        peer()->flush();
    }

private:
    QTcpServer m_server;
    // QPointer reads as null once the accepted socket is deleted, instead of dangling.
    QPointer<QTcpSocket> m_peer;
    // Every byte received from the peer so far, kept whole so commands() can rescan from the
    // start.
    QByteArray m_bytes;
};

// Body of a successful web sign-in that sends the client to the loopback message server on msgPort
// under the given user id; the tests hand it to a HeldWebServer so the next step reaches a server
// they control.
QByteArray loginAnswer(qint64 userId, quint16 msgPort)
{
    QJsonObject connect{{QStringLiteral("Host"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("Port"), int(msgPort)},
                        {QStringLiteral("Token"), QStringLiteral("held-token")}};
    QJsonObject answer{{QStringLiteral("AuthToken"), QStringLiteral("0123456789abcdef")},
                       {QStringLiteral("UserID"), userId},
                       {QStringLiteral("UserName"), QStringLiteral("held")},
                       {QStringLiteral("ConnectToken"), connect}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

// Each private slot is one test; init and cleanup reset the shared singletons and the published
// socket around every test so one account's state cannot leak into the next.
class TestClientSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signInChainPublishesSocketAndFillsMap();
    void presenceTable();
    void wrongPasswordEndsAtTheWeb();
    void messageServerFailure_data();
    void messageServerFailure();
    void reconnectionTakesTheSameSteps();
    void refusedReauthenticationSignsOut();
    void forcedLogoutSignsOutForGood();
    void batchOfBacklogIsOneArrival();
    void presenceFloodIsOneBatch_data();
    void presenceFloodIsOneBatch();
    void boundaryKeepsNothingOfTheLastAccount();
    void lateWebAnswerIsDropped();
    void signInNeverWaitsOnTheGuiThread();
    void refusedSendIsReported();

private:
    // Runs the whole sign-in chain through TestSession for this session, with the shared password
    // and key, and returns its verdict.
    bool signIn(ClientSession& session, const QString& name);

    // Checked valid in initTestCase and kept for the whole run.
    IsolatedHome m_home;
    // One service for all tests; the reconnection tests restart it and cleanupTestCase stops it.
    std::unique_ptr<ServiceProcess> m_service;
};

void TestClientSession::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_service = std::make_unique<ServiceProcess>();
    // On failure the service's own error text becomes the test message.
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // Points TestSession at the started service and the app key every test uses.
    TestSession::useService(m_service->host(), kAppKey);
}

void TestClientSession::init()
{
    // Two tests redirect RestRequest to a HeldWebServer, so each test starts again from the real
    // service's host.
    RestRequest::setHost(m_service->host());
    // The user record, the request token and the published socket start empty, so every test
    // begins in a signed-out process.
    TestSession::resetSingletons();
    MsgSocket::publish(nullptr);
}

void TestClientSession::cleanup()
{
    // Every session is a local of its test and is gone by now, so the published pointer is cleared
    // before the singletons are reset.
    MsgSocket::publish(nullptr);
    TestSession::resetSingletons();
}

void TestClientSession::cleanupTestCase()
{
    QVERIFY(m_service->stop());
    // Undoes the host set in init.
    RestRequest::setHost(QString());
}

bool TestClientSession::signIn(ClientSession& session, const QString& name)
{
    return TestSession::signIn(&session, name, kPassword, kAppKey);
}

void TestClientSession::signInChainPublishesSocketAndFillsMap()
{
    // demo2 signs in first through its own client so that it is already on-line when demo's list
    // of on-line users is fetched.
    const std::unique_ptr<OtherDesktop> demo2 = signInElsewhere(QStringLiteral("demo2"));
    QVERIFY(demo2);
    // Reset after demo2's sign-in so demo's session starts from an empty user record and token.
    TestSession::resetSingletons();

    ClientSession session;
    QSignalSpy web(&session, &ClientSession::webSignInFinished);
    QSignalSpy signedIn(&session, &ClientSession::signedIn);
    QVERIFY(signIn(session, QStringLiteral("demo")));
    const qint64 demo = UserInfo::instance()->userid();

    QCOMPARE(web.count(), 1);
    // Exactly one web result, and it reported success.
    QCOMPARE(web.at(0).at(0).toBool(), true);
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(MsgSocket::published(), session.socket());
    QVERIFY(session.socket()->isAuthed());
    // Sign-in gives the socket the session's default reconnect interval.
    QCOMPARE(session.socket()->reconnectInterval(), ClientSession::kReconnectInterval);
    QVERIFY(UserInfo::instance()->islogined());
    QCOMPARE(UserInfo::instance()->userName(), QStringLiteral("demo"));
    QVERIFY(!RequestManager::instance()->token().isEmpty());
    // demo2's presence came with the on-line list fetched during sign-in.
    QVERIFY(session.isOnline(demo2->id));

    // A message with no window to show it waits in the session.
    QSignalSpy arrived(&session, &ClientSession::messageArrived);
    QVERIFY(demo2->socket.sendTalk(demo, QStringLiteral("在吗")));
    // The message arrives as one batch of one; nothing consumes it, so it stays queued under its
    // sender and demo2 becomes the first waiting sender.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    const auto batch = arrived.at(0).at(0).value<QList<stChatMsgInfo>>();
    QCOMPARE(batch.size(), 1);
    QCOMPARE(batch.at(0).senderId, demo2->id);
    QCOMPARE(batch.at(0).body, QStringLiteral("在吗"));
    QCOMPARE(session.waitingMessages().value(demo2->id).size(), 1);
    QCOMPARE(session.firstWaitingSender(), std::optional<qint64>(demo2->id));
}

void TestClientSession::presenceTable()
{
    // Status 1, then 0 when the contact leaves; an id never reported is not on-line either.
    const std::unique_ptr<OtherDesktop> demo2 = signInElsewhere(QStringLiteral("demo2"));
    QVERIFY(demo2);
    TestSession::resetSingletons();
    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    // A default of -1 tells an absent key apart from status 0.
    QCOMPARE(session.onlineMap().value(demo2->id, -1), 1);
    QVERIFY(session.isOnline(demo2->id));

    QSignalSpy presence(&session, &ClientSession::presenceArrived);
    // Reconnection is stopped first so demo2 does not come straight back after its logout.
    demo2->socket.stopReconnect();
    demo2->socket.logout();
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty(), kWaitMs);
    // The last batch holds the departure; its last entry must be demo2's.
    const auto batch = presence.last().at(0).value<QList<PresenceChange>>();
    QVERIFY(!batch.isEmpty());
    QCOMPARE(batch.constLast().userid, demo2->id);
    const int status = batch.constLast().status;
    // Any status other than 1 counts as off-line.
    QVERIFY(status != 1);
    // Still a key of the map, with its status: off-line all the same.
    QCOMPARE(session.onlineMap().value(demo2->id, -1), status);
    QVERIFY(!session.isOnline(demo2->id));
    // An id never in the map is simply off-line.
    QVERIFY(!session.isOnline(987654321));
}

void TestClientSession::wrongPasswordEndsAtTheWeb()
{
    ClientSession session;
    QSignalSpy web(&session, &ClientSession::webSignInFinished);
    QSignalSpy failed(&session, &ClientSession::signInFailed);
    // Only the hash of a wrong password is sent, so the chain fails at its web step.
    session.signIn(QStringLiteral("demo"), TestSession::passwordHash(QStringLiteral("nope")),
                   kAppKey);
    // signIn returns at once with the chain still at the web step; the result comes later through
    // the event loop.
    QCOMPARE(session.step(), ClientSession::Step::WebSignIn);
    QTRY_COMPARE_WITH_TIMEOUT(web.count(), 1, kWaitMs);
    QCOMPARE(web.at(0).at(0).toBool(), false);
    // A web failure is reported only by webSignInFinished(false); signInFailed stays silent here.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(session.step(), ClientSession::Step::SignedOut);
    // -1 is the user record's empty id.
    QCOMPARE(UserInfo::instance()->userid(), qint64(-1));
    QCOMPARE(session.socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(MsgSocket::published(), nullptr);
}

void TestClientSession::messageServerFailure_data()
{
    // Each row names the value that messageServerFailure spoils before the session connects.
    QTest::addColumn<QString>("failure");
    QTest::newRow("connection refused") << QStringLiteral("port");
    QTest::newRow("token refused") << QStringLiteral("token");
    QTest::newRow("port out of range") << QStringLiteral("range");
    QTest::newRow("no answer to auth") << QStringLiteral("silent");
}

void TestClientSession::messageServerFailure()
{
    QFETCH(QString, failure);

    // A TestSession sign-in fills UserInfo; each row then spoils one of the values
    // connectMessageServer reads from it.
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    RefusedPort refused;
    // Listens only in the silent row, where it accepts the connection but never answers auth.
    HeldMsgServer silent;
    UserInfo* user = UserInfo::instance();
    if (failure == QLatin1String("port"))
        user->setServerPort(refused.port());
    if (failure == QLatin1String("token"))
        user->setServerToken(QStringLiteral("0123456789abcdef"));
    if (failure == QLatin1String("range"))
        user->setServerPort(70000);
    if (failure == QLatin1String("silent")) {
        QVERIFY(silent.listen());
        user->setServerIP(QStringLiteral("127.0.0.1"));
        user->setServerPort(silent.port());
    }

    ClientSession session;
    // A 300 ms wait lets the unanswered auth of the silent row fail quickly.
    session.socket()->setWaitTimeout(300);
    QSignalSpy failed(&session, &ClientSession::signInFailed);
    QSignalSpy signedIn(&session, &ClientSession::signedIn);
    session.connectMessageServer();
    // Every row ends in exactly one signInFailed carrying the same text.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("登陆通知服务器失败！"));
    QCOMPARE(signedIn.count(), 0);
    const QString why = signedOutForGood(session);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // No retry of its own: it stays out.
    QTest::qWait(3 * kShortInterval);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(session.socket()->state(), QAbstractSocket::UnconnectedState);
}

void TestClientSession::reconnectionTakesTheSameSteps()
{
    ClientSession session;
    // 100 ms between attempts so the reconnection after the restart starts soon.
    session.setReconnectInterval(kShortInterval);
    QVERIFY(signIn(session, QStringLiteral("demo")));
    QSignalSpy fresh(&session, &ClientSession::onlineMapChanged);
    QSignalSpy signedOut(&session, &ClientSession::signedOut);

    // The restart drops the message connection; the session must rebuild it alone.
    QVERIFY2(m_service->restart(), qPrintable(m_service->lastError()));
    // A fresh token, the lookup, the connection, "auth" and "listOnline" once more.
    QTRY_VERIFY_WITH_TIMEOUT(!fresh.isEmpty(), kWaitMs);
    QVERIFY(session.isSignedIn());
    QVERIFY(session.socket()->isAuthed());
    QCOMPARE(MsgSocket::published(), session.socket());
    // The drop never surfaced as a sign-out.
    QCOMPARE(signedOut.count(), 0);
}

void TestClientSession::refusedReauthenticationSignsOut()
{
    ClientSession session;
    session.setReconnectInterval(kShortInterval);
    QVERIFY(signIn(session, QStringLiteral("demo3")));
    QSignalSpy signedOut(&session, &ClientSession::signedOut);

    // The web side no longer knows the session when the connection comes back.
    UserInfo::instance()->setAutoToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    RequestManager::instance()->setToken(UserInfo::instance()->authToken());
    QVERIFY2(m_service->restart(), qPrintable(m_service->lastError()));
    // A refused reauthentication ends the session exactly once with ReauthRefused instead of
    // retrying.
    QTRY_COMPARE_WITH_TIMEOUT(signedOut.count(), 1, kWaitMs);
    QCOMPARE(signedOut.at(0).at(0).value<ClientSession::SignOutReason>(),
             ClientSession::SignOutReason::ReauthRefused);
    // The reason has a text to show the user.
    QVERIFY(!ClientSession::signOutText(ClientSession::SignOutReason::ReauthRefused).isEmpty());
    const QString why = signedOutForGood(session);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestClientSession::forcedLogoutSignsOutForGood()
{
    ClientSession session;
    session.setReconnectInterval(kShortInterval);
    QVERIFY(signIn(session, QStringLiteral("demo")));
    QSignalSpy signedOut(&session, &ClientSession::signedOut);

    // The same account signing in elsewhere makes the server push the first session off-line.
    const std::unique_ptr<OtherDesktop> again = signInElsewhere(QStringLiteral("demo"));
    QVERIFY(again);
    QTRY_COMPARE_WITH_TIMEOUT(signedOut.count(), 1, kWaitMs);
    QCOMPARE(signedOut.at(0).at(0).value<ClientSession::SignOutReason>(),
             ClientSession::SignOutReason::ForcedOffline);
    QString why = signedOutForGood(session);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Many reconnect intervals later the first session is still out and the second in.
    QSignalSpy forcedAgain(&again->socket, &MsgSocket::forcedOffLineSig);
    // 20 intervals of 100 ms, two seconds in all.
    QTest::qWait(20 * kShortInterval);
    why = signedOutForGood(session);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(forcedAgain.count(), 0);
    QVERIFY(again->socket.isAuthed());
    QCOMPARE(signedOut.count(), 1);
}

void TestClientSession::batchOfBacklogIsOneArrival()
{
    // Many messages in one read come as one batch: one arrival, in order.
    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    QSignalSpy arrived(&session, &ClientSession::messageArrived);
    QByteArray frames;
    // 50 newTalk frames with senders alternating 4 and 5 by i % 2, so each sender gets 25, and
    // bodies m0 to m49.
    for (int i = 0; i < 50; ++i) {
        const QString body = QStringLiteral("m%1").arg(i);
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("SenderID"), 4 + i % 2},
                                                          {QStringLiteral("ReceiverID"), 1},
                                                          {QStringLiteral("Body"), body},
                                                          {QStringLiteral("SendTime"), i}})
                                    .toJson(QJsonDocument::Compact);
        frames += MsgFrame::build("newTalk", json);
    }
    // Fed as the socket would read them, without the server.
    for (int offset = 0; offset < frames.size();) {
        QDataStream in(frames.mid(offset, 4));
        quint32 length = 0;
        in >> length;
        session.socket()->processData(frames.mid(offset + 4, int(length)));
        offset += 4 + int(length);
    }
    // Delivery waits for the event loop, never inside processData.
    QCOMPARE(arrived.count(), 0); // not inside the read
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    const auto batch = arrived.at(0).at(0).value<QList<stChatMsgInfo>>();
    QCOMPARE(batch.size(), 50);
    QCOMPARE(batch.constLast().body, QStringLiteral("m49"));
    QCOMPARE(session.waitingMessages().value(4).size(), 25);
    QCOMPARE(session.waitingMessages().value(5).size(), 25);
    // A short wait shows no second batch follows.
    QTest::qWait(50);
    QCOMPARE(arrived.count(), 1);
}

void TestClientSession::presenceFloodIsOneBatch_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("contacts");  // ids 1..contacts toggle, record after record
    QTest::addColumn<int>("strangers"); // ids far above, each once off-line

    // One record: i = 0 gives id 1 with status 1.
    QTest::newRow("one record") << 1 << 1 << 0;
    // Ids 1 to 50 get 200 records each, status flipping every 50 records; id k's last record is
    // 9949 + k, and 9949 / 50 = 198 is even, so every contact ends on-line.
    QTest::newRow("contacts toggling") << 10000 << 50 << 0;
    // With no contacts every record goes to a stranger, each of the 20000 once, with status 0.
    QTest::newRow("strangers off-line") << 20000 << 0 << 20000;
    // Odd records go to the 10000 strangers, once each; even records cycle ids 1 to 7.
    QTest::newRow("both, interleaved") << 20000 << 7 << 10000;
}

void TestClientSession::presenceFloodIsOneBatch()
{
    // Whatever one read holds comes on as one batch: one entry per user, the last record
    // winning, in the order of the last records; strangers going off-line leave nothing.
    QFETCH(int, records);
    QFETCH(int, contacts);
    QFETCH(int, strangers);
    // Strangers start at 9000000000 so they never meet contact ids 1 to contacts.
    constexpr qint64 kStranger = 9000000000LL;

    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    // Snapshot before the flood, to tell which map entries the flood added.
    const QMap<qint64, int> before = session.onlineMap();
    QSignalSpy arrived(&session, &ClientSession::presenceArrived);

    QMap<qint64, std::pair<int, int>> last; // id → (status, index of its last record)
    int stranger = 0;
    for (int i = 0; i < records; ++i) {
        // With contacts present only odd records go to strangers; with none, every record does.
        const bool toStranger = strangers > 0 && (contacts == 0 || i % 2 == 1);
        // Strangers are taken round-robin and contacts cycle from 1, so ids repeat once a pass is
        // done.
        const qint64 id = toStranger ? kStranger + (stranger++ % strangers) : 1 + i % contacts;
        // A contact's status flips after each full pass over the contacts: pass 0 on-line, pass 1
        // off-line; qMax keeps the divisor at least 1 when there are no contacts.
        const int status = toStranger ? 0 : (i / qMax(1, contacts)) % 2 == 0 ? 1 : 0;
        // Each record is fed as a status push from source 3.
        session.socket()->processData(ServerPush::status(id, 3, status));
        // Overwriting keeps only each id's last status and the index of that record.
        last[id] = {status, i};
    }
    QCOMPARE(arrived.count(), 0); // not inside the read
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    QTest::qWait(20);
    // After 20 ms more, still a single batch.
    QCOMPARE(arrived.count(), 1);

    const auto batch = arrived.at(0).at(0).value<QList<PresenceChange>>();
    // One entry per distinct id, strangers included.
    QCOMPARE(batch.size(), last.size());
    int previous = -1;
    for (const PresenceChange& change : batch) {
        QVERIFY(last.contains(change.userid));
        QCOMPARE(change.status, last.value(change.userid).first);
        QCOMPARE(change.from, 3);
        // In the order of each user's last record.
        QVERIFY(last.value(change.userid).second > previous);
        previous = last.value(change.userid).second;
        QCOMPARE(session.isOnline(change.userid), change.status == 1);
    }
    // Off-line strangers are as absent as before: the map grew by those on-line only.
    for (auto it = session.onlineMap().cbegin(); it != session.onlineMap().cend(); ++it)
        QVERIFY(before.contains(it.key()) || it.value() == 1 ||
                (it.key() < kStranger && last.contains(it.key())));
    // No stranger, each of which only went off-line, became a key.
    for (qint64 id = kStranger; id < kStranger + strangers; ++id)
        QVERIFY(!session.onlineMap().contains(id));
}

void TestClientSession::boundaryKeepsNothingOfTheLastAccount()
{
    const std::unique_ptr<OtherDesktop> demo4 = signInElsewhere(QStringLiteral("demo4"));
    QVERIFY(demo4);
    // Reset after demo4's sign-in so demo's session starts from an empty user record and token.
    TestSession::resetSingletons();

    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    const qint64 demo = UserInfo::instance()->userid();
    QSignalSpy arrived(&session, &ClientSession::messageArrived);
    QVERIFY(demo4->socket.sendTalk(demo, QStringLiteral("给 demo 的")));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    QVERIFY(!session.waitingMessages().isEmpty());
    // The epoch marks demo's time in the session; after sign-out it must no longer count as
    // current.
    const quint64 epochOfA = session.epoch();

    QSignalSpy signedOut(&session, &ClientSession::signedOut);
    // Sign-out is synchronous: signedOut has fired by the time it returns.
    session.signOut(ClientSession::SignOutReason::ChangeUser);
    QCOMPARE(signedOut.count(), 1);
    QVERIFY(!session.isCurrent(epochOfA));
    const QString why = signedOutForGood(session);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // A second sign-out of the same session tells nobody again.
    session.signOut(ClientSession::SignOutReason::ChangeUser);
    QCOMPARE(signedOut.count(), 1);

    // The next account starts with nothing of the last one.
    arrived.clear();
    // A second account signs into the same session object.
    QVERIFY(signIn(session, QStringLiteral("demo3")));
    QVERIFY(session.waitingMessages().isEmpty());
    // No leftover batch of demo's message reaches demo3.
    QTest::qWait(100);
    QCOMPARE(arrived.count(), 0);
    // A positive ticket shows the new account can send.
    QCOMPARE(session.sendTalk(demo4->id, QStringLiteral("from demo3")) > 0, true);
}

void TestClientSession::lateWebAnswerIsDropped()
{
    // The sign-in's web answer comes after the user gave up: nothing of it is applied.
    HeldWebServer web;
    // The held server keeps the sign-in request unanswered until the test releases it.
    QVERIFY(web.listen());
    RestRequest::setHost(web.hostAndPort());
    ClientSession session;
    QSignalSpy finished(&session, &ClientSession::webSignInFinished);
    QSignalSpy signedIn(&session, &ClientSession::signedIn);
    session.signIn(QStringLiteral("held"), TestSession::passwordHash(kPassword), kAppKey);
    // Waits until the request has reached the held server.
    QTRY_COMPARE_WITH_TIMEOUT(web.held(), 1, kWaitMs);

    // The user gives up while the web answer is still outstanding.
    session.signOut(ClientSession::SignOutReason::ChangeUser);
    // A success for user 4242 with message port 1; applying it would set the user id and start a
    // connection.
    web.answerHeld(200, loginAnswer(4242, 1));
    // 200 ms of event loop, room for the late answer to be processed if anything still listened
    // for it.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(signedIn.count(), 0);
    QCOMPARE(UserInfo::instance()->userid(), qint64(-1));
    QCOMPARE(session.step(), ClientSession::Step::SignedOut);
}

void TestClientSession::signInNeverWaitsOnTheGuiThread()
{
    // Each step is held by the test's own servers; they answer only while the test's event
    // loop turns, and a timer must keep firing every 50 ms all along, never inside a nested
    // event loop of the program.
    HeldWebServer web;
    QVERIFY(web.listen());
    HeldMsgServer msg;
    QVERIFY(msg.listen());
    RestRequest::setHost(web.hostAndPort());

    int ticks = 0;
    int deepest = 0;
    // ticks shows the thread's event loop kept running; deepest keeps the highest event loop level
    // the timer fired at, which stays 0 unless some QEventLoop was running inside another at that
    // moment.
    QTimer timer;
    timer.setInterval(50);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        deepest = qMax(deepest, QThread::currentThread()->loopLevel());
    });
    timer.start();

    ClientSession session;
    // A long wait so auth is not given up while the test holds its answer.
    session.socket()->setWaitTimeout(kWaitMs);
    QSignalSpy signedIn(&session, &ClientSession::signedIn);
    session.signIn(QStringLiteral("held"), TestSession::passwordHash(kPassword), kAppKey);
    QTRY_COMPARE_WITH_TIMEOUT(web.held(), 1, kWaitMs);
    int before = ticks;
    // Three more ticks while the web request is held show the loop turns during the web step,
    // which has not moved on.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, kWaitMs);
    QCOMPARE(session.step(), ClientSession::Step::WebSignIn);
    // Releases the web step and points the client at the held message server.
    web.answerHeld(200, loginAnswer(4242, msg.port()));

    // The connection, then "auth" held.
    QTRY_VERIFY_WITH_TIMEOUT(msg.commands().contains("auth"), kWaitMs);
    before = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, kWaitMs);
    QCOMPARE(session.step(), ClientSession::Step::MessageServer);
    // "ok" is given as the content of auth's answer.
    msg.answer("auth", "ok");

    // "listOnline" held.
    QTRY_VERIFY_WITH_TIMEOUT(msg.commands().contains("listOnline"), kWaitMs);
    before = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, kWaitMs);
    // Until listOnline is answered the session is not signed in.
    QCOMPARE(signedIn.count(), 0);
    // An empty listOnline answer completes the chain.
    msg.answer("listOnline", QByteArray());

    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), 1, kWaitMs);
    // The user id comes from the held web answer.
    QCOMPARE(UserInfo::instance()->userid(), qint64(4242));
    // The timer never fired inside a nested event loop.
    QCOMPARE(deepest, 0);
}

void TestClientSession::refusedSendIsReported()
{
    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    QSignalSpy refused(&session, &ClientSession::sendRefused);
    // To nobody the service knows: refused by the server after it went out.
    const int ticket = session.sendTalk(99999999, QStringLiteral("无人"));
    QVERIFY(ticket > 0);
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kWaitMs);
    QCOMPARE(refused.at(0).at(0).toLongLong(), qint64(99999999));
    QCOMPARE(refused.at(0).at(1).toInt(), ticket);
    // Over the body limit it never leaves.
    QCOMPARE(session.sendTalk(4, QString(20000, QLatin1Char('x'))), 0);
}

// Creates the application and runs every private slot as a test, in the order they are declared.
QTEST_MAIN(TestClientSession)
#include "tst_clientsession.moc"
