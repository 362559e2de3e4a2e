// Asynchronous requests and worker-thread requests against a loopback server that answers
// many connections at once.

#include "beautygirlasyncrequest.h"
#include "beautygirlinfo.h"
#include "cityinfo.h"
#include "getloactionasyncrequest.h"
#include "listsasyncrequest.h"
#include "personinfo.h"
#include "refusedport.h"
#include "requestmanager.h"
#include "requestobject.h"
#include "restrequest.h"
#include "routeserver.h"
#include "seriesasyncrequest.h"
#include "servicesettings.h"
#include "usercardinfo.h"
#include "userinfo.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Every route path and every expected target starts with this prefix, so route() and the target
// comparisons stay in step when it changes.
const QByteArray kBase = "/apps/veziror/";
// Upper bound in milliseconds for each spy wait, QTRY poll and waitForIdle call in this file, so a
// hung exchange ends the case instead of stalling the run.
constexpr int kWaitMs = 15000;

// Builds a JSON array of count person objects with consecutive ids. For example, persons(7, 2)
// yields UserID 7 with NickName "n7" and UserID 8 with NickName "n8", which
// listsArriveOnCallerThread checks; a count of 0 yields "[]".
QByteArray persons(int firstId, int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(firstId + i);
        // The comma goes only before the second and later entries, so the array stays valid JSON.
        if (i > 0)
            out += ',';
        // Each entry has Gender 2 and UserName "u" plus the id; the tests compare gender() and
        // nickName() against these fixed values.
        out += R"({"UserID":)" + id + R"(,"UserName":"u)" + id + R"(","NickName":"n)" + id +
               R"(","Face":"","Gender":2,"LatestStatus":"s"})";
    }
    return out + "]";
}

// Returns a route for kBase + path that answers with body after delayMs; status, query and gate
// keep the Route defaults unless the caller sets them afterwards.
RouteServer::Route route(const QByteArray& path, const QByteArray& body, int delayMs = 0)
{
    RouteServer::Route r;
    r.path = kBase + path;
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

// One request of each kind with the list it fills, so that table rows can name the kind.
struct Subject
{
    // Owned here so that the destructor can destroy the request before it deletes the list
    // elements.
    std::unique_ptr<SingleRequest> request;
    QList<PersonInfo*> persons;
    QList<CityInfo*> cities;
    QList<BeautyGirlInfo*> girls;
    // A non-owning alias of request, set only in the fallback branch; the tests treat a non-null
    // value as the mark of the location kind.
    GetLoactionAsyncRequest* location = nullptr;

    // Any kind other than "lists", "series" or "girls" builds the location request, so "location"
    // is served by the final else.
    explicit Subject(const QString& kind)
    {
        if (kind == QLatin1String("lists")) {
            auto* lists = new ListsAsyncRequest;
            lists->setpage(1);
            lists->setlist(ListsAsyncRequest::FRIENDS, &persons);
            request.reset(lists);
        } else if (kind == QLatin1String("series")) {
            auto* series = new SeriesAsyncRequest;
            series->setlist(&cities);
            request.reset(series);
        } else if (kind == QLatin1String("girls")) {
            auto* girls = new BeautyGirlAsyncRequest;
            // These values reach the query as sid=5, st=10:00 and et=10:10, which
            // seriesGirlsLocationArrive and requestObjectReports_data expect.
            girls->setParameters(5, QStringLiteral("10:00"), QStringLiteral("10:10"));
            // this-> is needed because the local pointer named girls hides the member list.
            girls->setlist(&this->girls);
            request.reset(girls);
        } else {
            location = new GetLoactionAsyncRequest;
            request.reset(location);
        }
    }
    ~Subject()
    {
        // The request goes first, while the lists it was given still exist; only then are their
        // elements deleted.
        request.reset();
        qDeleteAll(persons);
        qDeleteAll(cities);
        qDeleteAll(girls);
    }
    // At most one of the three lists is filled by any Subject, so the sum is that list's size; for
    // the location kind it stays 0.
    qsizetype filled() const { return persons.size() + cities.size() + girls.size(); }
};

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void listsArriveOnCallerThread_data();
    void listsArriveOnCallerThread();
    void seriesGirlsLocationArrive();
    void keyAndToken_data();
    void keyAndToken();
    void failureLeavesListEmpty_data();
    void failureLeavesListEmpty();
    void guiThreadRunsDuringSlowAnswer();
    void oneObjectTwoPages();
    void newerVisitWins();
    void deleteDuringVisit_data();
    void deleteDuringVisit();
    void badRequestReportedLater();

    void requestObjectReports_data();
    void requestObjectReports();
    void requestObjectsRunInParallel();
    void failedRequestObjectStillReports();
    void unknownKindNeverReports();
    void deleteRequestObjectWhileRunning();

private:
    // This server is shared by every case; init() clears it and installs the default routes again.
    std::unique_ptr<RouteServer> m_server;
};

void TestAsync::initTestCase()
{
    m_server = std::make_unique<RouteServer>();
}

void TestAsync::cleanupTestCase()
{
    // Waiting for idle before the server is destroyed keeps a late exchange from running against a
    // closed socket.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    m_server.reset();
}

void TestAsync::init()
{
    // Exchanges left over from a previous case must not answer into this one.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    // Delivers reports that finished exchanges have already posted, so they reach their old
    // receivers now and not during this case's spy waits.
    QCoreApplication::sendPostedEvents();
    UserInfo::cleanup();
    // "DEFAULTKEY" is what the "no key: default key" row and requestObjectReports expect when no
    // key of their own is set.
    setApplicationKey(QStringLiteral("DEFAULTKEY"));
    // The host is set again for each case because failureLeavesListEmpty points it at a refused
    // port.
    RestRequest::setHost(QString::fromLatin1(m_server->hostPort()));
    // Cases that need other answers call clear() again and add only their own routes.
    m_server->clear();
    m_server->add(route("friend/listfriends", persons(1, 2)));
    // Two cities; seriesGirlsLocationArrive checks the first city's name and the second city's id,
    // 4.
    m_server->add(route("beauty/getSeries", R"([{"city":"北京","id":3},{"city":"上海","id":4}])"));
    m_server->add(route("beauty/getBeautyList",
                        R"([{"pcb_id":11,"showTime":"10:01","nickName":"A"},)"
                        R"({"pcb_id":12,"showTime":"10:02","nickName":"B"}])"));
    m_server->add(route("help/getiplocation", R"({"Location":"北京,海淀"})"));
}

void TestAsync::listsArriveOnCallerThread_data()
{
    // kind is cast to ListsAsyncRequest::LISTTYPE; path is the endpoint expected, and params is
    // the tail expected after the key and token.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("params");
    // Recents pages by skip instead of page, with skip equal to the page times 20: page 3 gives 60
    // here, and page 2 gives 40 in requestObjectReports_data.
    QTest::newRow("recents") << 0 << QByteArray("talk/listrecents")
                             << QByteArray("limit=20&skip=60");
    QTest::newRow("concerns") << 1 << QByteArray("friend/listconcerns")
                              << QByteArray("page=3&pagesize=20");
    QTest::newRow("fans") << 2 << QByteArray("talk/listfans") << QByteArray("page=3&pagesize=20");
    QTest::newRow("friends") << 3 << QByteArray("friend/listfriends")
                             << QByteArray("page=3&pagesize=20");
}

void TestAsync::listsArriveOnCallerThread()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, params);
    m_server->clear();
    // Only this row's route exists, so a request to any other path gets no matching answer and the
    // case fails.
    m_server->add(route(path, persons(7, 2)));

    ListsAsyncRequest request;
    QList<PersonInfo*> list;
    // The false leaves out the session token; the token in the query comes only from setToken, as
    // token=TOK.
    request.setAppkey(QStringLiteral("KEY"), false);
    request.setToken(QStringLiteral("TOK"));
    request.setpage(3);
    request.setlist(ListsAsyncRequest::LISTTYPE(kind), &list);
    // The slot records the thread and the list size at signal time, which proves the list is full
    // before the signal and that the slot runs on the test's thread.
    QThread* slotThread = nullptr;
    qsizetype sizeInSlot = -1;
    connect(&request, &SingleRequest::visitFinished, this, [&](int) {
        slotThread = QThread::currentThread();
        sizeInSlot = list.size();
    });
    QSignalSpy spy(&request, &SingleRequest::visitFinished);

    request.visit(true);
    // Filled only by the report, never before visit() returns.
    QCOMPARE(list.size(), 0);
    // spy.wait runs the event loop, which is what lets the posted report be delivered.
    QVERIFY(spy.wait(kWaitMs));

    QCOMPARE(spy.count(), 1);
    // A first argument of 0 means success; the failure codes appear in failureLeavesListEmpty.
    QCOMPARE(spy.first().first().toInt(), 0);
    QCOMPARE(slotThread, QThread::currentThread());
    QCOMPARE(sizeInSlot, 2);
    QCOMPARE(list.at(0)->userId(), 7);
    QCOMPARE(list.at(1)->nickName(), QStringLiteral("n8"));
    QCOMPARE(list.at(1)->gender(), 2);
    // value(0) yields an empty array if nothing was recorded, so a missing request fails the
    // compare instead of crashing. For the friends row the expected target is kBase plus
    // "friend/listfriends?appkey=KEY&token=TOK&page=3&pagesize=20".
    QCOMPARE(m_server->targets().value(0), kBase + path + "?appkey=KEY&token=TOK&" + params);
    qDeleteAll(list);
}

void TestAsync::seriesGirlsLocationArrive()
{
    Subject series(QStringLiteral("series"));
    Subject girls(QStringLiteral("girls"));
    Subject location(QStringLiteral("location"));
    // Holds the owning thread of each BeautyGirlInfo at report time; all of them must belong to
    // the test's thread.
    QList<QThread*> recordThreads;
    QThread* girlsSlotThread = nullptr;
    connect(girls.request.get(), &SingleRequest::visitFinished, this, [&](int) {
        girlsSlotThread = QThread::currentThread();
        for (BeautyGirlInfo* girl : std::as_const(girls.girls))
            recordThreads.append(girl->thread());
    });
    QSignalSpy seriesSpy(series.request.get(), &SingleRequest::visitFinished);
    QSignalSpy girlsSpy(girls.request.get(), &SingleRequest::visitFinished);
    QSignalSpy locationSpy(location.request.get(), &SingleRequest::visitFinished);

    // All three at once, as the big clock starts them.
    series.request->visit(true);
    location.request->visit(true);
    girls.request->visit(true);
    // QTRY polls while running the event loop; a wait on a single spy could return before the
    // other two had fired.
    QTRY_VERIFY_WITH_TIMEOUT(
        seriesSpy.count() == 1 && girlsSpy.count() == 1 && locationSpy.count() == 1, kWaitMs);

    QCOMPARE(seriesSpy.first().first().toInt(), 0);
    QCOMPARE(series.cities.size(), 2);
    QCOMPARE(series.cities.at(0)->city(), QStringLiteral("北京"));
    QCOMPARE(series.cities.at(1)->id(), 4);

    QCOMPARE(girlsSpy.first().first().toInt(), 0);
    QCOMPARE(girlsSlotThread, QThread::currentThread());
    QCOMPARE(girls.girls.size(), 2);
    QCOMPARE(girls.girls.at(1)->pcbId(), 12);
    QCOMPARE(girls.girls.at(0)->showTime(), QStringLiteral("10:01"));
    QCOMPARE(recordThreads, QList<QThread*>({QThread::currentThread(), QThread::currentThread()}));

    QCOMPARE(locationSpy.first().first().toInt(), 0);
    QCOMPARE(location.location->location(), QStringLiteral("北京,海淀"));

    // The three requests reach the server in no fixed order, so every target is scanned rather
    // than value(0).
    bool sawGirls = false;
    for (const QByteArray& target : m_server->targets()) {
        if (target.startsWith(kBase + "beauty/getBeautyList?")) {
            sawGirls = true;
            // The check uses contains() because this case does not fix the order of the three
            // girls parameters.
            QVERIFY2(target.contains("sid=5") && target.contains("st=10:00") &&
                         target.contains("et=10:10"),
                     target.constData());
        }
    }
    QVERIFY(sawGirls);
}

void TestAsync::keyAndToken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("sessionToken");
    QTest::addColumn<QByteArray>("query");

    // A query ending in '&' is checked as a prefix, since kind-specific parameters follow it; any
    // other query must match exactly. token stays unset when empty, and sessionToken is the
    // UserInfo auto token.
    QTest::newRow("series: no session token") << "series"
                                              << "K" << false << ""
                                              << "SESSION" << QByteArray("?appkey=K");
    QTest::newRow("girls: session token") << "girls"
                                          << "K" << true << ""
                                          << "SESSION" << QByteArray("?appkey=K&token=SESSION&");
    // With an empty session token, no token parameter is sent at all, even when the session is
    // requested.
    QTest::newRow("girls: signed out") << "girls"
                                       << "K" << true << ""
                                       << "" << QByteArray("?appkey=K&");
    QTest::newRow("girls: own token wins") << "girls"
                                           << "K" << true << "MINE"
                                           << "SESSION" << QByteArray("?appkey=K&token=MINE&");
    QTest::newRow("lists: set token") << "lists"
                                      << "K" << false << "TOK"
                                      << "SESSION" << QByteArray("?appkey=K&token=TOK&");
    // An empty key falls back to the key set in init().
    QTest::newRow("no key: default key") << "series"
                                         << "" << false << ""
                                         << "" << QByteArray("?appkey=DEFAULTKEY");
    // The location request sends only the key, even though a session token exists.
    QTest::newRow("location: key only") << "location"
                                        << "K" << false << ""
                                        << "SESSION" << QByteArray("?appkey=K");
}

void TestAsync::keyAndToken()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(bool, withSession);
    QFETCH(QString, token);
    QFETCH(QString, sessionToken);
    QFETCH(QByteArray, query);
    // The auto token is set before the Subject is built, and setAppkey(key, withSession) then
    // decides whether the request uses it.
    UserInfo::instance()->setAutoToken(sessionToken);

    Subject subject(kind);
    subject.request->setAppkey(key, withSession);
    if (!token.isEmpty())
        subject.request->setToken(token);
    QSignalSpy spy(subject.request.get(), &SingleRequest::visitFinished);
    subject.request->visit(true);
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.first().first().toInt(), 0);

    const QByteArray target = m_server->targets().value(0);
    // Keeps the '?' and everything after it, so the comparison ignores the path.
    const QByteArray sent = target.mid(target.indexOf('?'));
    if (query.endsWith('&'))
        QVERIFY2(sent.startsWith(query), target.constData());
    else
        QCOMPARE(sent, query);
}

void TestAsync::failureLeavesListEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("expected");
    // Four kinds times three failures give twelve rows.
    for (const char* kind : {"lists", "series", "girls", "location"}) {
        // A 404 status gives VisitTransportError for every kind.
        QTest::addRow("%s: 404", kind) << kind << "404" << int(SingleRequest::VisitTransportError);
        // The key-only location request cannot tell a refused answer from a lost one.
        const int refused = QByteArray(kind) == "location" ? SingleRequest::VisitTransportError
                                                           : SingleRequest::VisitAnswerRefused;
        // The "not JSON" row serves an HTML body with the route's default status, so the failure
        // lies in parsing the answer.
        QTest::addRow("%s: not JSON", kind) << kind << "not JSON" << refused;
        QTest::addRow("%s: nobody listening", kind)
            << kind << "closed" << int(SingleRequest::VisitTransportError);
    }
}

void TestAsync::failureLeavesListEmpty()
{
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(int, expected);
    Subject subject(kind);
    QSignalSpy spy(subject.request.get(), &SingleRequest::visitFinished);
    // A location request first succeeds once, so the later failure has a stored location that it
    // must clear.
    if (subject.location) {
        // A location from an earlier success does not outlive a failure.
        subject.request->visit(true);
        QVERIFY(spy.wait(kWaitMs));
        QCOMPARE(subject.location->location(), QStringLiteral("北京,海淀"));
        spy.clear();
    }

    m_server->clear();
    // The RefusedPort lives until the end of the case, so its host stays refused while the
    // "closed" request runs.
    const RefusedPort refused;
    if (failure == QLatin1String("closed")) {
        RestRequest::setHost(refused.host());
    } else {
        // All four paths get the same HTML body, so whichever path the subject calls is answered;
        // only the 404 row changes the status.
        for (const char* path : {"friend/listfriends", "beauty/getSeries", "beauty/getBeautyList",
                                 "help/getiplocation"}) {
            RouteServer::Route r = route(path, "<html>busy</html>");
            if (failure == QLatin1String("404"))
                r.status = 404;
            m_server->add(r);
        }
    }

    subject.request->visit(true);
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), expected);
    // A failed visit adds nothing to the caller's list.
    QCOMPARE(subject.filled(), 0);
    if (subject.location)
        QCOMPARE(subject.location->location(), QString());
    // The request is no longer visiting once its report has arrived.
    QVERIFY(!subject.request->isVisiting());
}

void TestAsync::guiThreadRunsDuringSlowAnswer()
{
    m_server->clear();
    // A 1500 ms delay against a 20 ms timer leaves room for many ticks; the case asks for only
    // one.
    m_server->add(route("beauty/getSeries", R"([{"city":"北京","id":3}])", 1500));
    Subject subject(QStringLiteral("series"));
    int ticksWhileVisiting = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (subject.request->isVisiting())
            ++ticksWhileVisiting;
    });
    timer.start();
    QSignalSpy spy(subject.request.get(), &SingleRequest::visitFinished);

    subject.request->visit(true);
    // visit() returns while the exchange is still in flight, so the timer can fire before the
    // report.
    QVERIFY(subject.request->isVisiting());
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.first().first().toInt(), 0);
    QCOMPARE(subject.cities.size(), 1);
    QVERIFY(ticksWhileVisiting >= 1);
}

void TestAsync::oneObjectTwoPages()
{
    m_server->clear();
    // Each lambda runs at once and returns a route that answers only for its page query, so the
    // two pages get different people.
    m_server->add([] {
        RouteServer::Route r = route("friend/listfriends", persons(1, 20));
        r.query = "page=1&";
        return r;
    }());
    m_server->add([] {
        RouteServer::Route r = route("friend/listfriends", persons(21, 3));
        r.query = "page=2&";
        return r;
    }());

    ListsAsyncRequest request;
    QList<PersonInfo*> list;
    QSignalSpy spy(&request, &SingleRequest::visitFinished);
    request.setAppkey(QStringLiteral("K"), false);
    // The same list is given for both pages and the second answer is appended to it: 20 people
    // from page 1 plus 3 from page 2 make 23, with ids 1 to 23.
    for (int page = 1; page <= 2; ++page) {
        request.setpage(page);
        request.setlist(ListsAsyncRequest::FRIENDS, &list);
        request.visit(true);
        QVERIFY(spy.wait(kWaitMs));
        QCOMPARE(spy.last().first().toInt(), 0);
    }
    QCOMPARE(spy.count(), 2);
    QCOMPARE(list.size(), 23);
    QCOMPARE(list.first()->userId(), 1);
    QCOMPARE(list.last()->userId(), 23);
    qDeleteAll(list);
}

void TestAsync::newerVisitWins()
{
    m_server->clear();
    m_server->add([] {
        // Page 1 is held for 800 ms and page 2 answers at once, so the older visit finishes last.
        RouteServer::Route r = route("friend/listfriends", persons(1, 2), 800);
        r.query = "page=1&";
        return r;
    }());
    m_server->add([] {
        RouteServer::Route r = route("friend/listfriends", persons(100, 2));
        r.query = "page=2&";
        return r;
    }());

    ListsAsyncRequest request;
    QList<PersonInfo*> list;
    QSignalSpy spy(&request, &SingleRequest::visitFinished);
    request.setlist(ListsAsyncRequest::FRIENDS, &list);
    request.setpage(1);
    request.visit(true);
    request.setpage(2);
    // The second visit starts while the first is still waiting for its answer.
    request.visit(true);
    QVERIFY(spy.wait(kWaitMs));

    // The older exchange ends later; its answer is dropped without a signal.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    // Delivers any report the older exchange has posted, so that a wrongly sent signal would show
    // in the counts below.
    QCoreApplication::sendPostedEvents();
    // Both requests reach the server; the older one is not stopped, but its answer is dropped.
    QCOMPARE(m_server->targets().size(), 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), 0);
    QCOMPARE(list.size(), 2);
    // Ids 100 and 101 come from page 2; nothing from page 1 is appended.
    QCOMPARE(list.at(0)->userId(), 100);
    QVERIFY(!request.isVisiting());
    qDeleteAll(list);
}

void TestAsync::deleteDuringVisit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("reportPosted");
    // Each of three kinds runs once with the exchange in flight and once with its report already
    // posted.
    for (const char* kind : {"lists", "girls", "location"}) {
        QTest::addRow("%s: exchange running", kind) << kind << false;
        QTest::addRow("%s: report on its way", kind) << kind << true;
    }
}

void TestAsync::deleteDuringVisit()
{
    QFETCH(QString, kind);
    QFETCH(bool, reportPosted);
    // In the running case the routes answer after 300 ms so that the delete lands mid-exchange; in
    // the other case init()'s routes answer at once.
    if (!reportPosted) {
        m_server->clear();
        for (const char* path : {"friend/listfriends", "beauty/getBeautyList"})
            m_server->add(route(path, path[0] == 'f' ? persons(1, 3) : R"([{"pcb_id":1}])", 300));
        m_server->add(route("help/getiplocation", R"({"Location":"x"})", 300));
    }

    auto* subject = new Subject(kind);
    bool reported = false;
    // watcher is the connection's context; reported can change only if the signal is delivered.
    QObject watcher;
    connect(subject->request.get(), &SingleRequest::visitFinished, &watcher,
            [&reported](int) { reported = true; });
    subject->request->visit(true);
    if (reportPosted)
        QVERIFY(SingleRequest::waitForIdle(kWaitMs)); // the completion now waits in the queue
    // The request object and the caller's lists go away together, as with a closing widget.
    delete subject;

    // Waiting for idle and then flushing posted events gives a stray report every chance to arrive
    // before the check.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    QCoreApplication::sendPostedEvents();
    QTest::qWait(20);
    QVERIFY(!reported);
    // The single exchange still reached the server; deleting the object stops only its report.
    QCOMPARE(m_server->targets().size(), 1);
}

void TestAsync::badRequestReportedLater()
{
    ListsAsyncRequest request; // no list given
    QSignalSpy spy(&request, &SingleRequest::visitFinished);
    request.visit(true);
    // The bad request is not reported from inside visit(); the signal comes later through the
    // event loop.
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.first().first().toInt(), int(SingleRequest::VisitBadRequest));

    QList<PersonInfo*> list;
    // LISTTYPE(7) lies outside the four kinds 0 to 3 used above, and it is reported as a bad
    // request too.
    request.setlist(ListsAsyncRequest::LISTTYPE(7), &list);
    request.visit(true);
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.last().first().toInt(), int(SingleRequest::VisitBadRequest));
    // Neither bad visit reached the server.
    QVERIFY(m_server->targets().isEmpty());
}

void TestAsync::requestObjectReports_data()
{
    // A digit names a list kind passed to getlist() through toInt(); the other values name the
    // RequestObject method that is called.
    QTest::addColumn<QString>("starter");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("params");
    QTest::newRow("recents") << "0" << QByteArray("talk/listrecents")
                             << QByteArray("limit=20&skip=40");
    QTest::newRow("concerns") << "1" << QByteArray("friend/listconcerns")
                              << QByteArray("page=2&pagesize=20");
    QTest::newRow("fans") << "2" << QByteArray("talk/listfans") << QByteArray("page=2&pagesize=20");
    QTest::newRow("friends") << "3" << QByteArray("friend/listfriends")
                             << QByteArray("page=2&pagesize=20");
    // The series row expects no parameters, and endsWith() with an empty array is true.
    QTest::newRow("series") << "series" << QByteArray("beauty/getSeries") << QByteArray();
    QTest::newRow("girls") << "girls" << QByteArray("beauty/getBeautyList")
                           << QByteArray("et=10:10&sid=5&st=10:00");
    QTest::newRow("card") << "card" << QByteArray("profile/getucard") << QByteArray("userID=7");
}

void TestAsync::requestObjectReports()
{
    QFETCH(QString, starter);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, params);
    UserInfo::instance()->setAutoToken(QStringLiteral("SESSION"));
    // These four routes are not among init()'s defaults; friends, series and girls come from
    // init().
    m_server->add(route("talk/listrecents", persons(1, 2)));
    m_server->add(route("friend/listconcerns", persons(1, 2)));
    m_server->add(route("talk/listfans", persons(1, 2)));
    m_server->add(route("profile/getucard", R"({"UserID":7,"NickName":"card","NumFans":3})"));

    QList<PersonInfo*> persons;
    QList<CityInfo*> cities;
    QList<BeautyGirlInfo*> girls;
    UserCardInfo card;
    auto* request = new RequestObject;
    // The dynamic property is read back in the slot to show that the same object is reported.
    request->setProperty("request", QStringLiteral("getlist"));
    QThread* slotThread = nullptr;
    QList<QThread*> girlThreads;
    bool succeeded = false;
    int reports = 0;
    connect(request, &RequestObject::finishedSig, this, [&](RequestObject* done) {
        ++reports;
        slotThread = QThread::currentThread();
        succeeded = done->succeeded();
        QCOMPARE(done, request);
        QCOMPARE(done->property("request").toString(), QStringLiteral("getlist"));
        for (BeautyGirlInfo* girl : std::as_const(girls))
            girlThreads.append(girl->thread());
        // The slot deletes the object from within its own finishedSig, as the comment says the
        // lists do; nothing else here deletes it.
        delete done; // as the lists do
    });

    if (starter == QLatin1String("series"))
        request->getseries(&cities);
    else if (starter == QLatin1String("girls"))
        request->getbeautygirls(5, QStringLiteral("10:00"), QStringLiteral("10:10"), &girls);
    else if (starter == QLatin1String("card"))
        request->getusercardinfo(7, &card);
    else
        request->getlist(starter.toInt(), 2, &persons);

    QTRY_COMPARE_WITH_TIMEOUT(reports, 1, kWaitMs);
    QVERIFY(succeeded);
    QCOMPARE(slotThread, QThread::currentThread());
    const QByteArray target = m_server->targets().value(0);
    // No key was set, so the query carries the default key and the session token.
    QVERIFY2(target.startsWith(kBase + path + "?appkey=DEFAULTKEY&token=SESSION"),
             target.constData());
    QVERIFY2(target.endsWith(params), target.constData());

    if (starter == QLatin1String("series")) {
        QCOMPARE(cities.size(), 2);
    } else if (starter == QLatin1String("girls")) {
        QCOMPARE(girls.size(), 2);
        QCOMPARE(girlThreads,
                 QList<QThread*>({QThread::currentThread(), QThread::currentThread()}));
    } else if (starter == QLatin1String("card")) {
        QCOMPARE(card.userId(), 7);
        QCOMPARE(card.nickName(), QStringLiteral("card"));
        QCOMPARE(card.numFans(), 3);
    } else {
        QCOMPARE(persons.size(), 2);
        QCOMPARE(persons.at(1)->userId(), 2);
    }
    qDeleteAll(persons);
    qDeleteAll(cities);
    qDeleteAll(girls);
}

void TestAsync::requestObjectsRunInParallel()
{
    // The server answers neither until both wait at the same time.
    m_server->clear();
    RouteServer::Route held = route("talk/listfans", persons(1, 2));
    // The gate keeps both requests waiting until two are held at the same time, so the case passes
    // only if they run in parallel.
    held.gate = 2;
    m_server->add(held);

    QList<PersonInfo*> first;
    QList<PersonInfo*> second;
    auto* a = new RequestObject;
    auto* b = new RequestObject;
    QList<RequestObject*> reported;
    QList<bool> results;
    for (RequestObject* r : {a, b}) {
        connect(r, &RequestObject::finishedSig, this, [&](RequestObject* done) {
            reported.append(done);
            results.append(done->succeeded());
        });
    }
    // Each RequestObject has its own worker thread, which is what lets the gated route release
    // both.
    QVERIFY(a->workerThread() != b->workerThread());
    a->getlist(2, 1, &first);
    b->getlist(2, 1, &second);
    QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 2, kWaitMs);
    QVERIFY(reported.contains(a) && reported.contains(b));
    // Both results are true, so the compare holds in either report order.
    QCOMPARE(results, QList<bool>({true, true}));
    QCOMPARE(first.size(), 2);
    QCOMPARE(second.size(), 2);
    delete a;
    delete b;
    qDeleteAll(first);
    qDeleteAll(second);
}

void TestAsync::failedRequestObjectStillReports()
{
    m_server->clear();
    // The series answer is held 300 ms so that it finishes after the two failures.
    m_server->add(route("beauty/getSeries", "[]", 300)); // a slower one beside the failure
    RouteServer::Route bad = route("profile/getucard", "{}");
    bad.status = 500;
    m_server->add(bad);

    // The list starts with one element; a failed request must neither clear it nor add to it, so
    // the size stays 1.
    QList<PersonInfo*> persons{new PersonInfo};
    QList<CityInfo*> cities;
    UserCardInfo card;
    card.setNickName(QStringLiteral("before"));
    // Kind 3 asks for friend/listfriends, which this case does not route after clear(), so the
    // server answers 404.
    auto* friends = new RequestObject; // no route: 404
    auto* cardRequest = new RequestObject;
    auto* series = new RequestObject;
    QMap<RequestObject*, bool> results;
    for (RequestObject* r : {friends, cardRequest, series}) {
        connect(r, &RequestObject::finishedSig, this,
                [&](RequestObject* done) { results.insert(done, done->succeeded()); });
    }
    friends->getlist(3, 1, &persons);
    cardRequest->getusercardinfo(9, &card);
    series->getseries(&cities);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, kWaitMs);
    QCOMPARE(results.value(friends), false);
    QCOMPARE(results.value(cardRequest), false);
    QCOMPARE(results.value(series), true);
    QCOMPARE(persons.size(), 1);
    // The 500 answer leaves the card as it was.
    QCOMPARE(card.nickName(), QStringLiteral("before"));
    delete friends;
    delete cardRequest;
    delete series;
    qDeleteAll(persons);
}

void TestAsync::unknownKindNeverReports()
{
    QList<PersonInfo*> persons;
    auto* request = new RequestObject;
    QSignalSpy spy(request, &RequestObject::finishedSig);
    // Kind 9 lies outside 0 to 3: no request is sent and no report comes.
    request->getlist(9, 1, &persons);
    // 200 ms of event loop is enough for a report to be delivered if one had been posted.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
    QVERIFY(m_server->targets().isEmpty());
    delete request; // its idle thread ends with it
}

void TestAsync::deleteRequestObjectWhileRunning()
{
    m_server->clear();
    m_server->add(route("talk/listfans", persons(1, 2), 300));
    QList<PersonInfo*> persons;
    QObject watcher;
    bool reported = false;
    auto* request = new RequestObject;
    connect(request, &RequestObject::finishedSig, &watcher,
            [&](RequestObject*) { reported = true; });
    request->getlist(2, 1, &persons);
    // The delete waits until the server has recorded the request, so it happens while the 300 ms
    // answer is pending.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->targets().size(), 1, kWaitMs);
    delete request; // waits for the exchange, then nothing more
    QCoreApplication::sendPostedEvents();
    QTest::qWait(20);
    QVERIFY(!reported);
    // The delete waits for the exchange to end, and its answer is dropped: the list stays empty
    // and no report reaches the watcher.
    QVERIFY(persons.isEmpty());
    qDeleteAll(persons);
}

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
