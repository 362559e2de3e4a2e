// The list panel and the user card against a loopback web service: the loading chain, its
// end at sign-out, routing, the card cache, a slow card lookup, follow and unfollow.

#include "concernswidget.h"
#include "contactsfixture.h"
#include "desktop.h"
#include "facemanager.h"
#include "fanswidget.h"
#include "friendswidget.h"
#include "heldwebserver.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "modalcatcher.h"
#include "mylabel.h"
#include "mymessagebox.h"
#include "recentswidget.h"
#include "restrequest.h"
#include "routeserver.h"
#include "servicesettings.h"
#include "singlerequest.h"
#include "testpictures.h"
#include "testsession.h"
#include "usercard.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "webtask.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace ContactsFixture;

namespace {
// Upper bound in milliseconds for every polling and idle wait below. A wait that reaches it fails
// the test instead of hanging the run.
constexpr int kWaitMs = 15000;

// Builds a card answer body for one user and one follow status. Nick name and latest status carry
// HTML tags so tests can see whether they are shown as text. The follow status goes into
// IsConcerned; followStatus_data covers 0 to 3. Example: cardJson(2, 0) gives UserID 2, UserName
// "u2", NickName "<i>n2</i>" and IsConcerned 0, with fixed counts of 7 fans, 8 concerns and 9
// friends.
QByteArray cardJson(qint64 id, int status)
{
    const QByteArray n = QByteArray::number(id);
    // Raw string literals keep the JSON quotes unescaped while the id bytes are spliced in between
    // them.
    return R"({"UserID":)" + n + R"(,"UserName":"u)" + n + R"(","NickName":"<i>n)" + n +
           R"(</i>","Gender":2,"Address":"城","NumFans":7,"NumConcern":8,"NumFriends":9,)"
           R"("LatestStatus":"<b>hi</b>","IsConcerned":)" +
           QByteArray::number(status) + "}";
}

// Uses isHidden, the widget's own hide flag, rather than isVisible, so a button reads as shown
// even on a card that is not on screen. The named child must exist, since the result of findChild
// is dereferenced unchecked.
bool shown(const UserCard& card, const char* name)
{
    return !card.findChild<QWidget*>(QLatin1String(name))->isHidden();
}

// Turns recorded request targets into bare route paths by cutting the query at '?' and then the
// fixed "/apps/veziror/" prefix. Example: "/apps/veziror/talk/listrecents?a=1" becomes
// "talk/listrecents". A target without '?' gives indexOf -1, and left(-1) keeps the whole target.
QList<QByteArray> paths(const QList<QByteArray>& targets)
{
    QList<QByteArray> out;
    for (const QByteArray& target : targets)
        out.append(target.left(target.indexOf('?')).mid(int(qstrlen("/apps/veziror/"))));
    return out;
}

// Makes the mouse rest on a row, as far as the panel is concerned.
void hover(BaseListWidget* list, qint64 userId)
{
    // rowOf maps a contact id to its row; the centre of that row's rectangle is where the pointer
    // comes to rest.
    const QPoint inRow = list->visualItemRect(list->rowOf(userId)).center();
    // Moving first to a point one pixel lower makes the second move a real change of position,
    // even when the pointer last rested on the centre.
    QTest::mouseMove(list->viewport(), inRow + QPoint(0, 1));
    QTest::mouseMove(list->viewport(), inRow);
}
} // namespace

// Qt Test runs each private slot as a test, calling init before it and cleanup after it. Slots
// ending in _data supply rows for the slot of the same name.
class TestPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadsOneListAfterAnother();
    void tabs();
    void failedListEndsChain();
    void signOutDuringLoading();
    void routesPresenceAndMessages();
    void cardFetchedOncePerSession();
    void slowCardLeavesWindowAnswering();
    void noCardOnceTheMouseLeft_data();
    void noCardOnceTheMouseLeft();
    void failedCardKeepsNothing_data();
    void failedCardKeepsNothing();
    void followFromCard();
    void endSessionWhileRefusalBoxOpen();
    void endSessionDropsLateWork();

    void followStatus_data();
    void followStatus();
    void followAnswers_data();
    void followAnswers();
    void refusedFollowBoxDoesNotWait();
    void cardShowsRecord();
    void cardStaysWhileMouseInside();

private:
    void loadPanel(ListsWidget* panel, QMap<qint64, int>* online);

    // Created once in initTestCase and kept for the whole run, ahead of the server.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<RouteServer> m_server;
    // URLs given to the desktop opener during one test, recorded instead of opened; cleared in
    // init and checked by cardShowsRecord.
    QList<QUrl> m_opened;
};

void TestPanel::initTestCase()
{
    // Created once for the run; init only clears the server's routes and targets between tests.
    m_home = std::make_unique<IsolatedHome>();
    m_server = std::make_unique<RouteServer>();
    // Replaces the desktop URL opener for the whole run, so the homepage button records its URL
    // and reports success without opening anything.
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestPanel::init()
{
    // Requests still running from the previous test are drained before the singletons are reset. A
    // false result from waitForIdle, meaning the timeout was reached, fails the test here.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    // Each test starts from fresh singletons, then gets its host, the signed-in user 100 and the
    // token "tok" set again. followStatus_data relies on 100 being the user's own id.
    TestSession::resetSingletons();
    RestRequest::setHost(QString::fromLatin1(m_server->hostPort()));
    UserInfo::instance()->setUserid(100);
    UserInfo::instance()->setAutoToken(QStringLiteral("tok"));
    m_server->clear();
    m_opened.clear();
}

// Draining again after each test means a test that leaves requests running fails here, not in the
// next test.
void TestPanel::cleanup()
{
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
}

// Starts the loading chain and waits for getFinishedSig three times. That is one signal per
// requested list: recents, friends and concerns, as loadsOneListAfterAnother shows by its three
// targets.
void TestPanel::loadPanel(ListsWidget* panel, QMap<qint64, int>* online)
{
    QSignalSpy finished(panel, &ListsWidget::getFinishedSig);
    panel->getPersonList(online);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kWaitMs);
}

// Four routes are served, but only three lists are asked for. Requests go strictly in order, and
// the fans list is never requested and stays empty. Contact 2 is in every answer and appears in
// each list that received it.
void TestPanel::loadsOneListAfterAnother()
{
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", persons({2, 3})));
    m_server->add(route("friend/listconcerns", persons({2, 4})));
    m_server->add(route("talk/listfans", persons({5})));
    ListsWidget panel;
    QMap<qint64, int> online;
    loadPanel(&panel, &online);

    // The order of the targets shows each list is requested only after the one before it has come
    // back.
    QCOMPARE(paths(m_server->targets()),
             (QList<QByteArray>{"talk/listrecents", "friend/listfriends", "friend/listconcerns"}));
    QCOMPARE(ids(panel.recents()), (QList<qint64>{1, 2}));
    QCOMPARE(ids(panel.friends()), (QList<qint64>{2, 3}));
    QCOMPARE(ids(panel.concerns()), (QList<qint64>{2, 4}));
    QCOMPARE(panel.fans()->count(), 0);
}

// The panel has three pages with recents checked first, a hidden fans button and a fixed height of
// 678. Clicking each remaining tab switches the stacked page to its list and hides the user card.
void TestPanel::tabs()
{
    ListsWidget panel;
    auto* stack = panel.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->count(), 3);
    QVERIFY(panel.findChild<QPushButton*>(QStringLiteral("btn_recents"))->isChecked());
    QVERIFY(panel.findChild<QPushButton*>(QStringLiteral("btn_fans"))->isHidden());
    QCOMPARE(panel.height(), 678);

    const QList<QPair<const char*, QWidget*>> tabs = {{"btn_concerns", panel.concerns()},
                                                      {"btn_friends", panel.friends()},
                                                      {"btn_recents", panel.recents()}};
    for (const auto& [name, list] : tabs) {
        // The card is shown before each click, so the check after the click shows that switching
        // tabs hid it.
        panel.userCard()->show();
        panel.findChild<QPushButton*>(QLatin1String(name))->click();
        QCOMPARE(stack->currentWidget(), list);
        QVERIFY(!panel.userCard()->isVisible());
    }
}

// A 500 answer for recents stops the chain. No finished signal arrives, friends is never requested
// although its route is served, and the friends list is not left loading.
void TestPanel::failedListEndsChain()
{
    RouteServer::Route broken = route("talk/listrecents", "oops");
    broken.status = 500;
    m_server->add(broken);
    m_server->add(route("friend/listfriends", persons({2, 3})));
    ListsWidget panel;
    QSignalSpy finished(&panel, &ListsWidget::getFinishedSig);
    QMap<qint64, int> online;
    panel.getPersonList(&online);
    // The waits come in this order so that any follow-up request or queued slot would have had its
    // chance to run before anything is counted: first recents stops loading, then the requests go
    // idle, then posted work runs.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.recents()->isLoading(), kWaitMs);
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(paths(m_server->targets()), QList<QByteArray>{"talk/listrecents"});
    QVERIFY(!panel.friends()->isLoading());
}

// HeldWebServer keeps each request unanswered until answerHeld. clearLists runs while the recents
// page is held. The late page then fills nothing, emits no finished signal, and starts no request
// for the next list.
void TestPanel::signOutDuringLoading()
{
    HeldWebServer held;
    QVERIFY(held.listen());
    RestRequest::setHost(held.hostAndPort());
    auto panel = std::make_unique<ListsWidget>();
    QSignalSpy finished(panel.get(), &ListsWidget::getFinishedSig);
    QMap<qint64, int> online;
    panel->getPersonList(&online);
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);

    panel->clearLists();
    held.answerHeld(200, persons({1, 2}));
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    // Short turn of the event loop so that slots queued by the late answer would have run before
    // the checks.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(panel->recents()->count(), 0);
    // Only one request line shows that the late page did not continue the chain to friends.
    QCOMPARE(held.requestLines().size(), 1);

    // Deleting the panel while a page is on its way is just as quiet.
    auto second = std::make_unique<ListsWidget>();
    second->getPersonList(&online);
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    second.reset();
    held.answerHeld(200, persons({1}));
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    QTest::qWait(100);
    // Two lines in total: one from each panel, and nothing after the second panel's page arrived
    // for a deleted panel.
    QCOMPARE(held.requestLines().size(), 2);
}

// After loading, presence and message pushes are routed to every list that holds the contact. The
// order of lists and pulsing marks is checked after each push.
void TestPanel::routesPresenceAndMessages()
{
    m_server->add(route("talk/listrecents", persons({1, 2, 3})));
    m_server->add(route("friend/listfriends", persons({2, 1})));
    m_server->add(route("friend/listconcerns", persons({4, 2, 5})));
    ListsWidget panel;
    QMap<qint64, int> online;
    loadPanel(&panel, &online);

    // With 1 as the last argument, contact 2 moves to the top of each list holding it. The reverse
    // call puts it back where loading placed it: recents {1, 2, 3} and concerns {4, 2, 5}.
    panel.changeStatusSlot(2, 0, 1);
    QCOMPARE(ids(panel.recents()), (QList<qint64>{2, 1, 3}));
    QCOMPARE(ids(panel.friends()), (QList<qint64>{2, 1}));
    QCOMPARE(ids(panel.concerns()), (QList<qint64>{2, 4, 5}));
    panel.changeStatusSlot(2, 1, 0);
    QCOMPARE(ids(panel.recents()), (QList<qint64>{1, 2, 3}));
    QCOMPARE(ids(panel.concerns()), (QList<qint64>{4, 2, 5}));

    // Sender 4 was loaded only into concerns, yet after the message it pulses in recents too.
    // doneChatMsgSlot clears the mark in both lists.
    stChatMsgInfo message;
    message.senderId = 4;
    panel.receiveChatMsgInfoSlot(message);
    QVERIFY(panel.concerns()->isPulsing(4));
    QVERIFY(panel.recents()->isPulsing(4));
    panel.doneChatMsgSlot(4);
    QVERIFY(!panel.concerns()->isPulsing(4));
    QVERIFY(!panel.recents()->isPulsing(4));
}

// The card for a contact is fetched once and then served from the panel's cache to every list,
// until clearLists starts a new session.
void TestPanel::cardFetchedOncePerSession()
{
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", persons({2})));
    m_server->add(route("friend/listconcerns", "[]"));
    m_server->add(route("profile/getucard", cardJson(2, 0), "userID=2"));
    m_server->add(route("profile/getucard", cardJson(1, 0), "userID=1"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    loadPanel(&panel, &online);
    // Clearing also drops the recorded targets of the loading chain, so the counts below hold only
    // card lookups.
    m_server->clear();
    m_server->add(route("profile/getucard", cardJson(2, 0), "userID=2"));
    m_server->add(route("profile/getucard", cardJson(1, 0), "userID=1"));

    // Casts give the braced list one element type. Recents comes twice, so the cache is tested on
    // the same list and across lists.
    for (BaseListWidget* list : {(BaseListWidget*)panel.recents(), (BaseListWidget*)panel.friends(),
                                 (BaseListWidget*)panel.recents()}) {
        // Switches to the list's tab first so the hovered list is the visible page.
        panel.findChild<QPushButton*>(list == panel.recents() ? "btn_recents" : "btn_friends")
            ->click();
        hover(list, 2);
        list->showUsercardSlot(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
        QCOMPARE(panel.userCard()->userCardInfo()->userId(), 2);
        list->showUsercardSlot(false);
        QVERIFY(!panel.userCard()->isVisible());
    }
    // Three showings of contact 2 on two lists made a single request.
    QCOMPARE(m_server->targets().size(), 1);
    QCOMPARE(panel.cardLookups(), 1);

    // Beside the row: its right edge a few pixels left of the row's label.
    hover(panel.recents(), 1);
    panel.recents()->showUsercardSlot(true);
    QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
    // Worked example of the placement: with the label at global x 600, the anchor is at x 543. A
    // card 322 wide, the size cardShowsRecord finds, is placed at x 543 - 322 - 3 = 218, at the
    // anchor's y.
    QWidget* label = panel.recents()->itemWidget(panel.recents()->rowOf(1));
    const QPoint anchor = label->mapToGlobal(QPoint(-57, 0));
    QCOMPARE(panel.userCard()->pos(),
             QPoint(anchor.x() - panel.userCard()->width() - 3, anchor.y()));
    // The second target is the card of contact 1, the first time that contact was shown.
    QCOMPARE(m_server->targets().size(), 2);

    // A new session asks again.
    panel.clearLists();
    QVERIFY(!panel.cachedCard(2));
    QVERIFY(!panel.userCard()->isVisible());
}

// A card lookup that the service holds back must not stall the panel. The event loop keeps
// turning, a repeated request for the same contact adds no request, and the late answer shows and
// caches the card.
void TestPanel::slowCardLeavesWindowAnswering()
{
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", "[]"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    loadPanel(&panel, &online);

    // Lists come from the route server; only the card lookup that follows goes to the held server.
    HeldWebServer held;
    QVERIFY(held.listen());
    RestRequest::setHost(held.hostAndPort());
    hover(panel.recents(), 2);
    panel.recents()->showUsercardSlot(true);
    // The held request is seen only while this thread's event loop runs: the lookup did
    // not stop it.
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    QVERIFY(!panel.userCard()->isVisible());
    bool ticked = false;
    // A zero-delay timer fires only when the event loop turns, so ticked becoming true shows the
    // loop is not blocked by the held lookup.
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked);

    // A second rest on the same contact while the first lookup runs asks nothing more.
    panel.recents()->showUsercardSlot(false);
    panel.recents()->showUsercardSlot(true);
    QTest::qWait(100);
    QCOMPARE(held.requestLines().size(), 1);

    held.answerHeld(200, cardJson(2, 1));
    QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
    // The cached record carries the status from the late answer, which was 1.
    QCOMPARE(panel.cachedCard(2)->isConcerned(), 1);
}

// One row leaves the card to the hover timer, which expires after the leave. The other starts a
// held lookup whose answer arrives after the leave.
void TestPanel::noCardOnceTheMouseLeft_data()
{
    QTest::addColumn<bool>("lateAnswer"); // else the hover timer runs out after the leave
    QTest::newRow("hover timer") << false;
    QTest::newRow("late card answer") << true;
}

// In both rows the Leave event must cancel the pending card. A card that arrives late is still
// cached, and hovering again shows the card.
void TestPanel::noCardOnceTheMouseLeft()
{
    QFETCH(bool, lateAnswer);
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", "[]"));
    m_server->add(route("profile/getucard", cardJson(2, 0), "userID=2"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    loadPanel(&panel, &online);
    BaseListWidget* list = panel.recents();
    HeldWebServer held;
    QVERIFY(held.listen());
    if (lateAnswer)
        RestRequest::setHost(held.hostAndPort());

    // The pointer stays over the row: only the leave event says the mouse has gone.
    const QPoint inRow = list->visualItemRect(list->rowOf(2)).center();
    QCursor::setPos(list->viewport()->mapToGlobal(inRow));
    hover(list, 2);
    if (lateAnswer) {
        list->showUsercardSlot(true);
        QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    }
    // A synthetic Leave is sent straight to the list while the real pointer stays over the row.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    if (lateAnswer) {
        held.answerHeld(200, cardJson(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(panel.cachedCard(2), kWaitMs); // the answer came, and is kept
    }
    // Three hover periods give any pending timer time to fire before the card is checked.
    QTest::qWait(3 * BaseListWidget::kHoverMs);
    QVERIFY(!panel.userCard()->isVisible());

    // Back on the row, the card shows as usual.
    hover(list, 2);
    QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
    QCOMPARE(panel.userCard()->userCardInfo()->userId(), 2);
}

// Three kinds of failed lookup: a service error, a body that is not JSON, and a valid card whose
// UserID is 3 when 2 was asked for.
void TestPanel::failedCardKeepsNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("service error") << 500 << QByteArray("oops");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    QTest::newRow("a card of somebody else") << 200 << cardJson(3, 1);
}

// A failed lookup still shows an empty card for the hovered contact. Nothing is cached, every
// hover asks again, and no UserCardInfo child is added to the panel.
void TestPanel::failedCardKeepsNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", "[]"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    loadPanel(&panel, &online);
    m_server->clear();
    RouteServer::Route failing = route("profile/getucard", answer, "userID=2");
    failing.status = status;
    m_server->add(failing);
    // Count of record objects under the panel before the failing attempts, to show that failed
    // answers leave none behind.
    const qsizetype records = panel.findChildren<UserCardInfo*>().size();

    for (int attempt = 1; attempt <= 3; ++attempt) {
        hover(panel.recents(), 2);
        panel.recents()->showUsercardSlot(true);
        // The card shows, empty, for that contact.
        QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
        QCOMPARE(panel.userCard()->userCardInfo()->userId(), 2);
        QVERIFY(panel.userCard()->userCardInfo()->nickName().isEmpty());
        QCOMPARE(m_server->targets().size(), attempt); // each hover asks again
        QVERIFY(!panel.cachedCard(2));
        QCOMPARE(panel.findChildren<UserCardInfo*>().size(), records);
        panel.recents()->showUsercardSlot(false);
        QVERIFY(!panel.userCard()->isVisible());
    }

    // Once the service answers, the card is the contact's and kept.
    m_server->clear();
    m_server->add(route("profile/getucard", cardJson(2, 0), "userID=2"));
    hover(panel.recents(), 2);
    panel.recents()->showUsercardSlot(true);
    QTRY_VERIFY_WITH_TIMEOUT(panel.cachedCard(2), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
    // Once the service answers, the card shows the cached record object itself, not a copy of it.
    QCOMPARE(panel.userCard()->userCardInfo(), panel.cachedCard(2));
    QCOMPARE(panel.userCard()->userCardInfo()->nickName(), QStringLiteral("<i>n2</i>"));
}

// Following from the card moves the cached status from 2 to 3 and shows "both" in place of
// "concern". It also appends the contact to the concerns list. Cancelling brings the status to 0
// and takes the contact out of the list again.
void TestPanel::followFromCard()
{
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", persons({1})));
    // Served without a query filter, so this answer covers a card request for any user.
    m_server->add(route("profile/getucard", cardJson(2, 2)));
    m_server->add(route("profile/concernadd", R"({"Result":0})", "targetUserID=2"));
    m_server->add(route("profile/concerncancel", R"({"Result":0})", "targetUserID=2"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    loadPanel(&panel, &online);

    hover(panel.recents(), 2);
    panel.recents()->showUsercardSlot(true);
    QTRY_VERIFY_WITH_TIMEOUT(panel.userCard()->isVisible(), kWaitMs);
    UserCard* card = panel.userCard();
    QVERIFY(shown(*card, "btn_concern"));
    card->findChild<QPushButton*>(QStringLiteral("btn_concern"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.cachedCard(2)->isConcerned(), 3, kWaitMs);
    QVERIFY(shown(*card, "btn_both"));
    QVERIFY(!shown(*card, "btn_concern"));
    QCOMPARE(ids(panel.concerns()), (QList<qint64>{1, 2}));

    card->findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.cachedCard(2)->isConcerned(), 0, kWaitMs);
    QCOMPARE(ids(panel.concerns()), (QList<qint64>{1}));
}

// The refusal answer, Result 1, opens a message box. A session end that arrives while that box is
// open must close it. The panel, deleted later, then goes without leaving a modal widget behind.
void TestPanel::endSessionWhileRefusalBoxOpen()
{
    m_server->add(route("talk/listrecents", persons({1, 2})));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", "[]"));
    m_server->add(route("profile/getucard", cardJson(2, 0), "userID=2"));
    m_server->add(route("profile/concernadd", R"({"Result":1})", "targetUserID=2"));
    // Heap-allocated and watched through QPointer, so deletion by deleteLater can be observed as
    // the pointer turning null.
    QPointer<ListsWidget> panel = new ListsWidget;
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QMap<qint64, int> online;
    loadPanel(panel, &online);
    hover(panel->recents(), 2);
    panel->recents()->showUsercardSlot(true);
    QTRY_VERIFY_WITH_TIMEOUT(panel->userCard()->isVisible(), kWaitMs);

    // A forced log-out arrives from the event loop while the refusal box is open, and the
    // panel goes as the main window lets it go.
    QPointer<MyMessageBox> box;
    bool openBeforeEnd = false;
    bool closedByEnd = false;
    // The callback runs once the box is shown: it records the box, ends the session, checks the
    // box closed, and schedules the panel's deletion.
    whenMessageBoxShown([&](MyMessageBox* shown) {
        box = shown;
        openBeforeEnd = shown->isVisible();
        panel->endSession();
        closedByEnd = !shown->isVisible();
        panel->deleteLater();
    });
    panel->userCard()->findChild<QPushButton*>(QStringLiteral("btn_concern"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!box, kWaitMs);
    QVERIFY(openBeforeEnd);
    QVERIFY(closedByEnd);
    // No modal widget is left active once both the panel and the box are gone.
    QVERIFY(!QApplication::activeModalWidget());
    QTest::qWait(100); // the loop goes on turning, with nothing left of the panel
}

// After endSession, nothing that was already on its way reaches the panel: late card and sender
// answers, slow face images, queued pushes, follow results and a new loading request. A second
// panel shows that a list page still in flight is dropped as well.
void TestPanel::endSessionDropsLateWork()
{
    // Face image served after a 300 ms delay, so it is still on its way when the session ends.
    RouteServer::Route face;
    face.path = "/face/slow.png";
    face.body = TestPictures::png(QSize(20, 20), Qt::green);
    face.contentType = "image/png";
    face.delayMs = 300;
    m_server->add(face);
    m_server->add(route("talk/listrecents", persons({31, 32}, m_server->url("/face/slow.png"))));
    m_server->add(route("friend/listfriends", "[]"));
    m_server->add(route("friend/listconcerns", "[]"));
    ListsWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<qint64, int> online;
    // Created before loadPanel, so it counts the three finished signals of the initial load. After
    // the session ends the count must stay at three.
    QSignalSpy finished(&panel, &ListsWidget::getFinishedSig);
    loadPanel(&panel, &online);
    BaseListWidget* list = panel.recents();

    // Work on its way when the session ends: the faces, a card and a sender lookup, and
    // an open context menu.
    HeldWebServer held;
    QVERIFY(held.listen());
    RestRequest::setHost(held.hostAndPort());
    hover(list, 31);
    list->showUsercardSlot(true);
    stChatMsgInfo message;
    message.senderId = 42;
    panel.receiveChatMsgInfoSlot(message);
    // Two held requests: the card for 31 and the lookup for sender 42, who is in none of the
    // lists.
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 2, kWaitMs);
    const QRect row = list->visualItemRect(list->rowOf(31));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row.center(),
                                list->viewport()->mapToGlobal(row.center()));
    QCoreApplication::sendEvent(list->viewport(), &menuEvent);
    auto* menu = list->findChild<QMenu*>();
    QTRY_VERIFY(menu->isVisible());

    // Ending the session closes the open menu, hides the card and empties the list right away.
    panel.endSession();
    QVERIFY(panel.isEnded());
    QVERIFY(!menu->isVisible());
    QVERIFY(!panel.userCard()->isVisible());
    QCOMPARE(list->count(), 0);

    held.answerHeld(200, cardJson(31, 0));
    WebTask::waitForIdle();
    QTest::qWait(3 * face.delayMs); // time enough for the faces to have come
    QCOMPARE(list->count(), 0);
    QVERIFY(!panel.cachedCard(31));
    QVERIFY(!panel.userCard()->isVisible());
    // Empty face paths mean neither slow image was stored after the session ended.
    QVERIFY(FaceManager::instance()->facePicturePath(QStringLiteral("31")).isEmpty());
    QVERIFY(FaceManager::instance()->facePicturePath(QStringLiteral("32")).isEmpty());

    // Pushes that were already queued for the ended panel do nothing.
    panel.changeStatusSlot(31, 0, 1);
    message.senderId = 43;
    panel.receiveChatMsgInfoSlot(message);
    UserCardInfo followed;
    followed.setUserId(44);
    panel.addConcernSlot(&followed);
    panel.getPersonList(&online);
    QTest::qWait(100);
    // Still two request lines: none of the pushes after the end, including the new loading call,
    // sent anything.
    QCOMPARE(held.requestLines().size(), 2);
    for (BaseListWidget* each :
         {list, (BaseListWidget*)panel.friends(), (BaseListWidget*)panel.concerns()}) {
        QCOMPARE(each->contactCount(), 0);
        QVERIFY(!each->isPulsing(43));
    }
    // Three is the count from the initial load; the loading call after the end added no finished
    // signal.
    QCOMPARE(finished.size(), 3);

    // A list page on its way is dropped too.
    ListsWidget loading;
    QSignalSpy loaded(&loading, &ListsWidget::getFinishedSig);
    loading.getPersonList(&online);
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    loading.endSession();
    held.answerHeld(200, persons({1, 2}));
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    QTest::qWait(100);
    QCOMPARE(loading.recents()->count(), 0);
    QCOMPARE(loaded.size(), 0);
    // The third line is this panel's held recents page; no request followed its late answer.
    QCOMPARE(held.requestLines().size(), 3);
}

// Each row gives a follow status, the card's id and the signed-in id, and the expected visibility
// of the concern, concerned, both and cancel buttons.
void TestPanel::followStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("cardId");
    QTest::addColumn<qint64>("self");
    QTest::addColumn<QList<bool>>("visible"); // concern, concerned, both, cancel

    QTest::newRow("0 not followed")
        << 0 << qint64(5) << qint64(100) << QList<bool>{true, false, false, false};
    QTest::newRow("1 followed") << 1 << qint64(5) << qint64(100)
                                << QList<bool>{false, true, false, true};
    QTest::newRow("2 follows the user")
        << 2 << qint64(5) << qint64(100) << QList<bool>{true, false, false, false};
    QTest::newRow("3 mutual") << 3 << qint64(5) << qint64(100)
                              << QList<bool>{false, false, true, true};
    QTest::newRow("own card") << 0 << qint64(100) << qint64(100)
                              << QList<bool>{false, false, false, false};
    // The own card is recognised by the full 64-bit id.
    QTest::newRow("own card, 64-bit id")
        << 0 << qint64(8000000100) << qint64(8000000100) << QList<bool>{false, false, false, false};
    // The card id 4294967396 is 100 + 2^32, which shares its low 32 bits with the signed-in id
    // 100. It must still read as a stranger and show only "concern".
    QTest::newRow("ids alike in their low 32 bits")
        << 0 << qint64(100 + (qint64(1) << 32)) << qint64(100)
        << QList<bool>{true, false, false, false};
    // A signed-in id of -1 hides every follow button.
    QTest::newRow("signed out") << 0 << qint64(5) << qint64(-1)
                                << QList<bool>{false, false, false, false};
    // An unknown status leaves the buttons as the card built them.
    QTest::newRow("7 unknown") << 7 << qint64(5) << qint64(100)
                               << QList<bool>{true, true, true, false};
}

// Builds a card straight from a record, without a panel. The status must decide the button set,
// and the concern button's status tip must hold the status as text. For statuses 1 and 3 the
// "both" button must be disabled.
void TestPanel::followStatus()
{
    QFETCH(int, status);
    QFETCH(qint64, cardId);
    QFETCH(qint64, self);
    QFETCH(QList<bool>, visible);

    // Overrides the user set in init for this row only; the next init sets 100 again.
    UserInfo::instance()->setUserid(self);
    UserCardInfo info;
    info.setUserId(cardId);
    info.setIsConcerned(status);
    UserCard card;
    card.setUserCardInfo(&info);
    card.showCard(true);
    const QList<bool> actual{shown(card, "btn_concern"), shown(card, "btn_concerned"),
                             shown(card, "btn_both"), shown(card, "btn_cancel")};
    QCOMPARE(actual, visible);
    QCOMPARE(card.findChild<QPushButton*>(QStringLiteral("btn_concern"))->statusTip(),
             QString::number(status));
    if (status == 1 || status == 3)
        QVERIFY(!card.findChild<QPushButton*>(QStringLiteral("btn_both"))->isEnabled());
}

// Each row names the button clicked, the path it must call, the service answer, and the status
// before and after. It also gives the message texts expected and how many follow signals the card
// emits.
void TestPanel::followAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("told");
    // Sum of addConcernSig and cancelConcernSig emissions; only the successful unfollow row
    // expects one.
    QTest::addColumn<int>("reported"); // addConcernSig and cancelConcernSig
    QTest::newRow("follow refused: told, status stays")
        << "btn_concern" << QByteArray("profile/concernadd")
        << QByteArray(R"({"Result":1,"Message":"too many"})") << 0 << 0
        << QStringList{"关注人数超出！"} << 0;
    QTest::newRow("unfollow done") << "btn_cancel" << QByteArray("profile/concerncancel")
                                   << QByteArray(R"({"Result":0})") << 3 << 0 << QStringList{} << 1;
    QTest::newRow("unfollow refused, silently")
        << "btn_cancel" << QByteArray("profile/concerncancel") << QByteArray(R"({"Result":1})") << 3
        << 3 << QStringList{} << 0;
}

// Clicking a follow button sends one request to the given path. The test waits for the answer to
// be handled and compares the message box texts caught. It then checks the record's status, the
// signal count, and that "concern" shows only when the status ends at 0.
void TestPanel::followAnswers()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QStringList, told);
    QFETCH(int, reported);
    m_server->add(route(path, answer));
    UserCardInfo info;
    info.setUserId(5);
    info.setIsConcerned(before);
    UserCard card;
    QSignalSpy added(&card, &UserCard::addConcernSig);
    QSignalSpy cancelled(&card, &UserCard::cancelConcernSig);
    card.setUserCardInfo(&info);
    card.showCard(true);
    // Catches boxes of the named class as they open and records their texts; an empty list means
    // no box appeared.
    ModalCatcher catcher("MyMessageBox");
    card.findChild<QPushButton*>(button)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->targets().size(), 1, kWaitMs);
    WebTask::waitForIdle();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.texts(), told, kWaitMs);
    // Short extra turn of the loop so that a late status change or signal would be counted.
    QTest::qWait(50);
    QCOMPARE(info.isConcerned(), after);
    QCOMPARE(added.size() + cancelled.size(), reported);
    QCOMPARE(shown(card, "btn_concern"), after == 0);
}

// The refusal box opens window-modal on the card without blocking. The test loop keeps running
// while it is open. Its one button closes and deletes it, and the card forgets it.
void TestPanel::refusedFollowBoxDoesNotWait()
{
    m_server->add(route("profile/concernadd", R"({"Result":1})"));
    UserCardInfo info;
    info.setUserId(5);
    UserCard card;
    card.setUserCardInfo(&info);
    card.showCard(true);
    card.findChild<QPushButton*>(QStringLiteral("btn_concern"))->click();

    // The box is open and this loop goes on: nothing waits inside it.
    QTRY_VERIFY_WITH_TIMEOUT(card.messageBox() && card.messageBox()->isVisible(), kWaitMs);
    // QPointer turns null once the box is deleted, which the test waits for after the click.
    const QPointer<MyMessageBox> box = card.messageBox();
    QCOMPARE(box->parentWidget(), &card);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->windowTitle(), QStringLiteral("系统提示"));
    QCOMPARE(box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
             QStringLiteral("关注人数超出！"));
    QCOMPARE(box->findChild<QLabel*>(QStringLiteral("pixmapLabel"))->pixmap().toImage(),
             QPixmap(QStringLiteral(":/images/attention-warn.png")).toImage());
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("确定"));
    // The refusal leaves the record's status at 0.
    QCOMPARE(info.isConcerned(), 0);

    // "确定" closes it, and it goes.
    buttons.first()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!box, kWaitMs);
    QVERIFY(!card.messageBox());
}

// The card shows a record's fields. The latest status is shown as plain text, so markup appears
// literally. The face is drawn as a 98 by 98 window brush. The homepage button opens the page URL
// followed by the percent-encoded user name.
void TestPanel::cardShowsRecord()
{
    storeFace(5, Qt::red);
    UserCardInfo info;
    info.setUserId(5);
    info.setUserName(QStringLiteral("a b/c"));
    info.setNickName(QStringLiteral("<b>nick</b>"));
    info.setAddress(QStringLiteral("城"));
    info.setLatestStatus(QStringLiteral("<img src=x>"));
    info.setNumFans(7);
    info.setNumConcern(8);
    info.setNumFriends(9);
    UserCard card;
    QVERIFY(!card.isVisible());
    card.showCard(true); // no record: nothing
    QVERIFY(!card.isVisible());
    card.setUserCardInfo(&info);
    card.showCard(true);
    QVERIFY(card.isVisible());
    // Fixed card size; cardFetchedOncePerSession places the card using this width.
    QCOMPARE(card.size(), QSize(322, 199));
    QCOMPARE(card.windowTitle(), QStringLiteral("a b/c"));
    auto* label = card.findChild<MyLabel*>(QStringLiteral("mylabel"));
    QCOMPARE(label->nickName(), info.nickName());
    QCOMPARE(label->info(), info.address());
    auto* status = card.findChild<QLabel*>(QStringLiteral("lbl_status"));
    QCOMPARE(status->text(), info.latestStatus());
    // Plain text format keeps "<img src=x>" from being read as markup.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("lbl_fan"))->text(), QStringLiteral("7"));
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("lbl_concern"))->text(), QStringLiteral("8"));
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("lbl_friend"))->text(), QStringLiteral("9"));
    const QBrush face = card.findChild<QWidget*>(QStringLiteral("picturewidget"))
                            ->palette()
                            .brush(QPalette::Window);
    QCOMPARE(face.texture().size(), QSize(98, 98));
    // The centre pixel of the brush texture is the red of the face stored for user 5.
    QCOMPARE(face.texture().toImage().pixelColor(49, 49), QColor(Qt::red));

    card.findChild<QPushButton*>(QStringLiteral("btn_homepage"))->click();
    // The user name "a b/c" is percent-encoded as "a%20b%2Fc": space and slash both encoded before
    // being appended.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(ServiceSettings::current().pageUrl + "a%20b%2Fc")});
}

// While the pointer is inside the card, showCard(false) does not hide it, even after the leave
// check interval has passed. Once the real pointer is moved outside, the card hides without any
// Leave event being sent, and the mouse state becomes 2.
void TestPanel::cardStaysWhileMouseInside()
{
    UserCardInfo info;
    info.setUserId(5);
    UserCard card;
    card.setUserCardInfo(&info);
    card.move(100, 100);
    card.showCard(true);
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    // The real cursor is put inside the card too, so the card's own checks agree with the
    // synthetic Enter event.
    QCursor::setPos(card.geometry().center());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card.geometry().center());
    QCoreApplication::sendEvent(&card, &enter);
    QCOMPARE(card.mouseState(), 1);
    card.showCard(false); // the list lets go: the mouse is inside, the card stays
    QVERIFY(card.isVisible());
    // Waits past the leave check interval to show the card still stays while the pointer is
    // inside.
    QTest::qWait(UserCard::kLeaveCheckMs + 300);
    QVERIFY(card.isVisible());

    // No event is sent here; only the real cursor position changes.
    QCursor::setPos(card.geometry().bottomRight() + QPoint(30, 30));
    QTRY_VERIFY_WITH_TIMEOUT(!card.isVisible(), kWaitMs);
    QCOMPARE(card.mouseState(), 2);
}

// QTEST_MAIN creates the application and runs the test slots. The moc include is needed because
// TestPanel declares Q_OBJECT in this .cpp file.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
