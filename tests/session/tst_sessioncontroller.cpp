// The signed-in session driven as the main window drives it, against kalvo-service on free
// loopback ports with a fresh database.

#include "companion.h"
#include "companionstandin.h"
#include "isolatedhome.h"
#include "msgsocket.h"
#include "otherdesktop.h"
#include "refusedport.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "sessioncontroller.h"
#include "testsession.h"
#include "userinfo.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("5E5510C0FFEE5EED0123456789ABCDEF");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000;      // a bound for waits, never a timing check
constexpr int kShortInterval = 100; // reconnect interval, so that "never again" shows soon

std::unique_ptr<OtherDesktop> signInElsewhere(const QString& name)
{
    return OtherDesktop::signIn(name, kPassword, kAppKey);
}

// Empty when the session is over and nothing brings it back by itself; else what is wrong.
QString signedOutForGood(const SessionController& controller, const MsgSocket& socket)
{
    if (controller.isLoggedIn() || UserInfo::instance()->islogined())
        return QStringLiteral("still signed in");
    if (!controller.onlineMap().isEmpty())
        return QStringLiteral("online map kept");
    if (!RequestManager::instance()->token().isEmpty())
        return QStringLiteral("request token kept");
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return QStringLiteral("socket still open");
    if (socket.reconnectEnabled() || socket.reconnectPending() || socket.reconnecting())
        return QStringLiteral("reconnection still on");
    return QString();
}

QStringList g_lines;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_lines.append(message);
}

} // namespace

class TestSessionController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signInPublishesAuthedSocketAndFillsMap();
    void refusedWebSignInChangesNothing();
    void messageServerFailureGivesText_data();
    void messageServerFailureGivesText();
    void forcedLogoutSignsOutForGood();
    void refusedReauthenticationSignsOut();
    void changeUserEmptiesOnlineMap();
    void leaveStopsCompanionThenQuitsByTimer();

private:
    // Web sign-in as the login form does it, then the controller's part.
    bool signIn(SessionController& controller, const QString& name);

    IsolatedHome m_home;
    std::unique_ptr<ServiceProcess> m_service;
};

void TestSessionController::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    TestSession::useService(m_service->host(), kAppKey);
}

void TestSessionController::init()
{
    RestRequest::setHost(m_service->host());
    TestSession::resetSingletons();
    MsgSocket::publish(nullptr);
}

void TestSessionController::cleanup()
{
    MsgSocket::publish(nullptr);
    TestSession::resetSingletons();
}

void TestSessionController::cleanupTestCase()
{
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

bool TestSessionController::signIn(SessionController& controller, const QString& name)
{
    if (!TestSession::signIn(name, kPassword, kAppKey))
        return false;
    controller.loginSlot(true);
    return controller.isLoggedIn();
}

void TestSessionController::signInPublishesAuthedSocketAndFillsMap()
{
    const std::unique_ptr<OtherDesktop> demo2 = signInElsewhere(QStringLiteral("demo2"));
    QVERIFY(demo2);

    MsgSocket socket;
    SessionController controller(&socket);
    QSignalSpy result(&controller, &SessionController::loginSig);
    QSignalSpy signedIn(&controller, &SessionController::signedInSig);
    QSignalSpy failed(&controller, &SessionController::loginFailedSig);
    QVERIFY(signIn(controller, QStringLiteral("demo")));
    const qint64 demo = UserInfo::instance()->userid();

    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toBool(), true);
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(MsgSocket::published(), &socket);
    QVERIFY(socket.isAuthed());
    QCOMPARE(socket.reconnectInterval(), SessionController::kReconnectInterval);
    QVERIFY(UserInfo::instance()->islogined());
    QCOMPARE(controller.onlineMap().value(demo2->id, -1), 1);

    // Chat goes on for routing; presence goes into the map as well.
    QSignalSpy talks(&controller, &SessionController::receiveChatMsgInfoSig);
    QVERIFY(demo2->socket.sendTalk(demo, QStringLiteral("在吗")));
    QVERIFY(talks.wait(kWaitMs));
    const auto list = talks.at(0).at(0).value<QList<stChatMsgInfo>>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).senderId, demo2->id);
    QCOMPARE(list.at(0).body, QStringLiteral("在吗"));

    QSignalSpy presence(&controller, &SessionController::changeStatusSig);
    demo2->socket.stopReconnect();
    demo2->socket.logout();
    QVERIFY(presence.wait(kWaitMs));
    QCOMPARE(presence.last().at(0).toLongLong(), demo2->id);
    const int status = presence.last().at(2).toInt();
    QVERIFY(status != 1);
    QCOMPARE(controller.onlineMap().value(demo2->id, -1), status);
}

void TestSessionController::refusedWebSignInChangesNothing()
{
    MsgSocket socket;
    SessionController controller(&socket);
    QSignalSpy result(&controller, &SessionController::loginSig);
    QSignalSpy failed(&controller, &SessionController::loginFailedSig);
    controller.loginSlot(false);
    QCOMPARE(result.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!controller.isLoggedIn());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(MsgSocket::published(), nullptr);
}

void TestSessionController::messageServerFailureGivesText_data()
{
    QTest::addColumn<bool>("refusePort");
    QTest::addColumn<bool>("refuseToken");

    QTest::newRow("message port refused") << true << false;
    QTest::newRow("message token refused") << false << true;
}

void TestSessionController::messageServerFailureGivesText()
{
    QFETCH(bool, refusePort);
    QFETCH(bool, refuseToken);

    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    QVERIFY(!RequestManager::instance()->token().isEmpty());
    RefusedPort refused;
    if (refusePort)
        UserInfo::instance()->setServerPort(refused.port());
    if (refuseToken)
        UserInfo::instance()->setServerToken(QStringLiteral("0123456789abcdef"));

    MsgSocket socket;
    SessionController controller(&socket);
    QSignalSpy result(&controller, &SessionController::loginSig);
    QSignalSpy failed(&controller, &SessionController::loginFailedSig);
    controller.loginSlot(true);

    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("登陆通知服务器失败！"));
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toBool(), false);
    QCOMPARE(MsgSocket::published(), nullptr);
    const QString why = signedOutForGood(controller, socket);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestSessionController::forcedLogoutSignsOutForGood()
{
    const std::unique_ptr<OtherDesktop> demo2 = signInElsewhere(QStringLiteral("demo2"));
    QVERIFY(demo2);
    MsgSocket socket;
    SessionController controller(&socket);
    controller.setReconnectInterval(kShortInterval);
    QVERIFY(signIn(controller, QStringLiteral("demo")));
    QVERIFY(!controller.onlineMap().isEmpty());
    QSignalSpy signedOut(&controller, &SessionController::signedOutSig);

    const std::unique_ptr<OtherDesktop> again = signInElsewhere(QStringLiteral("demo"));
    QVERIFY(again);
    // The push may come while the second sign-in still waits for its own replies.
    QTRY_COMPARE_WITH_TIMEOUT(signedOut.count(), 1, kWaitMs);
    QCOMPARE(signedOut.at(0).at(0).value<SessionController::SignOutReason>(),
             SessionController::SignOutReason::ForcedOffline);
    QString why = signedOutForGood(controller, socket);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Many reconnect intervals later the first desktop is still out and the second in.
    QSignalSpy forcedAgain(&again->socket, &MsgSocket::forcedOffLineSig);
    QTest::qWait(20 * kShortInterval);
    why = signedOutForGood(controller, socket);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(forcedAgain.count(), 0);
    QVERIFY(again->socket.isAuthed());
    QCOMPARE(signedOut.count(), 1);
}

void TestSessionController::refusedReauthenticationSignsOut()
{
    MsgSocket socket;
    SessionController controller(&socket);
    controller.setReconnectInterval(kShortInterval);
    QVERIFY(signIn(controller, QStringLiteral("demo3")));
    QSignalSpy signedOut(&controller, &SessionController::signedOutSig);

    // The web side no longer knows the session when the connection comes back.
    UserInfo::instance()->setAutoToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    QVERIFY2(m_service->restart(), qPrintable(m_service->lastError()));
    QVERIFY(signedOut.wait(kWaitMs));
    QCOMPARE(signedOut.at(0).at(0).value<SessionController::SignOutReason>(),
             SessionController::SignOutReason::ReauthRefused);
    QVERIFY(
        !SessionController::signOutText(SessionController::SignOutReason::ReauthRefused).isEmpty());
    const QString why = signedOutForGood(controller, socket);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestSessionController::changeUserEmptiesOnlineMap()
{
    const std::unique_ptr<OtherDesktop> demo2 = signInElsewhere(QStringLiteral("demo2"));
    QVERIFY(demo2);
    MsgSocket socket;
    SessionController controller(&socket);
    QVERIFY(signIn(controller, QStringLiteral("demo")));
    const qint64 demo = UserInfo::instance()->userid();
    QVERIFY(!controller.onlineMap().isEmpty());
    QSignalSpy signedOut(&controller, &SessionController::signedOutSig);
    QSignalSpy seenByFriend(&demo2->socket, &MsgSocket::changeStatusSig);

    controller.changeUser();
    QCOMPARE(signedOut.count(), 1);
    QCOMPARE(signedOut.at(0).at(0).value<SessionController::SignOutReason>(),
             SessionController::SignOutReason::ChangeUser);
    const QString why = signedOutForGood(controller, socket);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The server took the log-out: the friend sees demo go.
    QVERIFY(seenByFriend.wait(kWaitMs));
    QCOMPARE(seenByFriend.last().at(0).toLongLong(), demo);
    QVERIFY(seenByFriend.last().at(2).toInt() != 1);

    // The next user signs in on the same socket.
    QVERIFY(signIn(controller, QStringLiteral("demo2")));
    QVERIFY(socket.isAuthed());
    QVERIFY(socket.reconnectEnabled());
}

void TestSessionController::leaveStopsCompanionThenQuitsByTimer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = Companion(dir.path()).programPath();
    QVERIFY(CompanionStandIn::write(program));

    MsgSocket socket;
    SessionController controller(&socket);
    controller.setCompanionFolder(dir.path());
    int quits = 0;
    controller.setQuitFunction([&quits] { ++quits; });

    // Anything queued before leaving runs only once leave() has returned: no nested loop.
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        this, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    controller.leave();
    controller.leave(); // a second request while leaving changes nothing
    qInstallMessageHandler(previous);

    QVERIFY(!queuedRan);
    QCOMPARE(quits, 0);
    QVERIFY(controller.isLeaving());
    QCOMPARE(g_lines.count(QStringLiteral("appstop...")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kWaitMs);
    QVERIFY(queuedRan);
    QVERIFY(!controller.isLeaving());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(CompanionStandIn::recordPath(program, "stop")), kWaitMs);
    QCOMPARE(CompanionStandIn::record(program, QStringLiteral("stop")),
             QStringLiteral("stop\n%1\n").arg(kAppKey).toUtf8());
}

QTEST_MAIN(TestSessionController)
#include "tst_sessioncontroller.moc"
