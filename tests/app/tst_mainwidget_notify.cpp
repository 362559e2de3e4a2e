// The main window without a tray: a chat message for a window out of sight raises a desktop
// notification naming the sender, and the notification opens the conversation. Against
// kalvo-service (for the sender's name) and a notification server on a bus of the test's own.
#include "alertsinks.h"
#include "chatmanager.h"
#include "chatmessage.h"
#include "chatwidget.h"
#include "fakenotificationserver.h"
#include "isolatedhome.h"
#include "mainwidget.h"
#include "msgsocket.h"
#include "photoengine.h"
#include "privatesessionbus.h"
#include "serviceprocess.h"
#include "testsession.h"
#include "traycontroller.h"
#include "webtask.h"

#include <QtTest>

#include <memory>

namespace {
// The application key shared by the service setup, the per-test sign-in and each window's own
// sign-in.
const QString kAppKey = QStringLiteral("5E05AA0268CE24BA2E2647FBF95846EA");
constexpr qint64 kDemo2 = 6000000002LL;
// The barrier sender: its bubble, summarised 阿杰, always appears because the window is hidden and
// trayless when it is pushed.
constexpr qint64 kDemo3 = 6000000003LL;
// Bound for every QTRY wait; each wait ends as soon as its condition holds.
constexpr int kWaitMs = 15000;

} // namespace

class TestMainWidgetNotify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void bubbleOnlyWhenNothingElseTells_data();
    void bubbleOnlyWhenNothingElseTells();
    void bubbleOpensTheConversation();
    void conversationOpenedElsewhereWithdrawsTheBubble();
    void crowdOfSendersBubblesTheNewest();

private:
    // Builds a silent window whose tray check returns trayVisible and signs its own session in;
    // returns null when that sign-in fails, so callers QVERIFY it.
    std::unique_ptr<MainWidget> makeWindow(bool trayVisible);

    IsolatedHome m_home;
    PrivateSessionBus m_bus;
    std::unique_ptr<ServiceProcess> m_service;
    // Created in init and reset in cleanup, so each test reads only the notifications it caused.
    std::unique_ptr<FakeNotificationServer> m_server;
};

void TestMainWidgetNotify::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Before anything opens the session bus, so that it is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // Later sign-ins in init and makeWindow go to this service's host with kAppKey.
    TestSession::useService(m_service->host(), kAppKey);
}

void TestMainWidgetNotify::init()
{
    // Singletons are reset before the sign-in, so nothing from the previous test carries into it.
    TestSession::resetSingletons();
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), QStringLiteral("demo123"), kAppKey));
    // Bound to the private bus address, so the window's notifications land in this server.
    m_server = std::make_unique<FakeNotificationServer>(m_bus.address());
    QVERIFY(m_server->start());
}

void TestMainWidgetNotify::cleanup()
{
    // Open conversations are deleted from a copy of the list, and web tasks are drained before
    // ChatManager is cleaned and the server goes.
    const auto open = ChatManager::instance()->chatWidgets();
    qDeleteAll(open);
    WebTask::waitForIdle();
    ChatManager::cleanup();
    m_server.reset();
}

void TestMainWidgetNotify::cleanupTestCase()
{
    // The published socket is cleared before the singletons reset and the service stops.
    MsgSocket::publish(nullptr);
    TestSession::resetSingletons();
    QVERIFY(m_service->stop());
}

std::unique_ptr<MainWidget> TestMainWidgetNotify::makeWindow(bool trayVisible)
{
    auto window = std::make_unique<MainWidget>();
    window->setSoundPlayer([] {});
    // A true tray check stands for a tray that already tells the user, so those rows expect no
    // bubble.
    window->tray()->setTrayCheck([trayVisible] { return trayVisible; });
    // The photos may come; the test's desktop keeps its wallpaper.
    window->engine()->setFollowingWallpaper(false);
    if (!TestSession::signIn(window->session(), QStringLiteral("demo"), QStringLiteral("demo123"),
                             kAppKey))
        return nullptr;
    return window;
}

void TestMainWidgetNotify::bubbleOnlyWhenNothingElseTells_data()
{
    // Only a trayless window that is hidden or minimized should bubble; a shown window or a tray
    // means something else already tells.
    QTest::addColumn<bool>("trayVisible");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("bubble");
    QTest::newRow("no tray, hidden") << false << "hidden" << true;
    QTest::newRow("no tray, minimized") << false << "minimized" << true;
    QTest::newRow("no tray, shown") << false << "shown" << false;
    QTest::newRow("tray, hidden") << true << "hidden" << false;
    QTest::newRow("tray, minimized") << true << "minimized" << false;
}

void TestMainWidgetNotify::bubbleOnlyWhenNothingElseTells()
{
    QFETCH(bool, trayVisible);
    QFETCH(QString, state);
    QFETCH(bool, bubble);
    std::unique_ptr<MainWidget> window = makeWindow(trayVisible);
    QVERIFY(window);
    // The "hidden" row takes neither branch: the window is never shown.
    if (state == QLatin1String("shown")) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    } else if (state == QLatin1String("minimized")) {
        window->showMinimized();
    }

    QVERIFY(TestSession::push(window->session(),
                              {chatMessage(kDemo2, QStringLiteral("在吗<b>?</b>"))}));
    QVERIFY(ChatManager::instance()->waitingMessages().contains(kDemo2));
    // Lets the first message's work with the service finish before the barrier is pushed.
    WebTask::waitForIdle();

    // A message that always raises a bubble marks the end: without a bubble of its own, the
    // first message started nothing that could still come.
    window->hide();
    window->tray()->setTrayCheck([] { return false; });
    QVERIFY(TestSession::push(window->session(), {chatMessage(kDemo3, QStringLiteral("barrier"))}));
    // Summary and body of each notification, sorted so arrival order does not matter.
    auto bodies = [this] {
        QStringList list;
        for (const FakeNotificationServer::Notification& n : m_server->notifications())
            list.append(n.summary + QLatin1Char('|') + n.body);
        list.sort();
        return list;
    };
    // The first message's markup arrives escaped, <b> as &lt;b&gt;; with bubble false only the
    // barrier's entry is expected.
    const QStringList expected = bubble
                                     ? QStringList{QStringLiteral("小周|在吗&lt;b&gt;?&lt;/b&gt;"),
                                                   QStringLiteral("阿杰|barrier")}
                                     : QStringList{QStringLiteral("阿杰|barrier")};
    // Retries until the lists match, so a late first bubble still counts within kWaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(bodies(), expected, kWaitMs);
}

void TestMainWidgetNotify::bubbleOpensTheConversation()
{
    std::unique_ptr<MainWidget> window = makeWindow(false);
    QVERIFY(window);
    // Two messages from one sender in one push should raise a single bubble.
    QVERIFY(TestSession::push(window->session(), {chatMessage(kDemo2, QStringLiteral("one")),
                                                  chatMessage(kDemo2, QStringLiteral("two"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().size(), 1, kWaitMs);
    // The latest message of the batch, once.
    QCOMPARE(m_server->notifications().first().body, QStringLiteral("two"));

    // The "default" action is the click on the bubble itself.
    m_server->invokeAction(m_server->notifications().first().id, QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(ChatManager::instance()->chatWidget(kDemo2) != nullptr, kWaitMs);
    // Opening the conversation takes the sender off the waiting list.
    QVERIFY(!ChatManager::instance()->waitingMessages().contains(kDemo2));
    QCOMPARE(ChatManager::instance()->chatWidget(kDemo2)->person().nickName(),
             QStringLiteral("小周"));
}

void TestMainWidgetNotify::crowdOfSendersBubblesTheNewest()
{
    // Twenty strangers write at once: bubbles for the three who wrote last, named by their
    // ids (the service knows none of them), and nothing for the others.
    std::unique_ptr<MainWidget> window = makeWindow(false);
    QVERIFY(window);
    constexpr qint64 kStranger = 7000000000LL;
    QList<stChatMsgInfo> burst;
    // Two rounds over ids 7000000000 to 7000000019: each stranger sends m0-i, then m1-i.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i)
            burst.append(chatMessage(kStranger + i, QStringLiteral("m%1-%2").arg(round).arg(i)));
    }
    QVERIFY(TestSession::push(window->session(), burst));
    // Forty messages but twenty entries: waiting messages are keyed by sender.
    QCOMPARE(ChatManager::instance()->waitingMessages().size(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().size(), DesktopSink::kMaxBubbles, kWaitMs);
    // Drains web tasks and posted events so a bubble beyond the cap would show up in the list read
    // below.
    WebTask::waitForIdle();
    QCoreApplication::processEvents();
    QStringList shown;
    for (const FakeNotificationServer::Notification& n : m_server->notifications())
        shown.append(n.summary + QLatin1Char('|') + n.body);
    shown.sort();
    // The last three senders pushed, ids ending 17 to 19, each with its round-one message and its
    // bare id as the summary.
    QCOMPARE(shown,
             (QStringList{QStringLiteral("7000000017|m1-17"), QStringLiteral("7000000018|m1-18"),
                          QStringLiteral("7000000019|m1-19")}));
}

void TestMainWidgetNotify::conversationOpenedElsewhereWithdrawsTheBubble()
{
    std::unique_ptr<MainWidget> window = makeWindow(false);
    QVERIFY(window);
    QVERIFY(TestSession::push(window->session(), {chatMessage(kDemo2, QStringLiteral("hello"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().size(), 1, kWaitMs);
    // Kept to check that this very bubble is the one asked to close.
    const uint id = m_server->notifications().first().id;

    // The tray's double click, or a contact's row: the bubble has nothing more to say.
    QVERIFY(window->openWaitingChat());
    QTRY_VERIFY_WITH_TIMEOUT(m_server->closeRequests().contains(id), kWaitMs);
    // The close request and the opened conversation are both awaited, since neither needs to come
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(ChatManager::instance()->chatWidget(kDemo2) != nullptr, kWaitMs);
}

QTEST_MAIN(TestMainWidgetNotify)
#include "tst_mainwidget_notify.moc"
