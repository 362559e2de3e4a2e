// The signed-in window under a server that floods it: presence records for contacts and
// strangers, a crowd coming on-line with reminders on, the same notice maps again and again,
// a burst of messages from unknown senders, and leaving while look-ups hang. The window runs
// in the test's process against kalvo-service on loopback; once signed in, its person
// look-ups go to a loopback server of the test's own that counts them.

#include "alertsinks.h"
#include "baselistwidget.h"
#include "chatmanager.h"
#include "chatmessage.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "concernswidget.h"
#include "config.h"
#include "friendswidget.h"
#include "heldwebserver.h"
#include "infowidget.h"
#include "listswidget.h"
#include "mainwidget.h"
#include "mainwindowfixture.h"
#include "msgframe.h"
#include "mylabel.h"
#include "noticedetail.h"
#include "notifywidget.h"
#include "onlinereminders.h"
#include "onlinewidget.h"
#include "personinfo.h"
#include "recentswidget.h"
#include "restrequest.h"
#include "routeserver.h"
#include "serverpush.h"
#include "serviceprocess.h"
#include "singlerequest.h"
#include "startup.h"
#include "testsession.h"
#include "toplevels.h"
#include "webtask.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("F100D5C0FFEE5EED0123456789ABCDEF");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check
constexpr qint64 kFirstUserId = 6000000000LL;
// Ids nobody on the service has.
constexpr qint64 kStranger = 7000000000LL;

qint64 uid(int n)
{
    return kFirstUserId + n;
}

QByteArray noticeFrame(const QMap<int, int>& notices)
{
    QByteArray content;
    for (auto it = notices.cbegin(); it != notices.cend(); ++it) {
        char record[8];
        qToBigEndian<qint32>(it.key(), record);
        qToBigEndian<qint32>(it.value(), record + 4);
        content.append(record, 8);
    }
    return MsgFrame::build("newNotice", content).mid(4);
}

int labelsOf(const BaseListWidget* list)
{
    return int(list->viewport()->findChildren<MyLabel*>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

class TestFloods : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void presenceFlood_data();
    void presenceFlood();
    void crowdOnlineWithReminders_data();
    void crowdOnlineWithReminders();
    void unknownSendersBurst_data();
    void unknownSendersBurst();
    void noticeMapsAgainAndAgain_data();
    void noticeMapsAgainAndAgain();
    void leavingAbandonsLookUps();

private:
    MainWidget* makeWindow();
    bool signIn(const QString& name);
    // From now on the window's web calls go to the counting server.
    void lookUpsAtTheCounter();
    int personLookUps() const;
    void settleLookUps();

    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<RouteServer> m_counter;
    MainWindowFixture m_fixture{kWaitMs};
    bool m_trayHost = true;
};

void TestFloods::initTestCase()
{
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    TestSession::useService(m_service->host(), kAppKey);
}

void TestFloods::init()
{
    m_fixture.setUp(m_service->host());
    if (QTest::currentTestFailed())
        return;
    m_counter = std::make_unique<RouteServer>();
    // Anybody asked about is somebody.
    RouteServer::Route person;
    person.path = "/apps/veziror/profile/get";
    person.body = R"({"UserID":1,"UserName":"someone","NickName":"有人"})";
    m_counter->add(person);
    m_trayHost = true;
}

void TestFloods::cleanup()
{
    settleLookUps();
    m_fixture.closeWindow();
    m_counter.reset();
    m_fixture.tearDown();
}

void TestFloods::cleanupTestCase()
{
    QVERIFY(m_service->stop());
}

MainWidget* TestFloods::makeWindow()
{
    MainWindowFixture::Wiring wiring;
    wiring.trayCheck = [this] { return m_trayHost; };
    return m_fixture.makeWindow(wiring);
}

bool TestFloods::signIn(const QString& name)
{
    return m_fixture.signIn(name, kPassword, kAppKey);
}

void TestFloods::lookUpsAtTheCounter()
{
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    settleLookUps();
    RestRequest::setHost(QString::fromLatin1(m_counter->hostPort()));
}

int TestFloods::personLookUps() const
{
    int count = 0;
    for (const QByteArray& target : m_counter->targets()) {
        if (target.startsWith("/apps/veziror/profile/get"))
            ++count;
    }
    return count;
}

void TestFloods::settleLookUps()
{
    // Answers start the look-ups that waited: done when none waits or runs.
    (void)QTest::qWaitFor(
        [] {
            WebTask::waitForIdle();
            QCoreApplication::sendPostedEvents();
            return WebTask::waitingLookUps() == 0 && WebTask::runningLookUps() == 0;
        },
        kWaitMs);
}

void TestFloods::presenceFlood_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("strangers"); // every how many records one about a stranger

    QTest::newRow("contacts toggling") << 10000 << 0;
    QTest::newRow("contacts among strangers") << 10000 << 2;
    QTest::newRow("strangers only") << 10000 << 1;
}

void TestFloods::presenceFlood()
{
    // Each record of a read toggles a contact or concerns a stranger: the lists end where the
    // last records put them, with the same label widgets as before, an open chat hears its
    // contact's last status, and strangers gone off-line are not kept.
    QFETCH(int, records);
    QFETCH(int, strangers);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    ListsWidget* lists = window->lists();
    const QList<BaseListWidget*> shown{lists->recents(), lists->friends(), lists->concerns()};
    QList<qint64> contacts;
    for (BaseListWidget* list : shown) {
        for (int i = 0; i < list->count(); ++i) {
            if (const PersonInfo* person = list->personOf(list->item(i)))
                contacts.append(person->userId());
        }
    }
    QVERIFY(contacts.contains(uid(2)));
    QPointer<ChatWidget> chat = ChatManager::instance()->openChat(
        *lists->friends()->personOf(lists->friends()->rowOf(uid(2))));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<int> labelsBefore;
    for (BaseListWidget* list : shown)
        labelsBefore.append(labelsOf(list));
    const QMap<qint64, int> mapBefore = window->onlineMap();
    QSignalSpy batches(window->session(), &ClientSession::presenceArrived);

    QHash<qint64, int> last;
    for (int i = 0; i < records; ++i) {
        const bool stranger = strangers > 0 && i % strangers == 0;
        const qint64 id = stranger ? kStranger + i : contacts.at(i % contacts.size());
        const int status = stranger ? i % 3 == 0 : (i / contacts.size()) % 2;
        window->socket()->processData(ServerPush::status(id, 1, status));
        last.insert(id, status);
    }
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, kWaitMs);

    for (BaseListWidget* list : shown) {
        for (int i = 0; i < list->count(); ++i) {
            const PersonInfo* person = list->personOf(list->item(i));
            if (person && last.contains(person->userId()))
                QCOMPARE(person->isOnline(), last.value(person->userId()) == 1);
        }
    }
    if (last.contains(uid(2))) {
        QVERIFY(chat);
        QCOMPARE(chat->person().isOnline(), last.value(uid(2)) == 1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(labelsOf(shown.at(i)), labelsBefore.at(i));
    // Strangers on-line are in the map; off-line ones are as absent as before.
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        if (it.key() < kStranger)
            continue;
        QCOMPARE(window->onlineMap().contains(it.key()), it.value() == 1);
        QCOMPARE(window->session()->isOnline(it.key()), it.value() == 1);
    }
    for (auto it = mapBefore.cbegin(); it != mapBefore.cend(); ++it)
        QVERIFY(window->onlineMap().contains(it.key()));
}

void TestFloods::crowdOnlineWithReminders_data()
{
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("perRead");
    QTest::addColumn<bool>("known"); // the service knows the people

    QTest::newRow("500 in one read") << 1 << 500 << true;
    QTest::newRow("500 in five reads") << 5 << 100 << true;
    QTest::newRow("500 nobody knows, in five reads") << 5 << 100 << false;
}

void TestFloods::crowdOnlineWithReminders()
{
    // Five hundred people come on-line with reminders on: a few reminders, stacked, and no
    // more look-ups than reminders.
    QFETCH(int, reads);
    QFETCH(int, perRead);
    QFETCH(bool, known);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    lookUpsAtTheCounter();
    if (!known)
        m_counter->clear(); // every look-up fails
    Config::instance()->setOnlineRemind(true);

    QList<qint64> firstRead;
    for (int r = 0; r < reads; ++r) {
        for (int i = 0; i < perRead; ++i) {
            const qint64 id = kStranger + r * perRead + i;
            if (r == 0)
                firstRead.append(id);
            window->socket()->processData(ServerPush::status(id, 1, 1));
        }
        // The next read comes once this one is handled and its look-ups have ended.
        QTRY_VERIFY_WITH_TIMEOUT(window->session()->isOnline(kStranger + r * perRead), kWaitMs);
        QCoreApplication::processEvents();
        settleLookUps();
    }
    constexpr int kShown = OnlineReminders::kMaxShown;
    if (!known) {
        // Nothing to show, and no more asking than a few reminders would have done.
        QCOMPARE(shownTopLevels<OnlineWidget>().size(), 0);
        QCOMPARE(personLookUps(), kShown);
        QCOMPARE(window->reminders()->taken(), kShown);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(shownTopLevels<OnlineWidget>().size(), kShown, kWaitMs);
    settleLookUps();
    QCoreApplication::processEvents();

    QCOMPARE(shownTopLevels<OnlineWidget>().size(), kShown);
    QCOMPARE(window->reminders()->shown().size(), kShown);
    QVERIFY2(personLookUps() <= kShown, qPrintable(QString::number(personLookUps())));
    // The newest of the crowd, one above the other.
    QSet<int> places;
    for (OnlineWidget* reminder : shownTopLevels<OnlineWidget>()) {
        QVERIFY(firstRead.mid(firstRead.size() - kShown).contains(reminder->person().userId()));
        places.insert(reminder->stackIndex());
    }
    QCOMPARE(places, (QSet<int>{0, 1, 2}));
}

void TestFloods::unknownSendersBurst_data()
{
    QTest::addColumn<bool>("desktopBubbles"); // no tray, window out of sight

    QTest::newRow("tray blinks") << false;
    QTest::newRow("desktop notifications") << true;
}

void TestFloods::unknownSendersBurst()
{
    // Ten thousand messages from two thousand strangers all wait to be read; the service is
    // asked about as many of them as the lists and the notifications can show.
    QFETCH(bool, desktopBubbles);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    lookUpsAtTheCounter();
    if (desktopBubbles) {
        m_trayHost = false;
        window->hide();
    }
    const int rowsBefore = window->lists()->recents()->contactCount();

    QList<stChatMsgInfo> burst;
    for (int i = 0; i < 10000; ++i)
        burst.append(chatMessage(kStranger + i % 2000, QStringLiteral("m%1").arg(i)));
    QVERIFY(TestSession::push(window->session(), burst));
    settleLookUps();

    const auto waiting = window->session()->waitingMessages();
    QCOMPARE(waiting.size(), 2000);
    QCOMPARE(waiting.value(kStranger + 7).size(), 5);
    const int bound = BaseListWidget::kMaxSenderLookups + WebTask::kMaxPersonLookups +
                      (desktopBubbles ? DesktopSink::kMaxBubbles : 0);
    QVERIFY2(personLookUps() <= bound, qPrintable(QString::number(personLookUps())));
    // The senders looked up have their rows.
    const int added = window->lists()->recents()->contactCount() - rowsBefore;
    QVERIFY(added > 0);
    QVERIFY(added <= BaseListWidget::kMaxSenderLookups + WebTask::kMaxPersonLookups);
}

void TestFloods::noticeMapsAgainAndAgain_data()
{
    QTest::addColumn<bool>("minimized");
    QTest::newRow("pop-up beside the clock") << false;
    QTest::newRow("tip window, minimized") << true;
}

void TestFloods::noticeMapsAgainAndAgain()
{
    // Three hundred maps of every kind: one row per kind with the latest count, in one window
    // no taller than the screen.
    QFETCH(bool, minimized);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    Config::instance()->setOnlineRemind(true);
    if (minimized) {
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), kWaitMs);
    }
    QSignalSpy notices(window->session(), &ClientSession::noticesArrived);
    for (int i = 1; i <= 300; ++i) {
        QMap<int, int> map;
        for (int kind = 1; kind <= NoticeDetail::kLastKind; ++kind)
            map.insert(kind, i);
        window->socket()->processData(noticeFrame(map));
    }
    QCOMPARE(notices.count(), 300);

    QWidget* shown = nullptr;
    if (minimized) {
        QList<InfoWidget*> tips;
        for (InfoWidget* tip : topLevels<InfoWidget>()) {
            if (tip->isVisible())
                tips.append(tip);
        }
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.constFirst(), window->tipWindow());
        shown = tips.constFirst();
    } else {
        shown = window->notifyWidget();
        QVERIFY(shown->isVisible());
    }
    auto* rows = shown->findChild<NoticeDetail*>();
    QCOMPARE(rows->rowCount(), NoticeDetail::kMaxRows);
    QVERIFY(shown->height() <= shown->screen()->availableGeometry().height());
}

void TestFloods::leavingAbandonsLookUps()
{
    // A service that takes look-ups and never answers: leaving drops those that wait, does
    // not wait for those that hang, and nobody hears of them afterwards.
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    HeldWebServer held;
    QVERIFY(held.listen());
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    RestRequest::setHost(held.hostAndPort());

    int answered = 0;
    QObject context;
    for (int i = 0; i < 40; ++i)
        WebTask::lookUpPerson(&context, kStranger + i,
                              [&answered](const PersonInfo&, bool) { ++answered; });
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), WebTask::kMaxPersonLookups, kWaitMs);
    QCOMPARE(WebTask::waitingLookUps(), 40 - WebTask::kMaxPersonLookups);

    window->leaveWithoutAsking();
    QCOMPARE(WebTask::waitingLookUps(), 0);
    // What leaving waits for them, and they are still there after it.
    QVERIFY(!WebTask::waitForIdle(Startup::kLookUpGraceMs));

    held.answerHeld(200, R"({"UserID":1,"NickName":"late"})");
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answered, 0);
    QCOMPARE(held.requestLines().size(), WebTask::kMaxPersonLookups);
    RestRequest::setHost(m_service->host());
}

QTEST_MAIN(TestFloods)
#include "tst_floods.moc"
