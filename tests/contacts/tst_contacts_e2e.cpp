// The contact lists end to end: the real panel and message socket signed in as "demo" to
// kalvo-service on free loopback ports with a fresh database, through a recording proxy.

#include "baselistwidget.h"
#include "chatmanager.h"
#include "chatwidget.h"
#include "concernswidget.h"
#include "friendswidget.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "msgsocket.h"
#include "otherdesktop.h"
#include "recentswidget.h"
#include "recordingproxy.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "singlerequest.h"
#include "testsession.h"
#include "transcript.h"
#include "usercard.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "webtask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {
// The one application key and password every web sign-in here uses; initTestCase gives the client
// the same key through setApplicationKey.
const QString kAppKey = QStringLiteral("E236FBD3D3619A8BB271F17B71EB81B6");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check
// uid(n) is this base plus n: demo is uid(1), as listsHoldWhatTheServiceHolds checks, and the
// tests treat uid(2), uid(3) and uid(5) as demo2, demo3 and demo5. The base is above 2147483647,
// so these ids only fit a 64-bit integer.
constexpr qint64 kFirstUserId = 6000000000LL;

qint64 uid(int n)
{
    return kFirstUserId + n;
}

std::unique_ptr<OtherDesktop> webSignIn(const QString& name)
{
    return OtherDesktop::webSignIn(name, kPassword, kAppKey);
}

// Binds `owner` as the query's one parameter on the read-only "e2e" connection and returns the
// first column as integers. A query that fails gives an empty list, not a failure, so the callers'
// size checks are what catch it.
QList<qint64> column(const QString& sql, qint64 owner)
{
    QList<qint64> out;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("e2e")));
    q.prepare(sql);
    q.addBindValue(owner);
    if (q.exec())
        while (q.next())
            out.append(q.value(0).toLongLong());
    return out;
}

// The rows a list shows for entries in the service's order: online contacts at the top,
// each new one above the last, the others below in order.
QList<qint64> shownOrder(const QList<qint64>& entries, const QMap<qint64, int>& online)
{
    QList<qint64> top;
    QList<qint64> rest;
    for (qint64 id : entries) {
        if (online.contains(id))
            top.prepend(id);
        else
            rest.append(id);
    }
    return top + rest;
}

// Reads each row's Qt::UserRole data as its user id.
QList<qint64> ids(const BaseListWidget* list)
{
    QList<qint64> out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->data(Qt::UserRole).toLongLong());
    return out;
}

// Counts recorded requests whose target starts with `prefix`; a prefix ending in '?' matches one
// path with any query.
int countTargets(const RecordingProxy& proxy, const QByteArray& prefix)
{
    int n = 0;
    for (const RecordingProxy::Request& request : proxy.requests())
        n += request.target.startsWith(prefix);
    return n;
}
} // namespace

class TestContactsE2e : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void listsHoldWhatTheServiceHolds();
    void contactComingOnlineMovesUp();
    void followFromCard();
    void strangerJoinsRecents();
    void doubleClickOpensWaitingChat();

private:
    // Signs "demo" in, connects its socket to the panel as the main window does and loads.
    bool signInAndLoad();

    // Declared first, so it is constructed before the service and proxy and destroyed after them.
    IsolatedHome m_home;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<RecordingProxy> m_proxy;
    std::unique_ptr<OtherDesktop> m_demo;
    std::unique_ptr<ListsWidget> m_panel;
    // The presence map from demo's sign-in. getPersonList gets its address, and cleanup resets the
    // panel before the next test fills the map again.
    QMap<qint64, int> m_online;
    // Read by the proxy's rewrite on every recents answer; init clears it, so each test hides
    // nobody unless it says so.
    QList<qint64> m_hiddenFromRecents;
};

void TestContactsE2e::initTestCase()
{
    QVERIFY(m_home.isValid());
    // No system proxy is used, so the client's requests go straight to the recording proxy on
    // loopback.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // The proxy forwards to the service's HTTP port. init points the client at the proxy, so every
    // request the client makes is recorded and can be counted.
    m_proxy = std::make_unique<RecordingProxy>(m_service->httpPort());
    QVERIFY(m_proxy->isListening());
    // Recent contacts the test wants the client not to know yet.
    m_proxy->setRewrite([this](const QByteArray& target, const QByteArray& answer) {
        // Only recents answers are changed, and only while a test has ids to hide. Entries whose
        // UserID is listed are dropped from the JSON array, and the answer's body is replaced with
        // what is left.
        if (!target.startsWith("/apps/veziror/talk/listrecents?") || m_hiddenFromRecents.isEmpty())
            return answer;
        QJsonArray kept;
        for (const QJsonValue& v : QJsonDocument::fromJson(RecordingProxy::bodyOf(answer)).array())
            if (!m_hiddenFromRecents.contains(v.toObject().value("UserID").toInteger()))
                kept.append(v);
        return RecordingProxy::replaceBody(answer, QJsonDocument(kept).toJson());
    });
    setApplicationKey(kAppKey);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
    db.setDatabaseName(m_service->databasePath());
    // Opened read-only: the tests compare the lists with the service's tables but never change
    // them.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY(db.open());
}

void TestContactsE2e::init()
{
    RestRequest::setHost(m_proxy->host());
    TestSession::resetSingletons();
    // Hiding ends with the previous test; a test sets it again before it loads.
    m_hiddenFromRecents.clear();
}

void TestContactsE2e::cleanup()
{
    // Order matters: the lists are cleared and the panel goes before the socket it is connected
    // to. Then outstanding requests and web tasks are waited on, and posted events are delivered,
    // so nothing queued by this test runs after the singletons are reset.
    if (m_panel)
        m_panel->clearLists();
    m_panel.reset();
    m_demo.reset();
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    TestSession::resetSingletons();
}

void TestContactsE2e::cleanupTestCase()
{
    // The connection to the service's database is dropped before the service stops.
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
    m_proxy.reset();
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

bool TestContactsE2e::signInAndLoad()
{
    m_demo = webSignIn(QStringLiteral("demo"));
    // A failed sign-in or a socket that will not open returns false, which the callers' QVERIFY
    // turns into a failure.
    if (!m_demo || !m_demo->open())
        return false;
    m_online = m_demo->online;
    m_panel = std::make_unique<ListsWidget>();
    ListsWidget* panel = m_panel.get();
    // Status changes go straight to the panel. Chat messages arrive as lists but the panel's slot
    // takes one message, so the lambda hands them over one at a time.
    connect(&m_demo->socket, &MsgSocket::changeStatusSig, panel, &ListsWidget::changeStatusSlot);
    connect(&m_demo->socket, &MsgSocket::receiveChatMsgInfoSig, panel,
            [panel](const QList<stChatMsgInfo>& messages) {
                for (const stChatMsgInfo& message : messages)
                    panel->receiveChatMsgInfoSlot(message);
            });
    panel->show();
    // The spy exists before the load starts, so no finish is missed. Three finishes mean that
    // recents, friends and concerns have all loaded.
    QSignalSpy finished(panel, &ListsWidget::getFinishedSig);
    panel->getPersonList(&m_online);
    // False if the three lists have not all finished within kWaitMs.
    return QTest::qWaitFor([&] { return finished.size() == 3; }, kWaitMs);
}

void TestContactsE2e::listsHoldWhatTheServiceHolds()
{
    QVERIFY(signInAndLoad());
    const qint64 demo = UserInfo::instance()->userid();
    QCOMPARE(demo, uid(1));
    const QList<qint64> recents =
        column("SELECT peer FROM recents WHERE owner = ? ORDER BY last_time DESC, peer", demo);
    const QList<qint64> friends = column(
        "SELECT friend_id FROM friends WHERE user_id = ? ORDER BY since DESC, friend_id", demo);
    const QList<qint64> concerns =
        column("SELECT target FROM follows WHERE follower = ? ORDER BY since DESC, target", demo);
    QVERIFY(recents.size() > 20); // more than one page
    QVERIFY(!friends.isEmpty());
    QVERIFY(!concerns.isEmpty());

    QCOMPARE(ids(m_panel->recents()), shownOrder(recents, m_online));
    QCOMPARE(ids(m_panel->friends()), shownOrder(friends, m_online));
    QCOMPARE(ids(m_panel->concerns()), shownOrder(concerns, m_online));
    // One after the other: no list asked before the one before it had finished.
    QList<QByteArray> order;
    for (const RecordingProxy::Request& request : m_proxy->requests()) {
        // The query is cut off at '?'. Requests for the same list path in a row collapse into one
        // entry, so a list's pages count once, and a list asked again after another would show up
        // as an extra entry.
        const QByteArray path = request.target.left(request.target.indexOf('?'));
        if (path.contains("/list") && (order.isEmpty() || order.last() != path))
            order.append(path);
    }
    QCOMPARE(order, (QList<QByteArray>{"/apps/veziror/talk/listrecents",
                                       "/apps/veziror/friend/listfriends",
                                       "/apps/veziror/friend/listconcerns"}));
}

void TestContactsE2e::contactComingOnlineMovesUp()
{
    // demo2 is signed in on the web, but its socket only opens after the panel has loaded, so it
    // starts off-line in every list.
    std::unique_ptr<OtherDesktop> demo2 = webSignIn(QStringLiteral("demo2"));
    QVERIFY(demo2);
    QVERIFY(signInAndLoad());
    for (BaseListWidget* list :
         {(BaseListWidget*)m_panel->recents(), (BaseListWidget*)m_panel->friends(),
          (BaseListWidget*)m_panel->concerns()}) {
        QVERIFY(list->rowOf(uid(2)));
        QVERIFY(!list->personOf(list->rowOf(uid(2)))->isOnline());
    }
    QVERIFY(demo2->open());
    for (BaseListWidget* list :
         {(BaseListWidget*)m_panel->recents(), (BaseListWidget*)m_panel->friends(),
          (BaseListWidget*)m_panel->concerns()}) {
        // In each list, the contact that came online moves to row 0.
        QTRY_COMPARE_WITH_TIMEOUT(ids(list).value(0), uid(2), kWaitMs);
        QVERIFY(list->personOf(list->rowOf(uid(2)))->isOnline());
    }
}

void TestContactsE2e::followFromCard()
{
    QVERIFY(signInAndLoad());
    RecentsWidget* recents = m_panel->recents();
    QListWidgetItem* row = recents->rowOf(uid(3)); // demo3 follows demo; demo does not follow
    QVERIFY(row);
    QVERIFY(!m_panel->concerns()->rowOf(uid(3)));
    recents->scrollToItem(row);
    const QPoint inRow = recents->visualItemRect(row).center();
    // The first move goes one pixel off, so the second is a real move onto the row's centre and
    // the row counts as hovered.
    QTest::mouseMove(recents->viewport(), inRow + QPoint(0, 1));
    QTest::mouseMove(recents->viewport(), inRow);
    // The card is asked for directly rather than by waiting for the hover delay.
    recents->showUsercardSlot(true);
    UserCard* card = m_panel->userCard();
    QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), kWaitMs);
    QCOMPARE(card->userCardInfo()->userId(), uid(3));
    QCOMPARE(card->userCardInfo()->isConcerned(), 2);

    card->findChild<QPushButton*>(QStringLiteral("btn_concern"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(card->userCardInfo()->isConcerned(), 3, kWaitMs);
    QVERIFY(m_panel->concerns()->rowOf(uid(3)));
    // The follower is the bound parameter; uid(3) is written into the SQL. A result of {1} means
    // exactly one follows row for demo following demo3.
    QCOMPARE(column("SELECT COUNT(*) FROM follows WHERE follower = ? AND target = " +
                        QString::number(uid(3)),
                    uid(1)),
             QList<qint64>{1});

    // The card again: from the cache, not from the service.
    recents->showUsercardSlot(false);
    recents->showUsercardSlot(true);
    QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), kWaitMs);
    // The count covers the whole test, so the first showing of the card made the only getucard
    // request.
    QCOMPARE(countTargets(*m_proxy, "/apps/veziror/profile/getucard?"), 1);
}

void TestContactsE2e::strangerJoinsRecents()
{
    std::unique_ptr<OtherDesktop> demo5 = webSignIn(QStringLiteral("demo5"));
    QVERIFY(demo5);
    // Set before loading, so the first recents answer reaches the client without demo5, whatever
    // the service holds.
    m_hiddenFromRecents = {uid(5)};
    QVERIFY(signInAndLoad());
    RecentsWidget* recents = m_panel->recents();
    QVERIFY(!recents->rowOf(uid(5)));
    QVERIFY(demo5->open());

    QVERIFY(demo5->socket.sendTalk(uid(1), QStringLiteral("你好")));
    QTRY_VERIFY_WITH_TIMEOUT(recents->rowOf(uid(5)), kWaitMs);
    QCOMPARE(ids(recents).value(0), uid(5));
    QVERIFY(recents->isPulsing(uid(5)));
    // The pulsing face is drawn 35 wide instead of 40, as pulseUntilRead shows on a plain list.
    QTRY_COMPARE_WITH_TIMEOUT(recents->rowOf(uid(5))->icon().actualSize(QSize(40, 40)).width(), 35,
                              kWaitMs);
    // The stranger is looked up exactly once while joining the recents.
    QCOMPARE(countTargets(*m_proxy, "/apps/veziror/profile/get?"), 1);
}

// Wired as the main window wires them: a message with no open window waits in the session
// and marks its sender; a double-click opens the conversation with what waited.
void TestContactsE2e::doubleClickOpensWaitingChat()
{
    // Cleaned at both ends so that no chat window or waiting message from another test is present.
    ChatManager::cleanup();
    std::unique_ptr<OtherDesktop> demo2 = webSignIn(QStringLiteral("demo2"));
    QVERIFY(demo2);
    QVERIFY(signInAndLoad());
    ListsWidget* panel = m_panel.get();
    ChatManager* chats = ChatManager::instance();
    // demo's socket is the panel's own here; its messages go where the session routes them:
    // to the sender's open window, or to wait in the manager's session.
    connect(&m_demo->socket, &MsgSocket::receiveChatMsgInfoSig, chats,
            [chats](const QList<stChatMsgInfo>& messages) {
                for (const stChatMsgInfo& message : messages) {
                    // deliver returns false when the sender has no open window; the message then
                    // waits in the manager under the sender's id.
                    if (!chats->deliver(message))
                        chats->addMessage(message.senderId, message);
                }
            });
    connect(panel, &ListsWidget::openChatSig, chats, &ChatManager::openChat);
    connect(chats, &ChatManager::doneChatMsgSig, panel, &ListsWidget::doneChatMsgSlot);
    QVERIFY(demo2->open());

    QVERIFY(demo2->socket.sendTalk(uid(1), QStringLiteral("一[哈哈]")));
    QVERIFY(demo2->socket.sendTalk(uid(1), QStringLiteral("二")));
    // Both messages wait under demo2's id before the double-click.
    QTRY_COMPARE_WITH_TIMEOUT(chats->waitingMessages().value(uid(2)).size(), 2, kWaitMs);
    // The recent contacts, the tab shown first, hold the sender at the top.
    RecentsWidget* recents = panel->recents();
    QVERIFY(recents->isVisible());
    QCOMPARE(ids(recents).value(0), uid(2));
    QVERIFY(recents->isPulsing(uid(2)));
    const QRect rect = recents->visualItemRect(recents->rowOf(uid(2)));
    QVERIFY(recents->viewport()->rect().contains(rect.center()));
    // A double-click is a click and then the second press.
    QTest::mouseClick(recents->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(recents->viewport(), Qt::LeftButton, {}, rect.center());

    ChatWidget* window = chats->chatWidget(uid(2));
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
    const QStringList shown = Transcript::of(*window);
    QCOMPARE(shown.size(), 2);
    // section(u'|', 1) keeps what follows the first '|' of a transcript line. The bracketed part
    // of the first message reads back as {1}.
    QCOMPARE(shown.at(0).section(u'|', 1).trimmed(), QStringLiteral("一{1}"));
    QCOMPARE(shown.at(1).section(u'|', 1).trimmed(), QStringLiteral("二"));
    // Opening the window hands over what waited: the entry leaves the manager and the row stops
    // pulsing.
    QVERIFY(!chats->waitingMessages().contains(uid(2)));
    QVERIFY(!recents->isPulsing(uid(2)));

    // Open, the window takes the next message at once; nothing waits.
    QVERIFY(demo2->socket.sendTalk(uid(1), QStringLiteral("三")));
    QTRY_COMPARE_WITH_TIMEOUT(Transcript::of(*window).size(), 3, kWaitMs);
    QVERIFY(chats->waitingMessages().isEmpty());
    window->close();
    ChatManager::cleanup();
}

QTEST_MAIN(TestContactsE2e)
#include "tst_contacts_e2e.moc"
