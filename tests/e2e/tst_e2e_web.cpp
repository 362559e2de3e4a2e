// The web side end to end: the client's real request objects against kalvo-service on free
// loopback ports with a fresh database.

#include "beautygirlasyncrequest.h"
#include "beautygirlinfo.h"
#include "cityinfo.h"
#include "facemanager.h"
#include "httpget.h"
#include "httptransport.h"
#include "isolatedhome.h"
#include "listsasyncrequest.h"
#include "modalcatcher.h"
#include "personinfo.h"
#include "recordingproxy.h"
#include "registry.h"
#include "requestmanager.h"
#include "requestobject.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "singlerequest.h"
#include "testsession.h"
#include "updatemanager.h"
#include "updatewidget.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "versioninfo.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("E25B183C5A80E2F21D7DDDA3FEBE6AB3");
const QString kPassword = QStringLiteral("demo123");
// Upper bound, in milliseconds, on every wait in this test: for a signal, for the key-printing
// process and for the requests to go idle.
constexpr int kWaitMs = 30000;
// Size of the pages the client asks for. The page arithmetic below rests on it: page 3, for
// example, holds the entries 40 to 59 of the whole list.
constexpr int kPageSize = 20;

// Keeps the order of the list, so pages can be compared entry by entry with the whole list. It
// takes no ownership; the callers delete the PersonInfo objects.
QList<qint64> idsOf(const QList<PersonInfo*>& list)
{
    QList<qint64> ids;
    for (const PersonInfo* p : list)
        ids.append(p->userId());
    return ids;
}

} // namespace

// One service process serves the whole test case. It is started in initTestCase and stopped in
// cleanupTestCase. Each case starts with reset singletons from init, and cleanup drains the case's
// requests so none of them answers into the next case.
class TestE2eWeb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signInFillsUserInfo();
    void failedSignIn_data();
    void failedSignIn();
    void recentsPageOnTheWire_data();
    void recentsPageOnTheWire();
    void listsArrivePageByPage_data();
    void listsArrivePageByPage();
    void followUnfollowAndCard();
    void seriesAndPhotos_data();
    void seriesAndPhotos();
    void picturesDownloadIntoCache();
    void versionCheckAndInstaller_data();
    void versionCheckAndInstaller();
    void defaultServiceOffersNoUpdate();
    void restartKeepsAddressAndSession();

private:
    // Signs in through the session singletons, as the login form does.
    bool signIn(const QString& name);
    // The whole list in one exchange straight from the service, to compare the pages with.
    QList<qint64> wholeList(const QByteArray& path, const QByteArray& query);
    // One page through the given client path; false when it failed. The asynchronous path
    // reuses one request object for every page, as the contact lists do.
    bool fetchPage(const QString& mode, ListsAsyncRequest* async, int kind, int page,
                   QList<PersonInfo*>* list);
    QList<BeautyGirlInfo*> fetchPhotos(const QString& mode, int seriesId, const QString& start,
                                       const QString& end, bool* ok);

    // Holds the update key file and the picture cache, so neither touches a real profile. It must
    // be valid before any path is taken from it.
    IsolatedHome m_home;
    // Created in initTestCase and stopped in cleanupTestCase. restartKeepsAddressAndSession
    // restarts it in place, so it has to keep its host and ports across a restart.
    std::unique_ptr<ServiceProcess> m_service;
    // The public half printed by the service binary, checked to be 64 characters long. Only
    // versionCheckAndInstaller hands it to the client's settings.
    QString m_updateKey;
    ServiceSettings m_settings; // as the test case found them
};

void TestE2eWeb::initTestCase()
{
    // Every path below is taken from the home directory, so an invalid one stops the test case
    // before the service starts.
    QVERIFY(m_home.isValid());
    m_service = std::make_unique<ServiceProcess>();
    // A newer version than the client's own, for the update path, signed with a key of the
    // test's own whose public half the client is given.
    const QString key = m_home.filePath(QStringLiteral("update.key"));
    // The binary runs once on its own, only to print the public key for the key file. A timeout, a
    // nonzero exit or output of the wrong length aborts the test case.
    QProcess print;
    print.start(ServiceProcess::binary(),
                {QStringLiteral("--update-key"), key, QStringLiteral("--print-update-key")});
    QVERIFY(print.waitForFinished(kWaitMs));
    QCOMPARE(print.exitCode(), 0);
    m_updateKey = QString::fromLatin1(print.readAllStandardOutput()).trimmed();
    // The length check catches empty or truncated output before that output becomes the client's
    // update key.
    QCOMPARE(m_updateKey.size(), 64);
    // The arguments have to be set before start(). The service then offers version 2.0.1, signed
    // with the same key file whose public half was printed above.
    m_service->setExtraArguments({QStringLiteral("--offer-version"), QStringLiteral("2.0.1"),
                                  QStringLiteral("--update-key"), key});
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // The settings are read only after the session points at this service, so cleanup can restore
    // exactly this state after a case changes the update key.
    TestSession::useService(m_service->host(), kAppKey);
    m_settings = ServiceSettings::current();
    FaceManager::setCacheRoot(m_home.filePath(QStringLiteral("pictures")));
}

void TestE2eWeb::init()
{
    // Several cases point the client at a RecordingProxy or at a second service, so each case
    // starts with the host set back to the shared service.
    RestRequest::setHost(m_service->host());
    TestSession::resetSingletons();
}

void TestE2eWeb::cleanup()
{
    // Nothing of this case may answer into the next one.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    // Events still queued from this case are delivered here, while its objects still exist, before
    // the singletons are reset.
    QCoreApplication::sendPostedEvents();
    // The update manager is reset and the settings restored, which undoes the starter, the quitter
    // and the update key that versionCheckAndInstaller installs.
    UpdateManager::reset();
    ServiceSettings::setCurrent(m_settings);
    TestSession::resetSingletons();
}

void TestE2eWeb::cleanupTestCase()
{
    // The host is cleared afterwards, so no request can still be pointed at the stopped service.
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

bool TestE2eWeb::signIn(const QString& name)
{
    return TestSession::signIn(name, kPassword, kAppKey);
}

// Builds the URL by hand, with the current session token, and fetches it with the plain http_get
// rather than the client's request classes, so it can serve as a reference. The caller's query
// follows an "&" after the token.
QList<qint64> TestE2eWeb::wholeList(const QByteArray& path, const QByteArray& query)
{
    const std::string url =
        QStringLiteral("http://%1/apps/veziror/").arg(m_service->host()).toStdString() +
        path.toStdString() + "?appkey=" + kAppKey.toStdString() +
        "&token=" + UserInfo::instance()->authToken().toStdString() + "&" + query.toStdString();
    std::string body;
    // Any result other than HttpOk gives an empty list. Callers treat an empty list as a failure.
    if (http_get(url, body, kHttpTimeoutSeconds, std::string()) != HttpOk)
        return {};
    QList<qint64> ids;
    // A body that is not a JSON array gives an empty array and therefore no ids. An element
    // without "UserID" contributes 0.
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(body)).array();
    for (const QJsonValue& v : array)
        ids.append(v.toObject().value(QLatin1String("UserID")).toInteger());
    return ids;
}

bool TestE2eWeb::fetchPage(const QString& mode, ListsAsyncRequest* async, int kind, int page,
                           QList<PersonInfo*>* list)
{
    // The synchronous path calls the manager directly. Kind 0 gives recents, 1 concerns and 2
    // fans; any other kind, 3 among them, gives friends. This matches the kinds in
    // listsArrivePageByPage_data.
    if (mode == QLatin1String("sync")) {
        RequestManager* m = RequestManager::instance();
        switch (kind) {
        case 0:
            return m->getrecents(page, list);
        case 1:
            return m->getconcerns(page, list);
        case 2:
            return m->getfans(page, list);
        default:
            return m->getfriends(page, list);
        }
    }
    if (mode == QLatin1String("async")) {
        // As the contact lists drive it: parameters and list, then the token, then visit.
        async->setpage(page);
        async->setlist(ListsAsyncRequest::LISTTYPE(kind), list);
        async->setToken(UserInfo::instance()->authToken());
        QSignalSpy done(async, &SingleRequest::visitFinished);
        async->visit(true);
        // Success means exactly one visitFinished within the wait whose first argument is 0. A
        // timeout, a second emission or a nonzero code counts as failure.
        if (!done.wait(kWaitMs) || done.count() != 1)
            return false;
        return done.first().first().toInt() == 0;
    }
    // "worker": one RequestObject per page, deleted after its report.
    auto* request = new RequestObject;
    request->setProperty("request", QStringLiteral("getlist"));
    QSignalSpy done(request, &RequestObject::finishedSig);
    request->getlist(kind, page, list);
    // Exactly one finishedSig must arrive. succeeded() is read before the object is deleted.
    const bool reported = done.wait(kWaitMs) && done.count() == 1;
    const bool ok = reported && request->succeeded();
    delete request;
    return ok;
}

// Three client paths are offered, chosen by mode as in fetchPage. *ok stays false until a path
// reports success. The list is returned even on failure, and the caller owns its entries.
QList<BeautyGirlInfo*> TestE2eWeb::fetchPhotos(const QString& mode, int seriesId,
                                               const QString& start, const QString& end, bool* ok)
{
    QList<BeautyGirlInfo*> list;
    *ok = false;
    if (mode == QLatin1String("sync")) {
        *ok = RequestManager::instance()->getbeautygirls(seriesId, start, end, &list);
        return list;
    }
    if (mode == QLatin1String("async")) {
        BeautyGirlAsyncRequest request(nullptr);
        request.setParameters(seriesId, start, end);
        request.setlist(&list);
        request.setAppkey(kAppKey, true);
        QSignalSpy done(&request, &SingleRequest::visitFinished);
        request.visit(true);
        *ok = done.wait(kWaitMs) && done.count() == 1 && done.first().first().toInt() == 0;
        return list;
    }
    RequestObject* request = new RequestObject;
    QSignalSpy done(request, &RequestObject::finishedSig);
    request->getbeautygirls(seriesId, start, end, &list);
    *ok = done.wait(kWaitMs) && done.count() == 1 && request->succeeded();
    delete request;
    return list;
}

void TestE2eWeb::signInFillsUserInfo()
{
    // The proxy sits between the client and the service and records each request, so the exact
    // method, target and body that went out can be checked.
    RecordingProxy proxy(m_service->httpPort());
    QVERIFY(proxy.isListening());
    RestRequest::setHost(proxy.host());

    RequestManager* manager = RequestManager::instance();
    QStringList order;
    // order records finishedSig and error in the order they fire. A successful login must give
    // only "done".
    connect(manager, &RequestManager::finishedSig, this, [&] { order << QStringLiteral("done"); });
    connect(manager, &RequestManager::error, this, [&] { order << QStringLiteral("error"); });
    UserInfo* user = UserInfo::instance();
    // init reset the singletons, so nobody is signed in yet.
    QCOMPARE(user->userid(), -1);
    QVERIFY(manager->login(QStringLiteral("demo"), TestSession::passwordHash(kPassword), kAppKey,
                           user));
    QCOMPARE(order, QStringList{QStringLiteral("done")});

    // The password travels as its MD5 in hex, never in clear.
    const QList<RecordingProxy::Request> sent = proxy.requests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).method, QByteArray("POST"));
    // Only the app key travels in the query. The name and the hash travel in the JSON body, in the
    // exact byte form checked below.
    QCOMPARE(sent.at(0).target, "/apps/veziror/auth/login?appkey=" + kAppKey.toLatin1());
    QCOMPARE(sent.at(0).body, QByteArray(R"({"LoginName":"demo","Pass":")" +
                                         TestSession::passwordHash(kPassword).toLatin1() + "\"}"));
    // The hash of kPassword is pinned to a fixed value. A change in how TestSession hashes then
    // shows here rather than as a failed sign-in.
    QCOMPARE(TestSession::passwordHash(kPassword),
             QStringLiteral("62cc2d8b4bf2d8728120d052163a77df"));

    QVERIFY(user->userid() > 0);
    QCOMPARE(user->userName(), QStringLiteral("demo"));
    QVERIFY(!user->realName().isEmpty());
    // Addresses in answers name the host the client asked, here the relay.
    QCOMPARE(user->faceUrl(),
             QStringLiteral("http://%1/pics/face/%2.png").arg(proxy.host()).arg(user->userid()));
    QVERIFY(!user->authToken().isEmpty());
    QCOMPARE(manager->token(), user->authToken());
    QCOMPARE(user->appkey(), kAppKey);
    QCOMPARE(manager->appkey(), kAppKey);
    // The message server's address and connect token for the chat side.
    QCOMPARE(user->serverIP(), QStringLiteral("127.0.0.1"));
    // The message port is the service's own, not the proxy's, because only HTTP goes through the
    // relay.
    QCOMPARE(user->serverPort(), int(m_service->msgPort()));
    QVERIFY(!user->serverToken().isEmpty());
    QVERIFY(user->serverToken() != user->authToken());

    // The new token opens the signed-in requests: the user's own card.
    RestRequest::setHost(m_service->host());
    UserCardInfo card(nullptr);
    QVERIFY(manager->getUserCardInfo(user->userid(), &card));
    QCOMPARE(card.userId(), user->userid());
    QCOMPARE(card.userName(), QStringLiteral("demo"));
}

void TestE2eWeb::failedSignIn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pass");

    // Each row is a sign-in that the service must refuse.
    QTest::newRow("wrong password")
        << "demo" << TestSession::passwordHash(QStringLiteral("demo124"));
    QTest::newRow("clear password instead of its hash") << "demo" << kPassword;
    QTest::newRow("hash of another user's name")
        << "demo" << TestSession::passwordHash(QStringLiteral("demo"));
    QTest::newRow("unknown user") << "nobody" << TestSession::passwordHash(kPassword);
    // The same password hash, but the name in upper case: the name is matched with its case.
    QTest::newRow("name in other case") << "DEMO" << TestSession::passwordHash(kPassword);
}

void TestE2eWeb::failedSignIn()
{
    QFETCH(QString, name);
    QFETCH(QString, pass);

    RequestManager* manager = RequestManager::instance();
    QStringList order;
    connect(manager, &RequestManager::finishedSig, this, [&] { order << QStringLiteral("done"); });
    QSignalSpy errors(manager, &RequestManager::error);
    connect(manager, &RequestManager::error, this, [&] { order << QStringLiteral("error"); });

    UserInfo* user = UserInfo::instance();
    QVERIFY(!manager->login(name, pass, kAppKey, user));
    // A refused sign-in gives finishedSig first and then error. Both must fire, in that order.
    QCOMPARE(order, (QStringList{QStringLiteral("done"), QStringLiteral("error")}));
    QCOMPARE(errors.count(), 1);
    // The refusal is reported as code -1 with this exact text.
    QCOMPARE(errors.first().at(0).toInt(), -1);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("send http request error"));
    // Nobody is signed in, and no token was taken.
    QCOMPARE(user->userid(), -1);
    QVERIFY(user->authToken().isEmpty());
    QVERIFY(manager->token().isEmpty());
}

void TestE2eWeb::recentsPageOnTheWire_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("skip");

    // On the wire, skip is the page number times 20: page 2 sends skip=40.
    QTest::newRow("page 1") << 1 << QByteArray("20");
    QTest::newRow("page 2") << 2 << QByteArray("40");
    QTest::newRow("page 3") << 3 << QByteArray("60");
}

void TestE2eWeb::recentsPageOnTheWire()
{
    QFETCH(int, page);
    QFETCH(QByteArray, skip);

    QVERIFY(signIn(QStringLiteral("demo")));
    // The reference list is fetched with the same parameter names as the client, limit 100 and
    // skip 100. It needs more than 20 entries so that page 2 is not empty.
    const QList<qint64> all = wholeList("talk/listrecents", "limit=100&skip=100");
    QVERIFY2(all.size() > kPageSize, "the recent contacts are meant to need two pages");

    RecordingProxy proxy(m_service->httpPort());
    QVERIFY(proxy.isListening());
    RestRequest::setHost(proxy.host());
    QList<PersonInfo*> list;
    QVERIFY(RequestManager::instance()->getrecents(page, &list));

    const QList<RecordingProxy::Request> sent = proxy.requests();
    QCOMPARE(sent.size(), 1);
    const QByteArray target = sent.at(0).target;
    // The parameters in key order, as the client writes them.
    QVERIFY2(target.endsWith("&limit=20&skip=" + skip), target.constData());
    // The target is only a path and a query. A dummy scheme and host turn it into a URL that
    // QUrlQuery can read.
    const QUrlQuery query(QUrl::fromEncoded("http://h" + target));
    QCOMPARE(query.queryItemValue(QStringLiteral("skip")), QString::fromLatin1(skip));
    QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
    QCOMPARE(query.queryItemValue(QStringLiteral("token")), UserInfo::instance()->authToken());

    // Page n holds the entries (n-1)*20 .. n*20-1: the newest talk is on page 1.
    QCOMPARE(idsOf(list), all.mid((page - 1) * kPageSize, kPageSize));
    // The fetched PersonInfo objects belong to the test.
    qDeleteAll(list);
}

void TestE2eWeb::listsArrivePageByPage_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("wholeQuery");
    // Recents have no count on the card, so their countKey is empty.
    QTest::addColumn<QString>("countKey"); // the card's count of this list, or empty

    struct List
    {
        const char* name;
        const char* user;
        int kind;
        const char* path;
        const char* wholeQuery;
        const char* countKey;
    };
    // kind follows fetchPage's switch. wholeQuery asks for up to 100 entries in one exchange.
    // countKey names the card field that should equal the list's length.
    const List lists[] = {
        {"recents of demo", "demo", 0, "talk/listrecents", "limit=100&skip=100", ""},
        {"fans of demo", "demo", 2, "talk/listfans", "page=1&pagesize=100", "NumFans"},
        {"friends of demo6", "demo6", 3, "friend/listfriends", "page=1&pagesize=100", "NumFriends"},
        {"follows of demo", "demo", 1, "friend/listconcerns", "page=1&pagesize=100", "NumConcern"},
    };
    // Every list through each of the three client paths gives 12 rows.
    for (const char* mode : {"sync", "async", "worker"}) {
        for (const List& l : lists) {
            QTest::addRow("%s, %s", mode, l.name)
                << QString::fromLatin1(mode) << QString::fromLatin1(l.user) << l.kind
                << QByteArray(l.path) << QByteArray(l.wholeQuery)
                << QString::fromLatin1(l.countKey);
        }
    }
}

void TestE2eWeb::listsArrivePageByPage()
{
    QFETCH(QString, mode);
    QFETCH(QString, user);
    QFETCH(int, kind);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, wholeQuery);
    QFETCH(QString, countKey);

    QVERIFY(signIn(user));
    const QList<qint64> expected = wholeList(path, wholeQuery);
    QVERIFY(!expected.isEmpty());
    // The fans, friends and follows lists must have the length the signed-in user's card reports.
    if (!countKey.isEmpty()) {
        UserCardInfo card(nullptr);
        QVERIFY(RequestManager::instance()->getUserCardInfo(UserInfo::instance()->userid(), &card));
        // Any key other than NumFans and NumFriends falls through to numConcern.
        const int count = countKey == QLatin1String("NumFans")      ? card.numFans()
                          : countKey == QLatin1String("NumFriends") ? card.numFriends()
                                                                    : card.numConcern();
        QCOMPARE(expected.size(), count);
    }

    // Pages 1, 2, ... until a page holds fewer than 20, as the contact lists ask for them.
    ListsAsyncRequest async(nullptr);
    async.setAppkey(kAppKey, false);
    QList<qint64> seen;
    int pages = 0;
    // The cap of 100 pages keeps a service that only ever returns full pages from looping forever.
    for (int page = 1; page <= 100; ++page) {
        QList<PersonInfo*> buffer;
        QVERIFY2(fetchPage(mode, &async, kind, page, &buffer), qPrintable(QString::number(page)));
        ++pages;
        for (const PersonInfo* p : std::as_const(buffer)) {
            QVERIFY(!p->userName().isEmpty());
            // No proxy is in the way here, so the face addresses name the service's own base URL.
            QVERIFY(p->face().startsWith(m_service->baseUrl() + QStringLiteral("/pics/face/")));
        }
        const qsizetype size = buffer.size();
        seen += idsOf(buffer);
        qDeleteAll(buffer);
        // A short page ends the walk. With 45 entries the pages hold 20, 20 and 5. With exactly
        // 40, a third, empty page is fetched. Either way the count is size / 20 + 1.
        if (size < kPageSize)
            break;
    }
    QCOMPARE(QSet<qint64>(seen.begin(), seen.end()).size(), seen.size()); // no repeats
    QCOMPARE(seen, expected);                                             // complete, in order
    QCOMPARE(pages, int(expected.size() / kPageSize) + 1);
    // The signed-in user never appears in their own list.
    QVERIFY(!seen.contains(UserInfo::instance()->userid()));
}

void TestE2eWeb::followUnfollowAndCard()
{
    // demo3 first, to learn its id and what the others see of it.
    QVERIFY(signIn(QStringLiteral("demo3")));
    const qint64 target = UserInfo::instance()->userid();
    QVERIFY(signIn(QStringLiteral("demo2")));
    const qint64 me = UserInfo::instance()->userid();
    RequestManager* manager = RequestManager::instance();
    QSignalSpy errors(manager, &RequestManager::error);

    // Gives the isConcerned answer as a string, or "failed" when the call fails, so a failed call
    // shows up in the comparisons.
    auto relation = [&] {
        QString result;
        return manager->isConcerned(target, &result) ? result : QStringLiteral("failed");
    };
    auto card = [&](UserCardInfo* into) { return manager->getUserCardInfo(target, into); };
    // Only the first page of demo2's follows is searched.
    auto followsTarget = [&] {
        QList<PersonInfo*> list;
        // The return value is ignored: a failed call leaves the list empty and reads as not
        // following.
        manager->getconcerns(1, &list);
        const bool found = idsOf(list).contains(target);
        qDeleteAll(list);
        return found;
    };

    UserCardInfo before(nullptr);
    QVERIFY(card(&before));
    QCOMPARE(before.userId(), target);
    QCOMPARE(before.userName(), QStringLiteral("demo3"));
    QVERIFY(!before.nickName().isEmpty());
    QVERIFY(!before.address().isEmpty());
    QCOMPARE(before.face(),
             QStringLiteral("%1/pics/face/%2.png").arg(m_service->baseUrl()).arg(target));
    // In the fresh database demo2 does not follow demo3 at the start.
    QCOMPARE(before.isConcerned(), 0);
    QCOMPARE(relation(), QStringLiteral("0"));
    QVERIFY(!followsTarget());

    QVERIFY(manager->addConcern(target));
    QCOMPARE(relation(), QStringLiteral("1"));
    UserCardInfo following(nullptr);
    QVERIFY(card(&following));
    QCOMPARE(following.isConcerned(), 1);
    // Following raises the target's fan count by exactly one, and cancelling below brings it back.
    QCOMPARE(following.numFans(), before.numFans() + 1);
    QVERIFY(followsTarget());
    QCOMPARE(errors.count(), 0);

    // Following twice is refused by the service's "Result", reported as error(0, "").
    QVERIFY(!manager->addConcern(target));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.takeFirst(), (QVariantList{0, QString()}));
    QVERIFY(!manager->paramsInQuery());

    QVERIFY(manager->cancelConcern(target));
    QCOMPARE(relation(), QStringLiteral("0"));
    UserCardInfo after(nullptr);
    QVERIFY(card(&after));
    QCOMPARE(after.isConcerned(), 0);
    QCOMPARE(after.numFans(), before.numFans());
    QVERIFY(!followsTarget());

    // Cancelling a follow that no longer exists is refused in the same way, with error(0, "").
    QVERIFY(!manager->cancelConcern(target));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.takeFirst(), (QVariantList{0, QString()}));

    // Nobody follows themselves.
    QVERIFY(!manager->addConcern(me));
    QCOMPARE(errors.count(), 1);
}

void TestE2eWeb::seriesAndPhotos_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("times");

    // The times each range should yield, in order. Across midnight the range wraps from 23:58 to
    // 00:02, five minutes in all.
    const QStringList morning{"10:00", "10:01", "10:02", "10:03", "10:04"};
    const QStringList midnight{"23:58", "23:59", "00:00", "00:01", "00:02"};
    // Three ranges through each of the three client paths give nine rows.
    for (const char* mode : {"sync", "async", "worker"}) {
        QTest::addRow("%s, morning", mode) << mode << "10:00"
                                           << "10:04" << morning;
        QTest::addRow("%s, across midnight", mode) << mode << "23:58"
                                                   << "00:02" << midnight;
        QTest::addRow("%s, one minute", mode) << mode << "07:30"
                                              << "07:30" << QStringList{"07:30"};
    }
}

void TestE2eWeb::seriesAndPhotos()
{
    QFETCH(QString, mode);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QStringList, times);

    // The photos need no session; the series list comes first, as the big clock asks.
    QList<CityInfo*> cities;
    QVERIFY(RequestManager::instance()->getseries(&cities));
    // There must be at least six series with distinct ids. The second one is used, so the case
    // does not depend on the first.
    QVERIFY(cities.size() >= 6);
    QSet<int> ids;
    for (const CityInfo* c : std::as_const(cities)) {
        QVERIFY(!c->city().isEmpty());
        ids.insert(c->id());
    }
    QCOMPARE(ids.size(), cities.size());
    const int seriesId = cities.at(1)->id();
    const QString city = cities.at(1)->city();
    qDeleteAll(cities);

    bool ok = false;
    const QList<BeautyGirlInfo*> girls = fetchPhotos(mode, seriesId, start, end, &ok);
    // The guard frees the photos on every way out, a failed QVERIFY included.
    auto freeGirls = qScopeGuard([&] { qDeleteAll(girls); });
    QVERIFY(ok);
    QStringList shown;
    for (const BeautyGirlInfo* g : girls) {
        // Each result object lives on the test's thread, in worker mode as well.
        QCOMPARE(g->thread(), QThread::currentThread());
        shown << g->showTime();
        const QString hhmm = g->showTime().remove(QLatin1Char(':'));
        // pcbId is the series id times 10000 plus the time as HHMM. Series 3 at "23:58" gives
        // 32358, and at "00:01" gives 30001.
        QCOMPARE(g->pcbId(), seriesId * 10000 + hhmm.toInt());
        QCOMPARE(g->takeCity(), city);
        // The middle photo's file name is the same HHMM digits under the series folder, for
        // example "/pics/middle/3/2358.jpg".
        QCOMPARE(g->middlePhoto(), QStringLiteral("%1/pics/middle/%2/%3.jpg")
                                       .arg(m_service->baseUrl())
                                       .arg(seriesId)
                                       .arg(hhmm));
        QVERIFY(g->bigPhoto().startsWith(m_service->baseUrl() + QStringLiteral("/pics/big/")));
        QVERIFY(!g->nickName().isEmpty());
        QVERIFY(g->head().startsWith(m_service->baseUrl() + QStringLiteral("/pics/face/")));
    }
    // Compared as a whole list, so both the order and the number of photos must match.
    QCOMPARE(shown, times);
}

void TestE2eWeb::picturesDownloadIntoCache()
{
    QVERIFY(signIn(QStringLiteral("demo")));
    FaceManager* faces = FaceManager::instance();
    QVERIFY(faces->girlsDir().startsWith(FaceManager::cacheRoot()));

    QList<BeautyGirlInfo*> girls;
    // Series -1 with a one-minute range must return exactly one photo.
    QVERIFY(RequestManager::instance()->getbeautygirls(-1, QStringLiteral("12:30"),
                                                       QStringLiteral("12:30"), &girls));
    QCOMPARE(girls.size(), 1);
    const QUrl photo(girls.at(0)->middlePhoto());
    const qint64 photoId = girls.at(0)->pcbId();
    qDeleteAll(girls);
    // Nothing is cached yet, so the lookup gives an empty path.
    QCOMPARE(faces->girlPicturePath(photoId), QString());

    // A girl photo through memory into the girls folder.
    QPointer<HttpGet> get = new HttpGet;
    QSignalSpy photoDone(get.data(), &HttpGet::finish);
    QVERIFY(get->getPicture(photo, photoId, false));
    QVERIFY(photoDone.wait(kWaitMs));
    QCOMPARE(photoDone.count(), 1);
    // On success, finish carries the id the picture was asked for.
    QCOMPARE(photoDone.first().first().toLongLong(), photoId);
    const QString photoPath = faces->girlPicturePath(photoId);
    // The file is named by the bare id in the girls folder, with no extension.
    QCOMPARE(photoPath, faces->girlsDir() + QString::number(photoId));
    const QImage photoImage(photoPath);
    // The middle photo decodes at 276 by 184.
    QCOMPARE(photoImage.size(), QSize(276, 184));
    QTRY_VERIFY(get.isNull()); // such downloaders delete themselves

    // The user's face straight into the face folder, under the user id.
    const qint64 me = UserInfo::instance()->userid();
    const QString name = QString::number(me);
    QCOMPARE(faces->facePicturePath(name), QString());
    auto* face = new HttpGet;
    QSignalSpy faceDone(face, &HttpGet::finish);
    QVERIFY(face->getFace(QUrl(UserInfo::instance()->faceUrl()), me));
    QVERIFY(faceDone.wait(kWaitMs));
    QCOMPARE(faceDone.count(), 1);
    QCOMPARE(faceDone.first().first().toLongLong(), me);
    QCOMPARE(faces->facePicturePath(name), faces->faceDir() + name);
    // The face decodes at 100 by 100.
    QCOMPARE(QImage(faces->facePicturePath(name)).size(), QSize(100, 100));

    // A picture the service does not have: finish(-1), then the id, and no file.
    const qint64 missingId = 999999;
    auto* missing = new HttpGet;
    QSignalSpy missingDone(missing, &HttpGet::finish);
    QVERIFY(missing->getPicture(
        QUrl(m_service->baseUrl() + QStringLiteral("/pics/middle/1/2400.jpg")), missingId, false));
    // Two finish signals arrive, so the spy's count is polled up to 2 rather than waiting for one
    // signal.
    QTRY_COMPARE_WITH_TIMEOUT(missingDone.count(), 2, kWaitMs);
    QCOMPARE(missingDone.at(0).first().toLongLong(), -1);
    QCOMPARE(missingDone.at(1).first().toLongLong(), missingId);
    QCOMPARE(faces->girlPicturePath(missingId), QString());
}

// A demo run of the service offers the version the client starts out with: no update dialog
// at every start.
void TestE2eWeb::defaultServiceOffersNoUpdate()
{
    // A second service without the extra arguments, on its own ports. It stops when it goes out of
    // scope.
    ServiceProcess plain;
    QVERIFY2(plain.start(), qPrintable(plain.lastError()));
    RestRequest::setHost(plain.host());
    // The manager is cleaned up around each host change, here and in versionCheckAndInstaller.
    RequestManager::cleanup();
    // With no version in the registry, currentVersion falls back to the built-in one.
    Registry::remove(UpdateManager::versionKey, UpdateManager::versionName);
    // Two simulated program starts: after each reset no check has run and the version is still the
    // built-in one.
    for (int start = 0; start < 2; ++start) {
        UpdateManager::reset();
        QVERIFY(!UpdateManager::instance()->checked());
        QCOMPARE(UpdateManager::currentVersion(), UpdateManager::builtinVersion);
    }
    VersionInfo offered;
    QVERIFY(RequestManager::instance()->getVersion(&offered));
    QCOMPARE(offered.version(), UpdateManager::builtinVersion);
    // The shared service and a fresh manager are restored for the cases that follow.
    RestRequest::setHost(m_service->host());
    RequestManager::cleanup();
    UpdateManager::reset();
}

void TestE2eWeb::versionCheckAndInstaller_data()
{
    QTest::addColumn<QString>("alteration"); // "", "digest", "installer" or "no key"
    QTest::addColumn<int>("result");

    // Only the untouched, signed offer reaches a started installer. Each alteration stops the
    // update at its own step.
    QTest::newRow("signed offer as served") << "" << int(UpdateManager::InstallerStarted);
    // The signature no longer covers the digest: nothing is even downloaded.
    QTest::newRow("digest altered in the version answer")
        << "digest" << int(UpdateManager::SignatureInvalid);
    // The signature still matches, but the downloaded bytes no longer match the digest, so the
    // failure comes after the download.
    QTest::newRow("installer altered on the way")
        << "installer" << int(UpdateManager::DigestMismatch);
    QTest::newRow("client without the publisher's key")
        << "no key" << int(UpdateManager::NoUpdateKey);
}

void TestE2eWeb::versionCheckAndInstaller()
{
    QFETCH(QString, alteration);
    QFETCH(int, result);

    // What the service offers, asked directly.
    VersionInfo offered;
    // Asked directly, before the proxy is in place, so the values compared later are the service's
    // own.
    QVERIFY(RequestManager::instance()->getVersion(&offered));
    QVERIFY(UpdateManager::isVersion(offered.version()));
    QCOMPARE(offered.sha256().size(), 64);

    RecordingProxy proxy(m_service->httpPort());
    QVERIFY(proxy.isListening());
    // For "digest", the first character of Sha256 is switched between '0' and '1': "0f…" becomes
    // "1f…" and "a3…" becomes "03…", so it always changes. For "installer", the lowest bit of the
    // middle byte is flipped, byte 500 of a 1000-byte body. Every other answer passes through
    // unchanged.
    proxy.setRewrite([alteration](const QByteArray& target, const QByteArray& answer) {
        if (alteration == QLatin1String("digest") &&
            target.startsWith("/apps/veziror/help/version?")) {
            QJsonObject o = QJsonDocument::fromJson(RecordingProxy::bodyOf(answer)).object();
            QByteArray digest = o.value(QLatin1String("Sha256")).toString().toLatin1();
            digest[0] = digest.at(0) == '0' ? '1' : '0';
            o.insert(QLatin1String("Sha256"), QString::fromLatin1(digest));
            return RecordingProxy::replaceBody(answer,
                                               QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        if (alteration == QLatin1String("installer") &&
            target.startsWith("/apps/veziror/help/getupgrade?")) {
            QByteArray body = RecordingProxy::bodyOf(answer);
            body[body.size() / 2] = body.at(body.size() / 2) ^ 0x01;
            return RecordingProxy::replaceBody(answer, body);
        }
        return answer;
    });
    RestRequest::setHost(proxy.host());
    // The manager is cleaned up so the requests below go through the proxy.
    RequestManager::cleanup();
    ServiceSettings settings = ServiceSettings::current();
    // The "no key" row empties the key, and the client must refuse before downloading anything.
    settings.updateKey = alteration == QLatin1String("no key") ? QString() : m_updateKey;
    ServiceSettings::setCurrent(settings);

    // The registry records the built-in version as installed, so the offered version counts as
    // newer.
    QVERIFY(Registry::setValue(UpdateManager::versionKey, UpdateManager::versionName,
                               UpdateManager::builtinVersion));
    UpdateManager* update = UpdateManager::instance();
    QStringList started;
    int quits = 0;
    // The starter records the program and its arguments instead of launching anything, and the
    // quitter counts calls instead of ending the test.
    update->setStarter([&](const QString& program, const QStringList& arguments) {
        started << program << arguments;
        return true;
    });
    update->setQuitter([&] { ++quits; });
    QVERIFY(update->checked());
    QCOMPARE(update->versionInfo()->version(), offered.version());

    // The dialog the download shows in, as the program has it: it tells the user when the
    // installer is kept unstarted.
    UpdateWidget dialog;
    dialog.prepare(true);
    dialog.show();
    QSignalSpy done(update, &UpdateManager::downloadDoneSig);
    // Records any modal "MyMessageBox" that opens during the download, so the user's notice can be
    // checked.
    ModalCatcher catcher("MyMessageBox");
    // What an earlier row downloaded goes: this row's outcome alone is on disk.
    QFile::remove(update->installerPath());
    const bool refusedAtOnce =
        result == UpdateManager::SignatureInvalid || result == UpdateManager::NoUpdateKey;
    // startDownload returns false for outcomes decided before any download. downloadDoneSig still
    // fires once in every row.
    QCOMPARE(update->startDownload(), !refusedAtOnce);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
    QCOMPARE(done.first().first().toInt(), result);

    const QList<RecordingProxy::Request> sent = proxy.requests();
    // A refusal leaves only the version request. Otherwise the version request is followed by the
    // installer download.
    QCOMPARE(sent.size(), refusedAtOnce ? 1 : 2);
    QCOMPARE(sent.at(0).target, "/apps/veziror/help/version?appkey=" + kAppKey.toLatin1());
    if (refusedAtOnce) {
        // Not a byte asked for, nothing on disk, nothing started, still the old version.
        QVERIFY(!QFile::exists(update->installerPath()));
        QVERIFY(!QFile::exists(update->partialPath()));
        QVERIFY(started.isEmpty());
        QCOMPARE(Registry::value(UpdateManager::versionKey, UpdateManager::versionName).toString(),
                 UpdateManager::builtinVersion);
        return;
    }
    QCOMPARE(sent.at(1).target, "/apps/veziror/help/getupgrade?appkey=" + kAppKey.toLatin1());

    const QString path = update->installerPath();
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(update->partialPath()));
    const QString installed =
        Registry::value(UpdateManager::versionKey, UpdateManager::versionName).toString();
    if (result == UpdateManager::InstallerStarted) {
        // The kept file's SHA-256 equals the offered digest, compared in lower case.
        QCOMPARE(UpdateManager::fileSha256(path), offered.sha256().toLower());
        // The starter got the installer's native path as the only entry: the program, with no
        // arguments.
        QCOMPARE(started, QStringList{QDir::toNativeSeparators(path)});
        QCOMPARE(quits, 1);
        // Only a started installer moves the registry to the offered version.
        QCOMPARE(installed, offered.version());
        QVERIFY(catcher.seen().isEmpty());
    } else {
        // Kept on disk, not started, the user told; still the old version.
        QVERIFY(started.isEmpty());
        QCOMPARE(quits, 0);
        QCOMPARE(installed, UpdateManager::builtinVersion);
        QCOMPARE(catcher.seen(), QStringList{QStringLiteral("MyMessageBox")});
        // The kept file is the altered one, so its digest differs from the offered one.
        QVERIFY(UpdateManager::fileSha256(path) != offered.sha256().toLower());
    }
}

void TestE2eWeb::restartKeepsAddressAndSession()
{
    QVERIFY(signIn(QStringLiteral("demo")));
    const QString token = UserInfo::instance()->authToken();
    const QString host = m_service->host();
    const quint16 msgPort = m_service->msgPort();

    // A restart must keep the host and the message port, or the client's stored address would
    // point at nothing.
    QVERIFY2(m_service->restart(), qPrintable(m_service->lastError()));
    QCOMPARE(m_service->host(), host);
    QCOMPARE(m_service->msgPort(), msgPort);

    // The client keeps its address and session: the same manager goes on.
    UserCardInfo card(nullptr);
    QVERIFY(RequestManager::instance()->getUserCardInfo(UserInfo::instance()->userid(), &card));
    QCOMPARE(card.userName(), QStringLiteral("demo"));
    // The token is unchanged and still accepted after the restart.
    QCOMPARE(RequestManager::instance()->token(), token);
}

QTEST_MAIN(TestE2eWeb)
#include "tst_e2e_web.moc"
