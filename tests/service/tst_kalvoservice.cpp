/*
 * Starts kalvo-service once for the whole class and drives it over loopback with raw requests from
 * httpRequest and httpExchange, checking sign-in and sessions, paged lists, follows, profile
 * cards, photo series and pictures, the installer, site pages, refusal of bad input, concurrent
 * clients, a port clash and a restart. Every test shares the one service and its seeded database,
 * so follows made in one test remain for the tests after it. initTestCase logs in as demo and
 * keeps that token in m_token for the tests acting as demo. Account ids are 64-bit and lie above
 * the 32-bit range.
 */
#include "httpexchange.h"
#include "serviceprocess.h"

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {
// Sent as the appkey parameter of every /apps/veziror/ call built here; a call without it is
// refused with 400.
const QByteArray kAppKey = "7D40EAEAFF959D038604111CA3127173";
const qint64 kDemo = 6000000001LL; // ids run above 32 bits
// Ids of the seeded accounts demo2, demo3, demo4 and demo6, used as follow targets and as expected
// UserID values.
const qint64 kDemo2 = 6000000002LL;
const qint64 kDemo3 = 6000000003LL;
const qint64 kDemo4 = 6000000004LL;
const qint64 kDemo6 = 6000000006LL;

// Lower-case hex MD5 of the text; login sends this digest of the password, and the clear password
// is refused.
QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// A body that is not JSON gives a null document, whose object() and array() are empty, so key
// checks fail instead of crashing.
QJsonDocument jsonOf(const HttpAnswer& a)
{
    return QJsonDocument::fromJson(a.body);
}
} // namespace

// kalvo-service driven over loopback exactly as the program's transport talks to it.
class TestKalvoService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void loginAnswer();
    void loginRefused_data();
    void loginRefused();
    void autologinAndConnectToken();

    void listPagesAreCompleteWithoutRepeats_data();
    void listPagesAreCompleteWithoutRepeats();
    void recentsBySkipAndLimit();
    void followActsForTheTokenOwnerOnly();
    void followRefusals_data();
    void followRefusals();
    void userCardAndPerson_data();
    void userCardAndPerson();

    void series();
    void photosOfAWindow_data();
    void photosOfAWindow();
    void picturesAreValidImages();
    void versionAndInstaller();
    void location();
    void sitePages_data();
    void sitePages();
    void ipEchoPage();

    void badInputIsRefusedAndServiceGoesOn_data();
    void badInputIsRefusedAndServiceGoesOn();
    void parallelClients();
    void secondServiceOnTakenPortFails();
    void restartKeepsAccountsAndSessions();

private:
    HttpAnswer get(const QByteArray& path, const QByteArray& query = {},
                   const QByteArray& token = {});
    HttpAnswer post(const QByteArray& path, const QByteArray& query = {},
                    const QByteArray& token = {}, const QByteArray& body = {});
    HttpAnswer fetch(const QString& url);
    QByteArray login(const QByteArray& name, QJsonObject* answer = nullptr);
    QList<qint64> ids(const HttpAnswer& a);

    // Owned here so restartKeepsAccountsAndSessions can stop and start the same process;
    // cleanupTestCase stops it only if it was created.
    std::unique_ptr<ServiceProcess> m_service;
    QByteArray m_token; // "demo"
};

void TestKalvoService::initTestCase()
{
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // The demo session shared by the tests acting as demo; it is replaced after the restart in
    // restartKeepsAccountsAndSessions.
    m_token = login("demo");
    QVERIFY(!m_token.isEmpty());
}

void TestKalvoService::cleanupTestCase()
{
    // SIGTERM must end the service with exit code 0, or the class fails.
    if (m_service)
        QVERIFY(m_service->stop());
}

HttpAnswer TestKalvoService::get(const QByteArray& path, const QByteArray& query,
                                 const QByteArray& token)
{
    // For get("talk/listfans", "page=1&pagesize=20", t) the target is
    // /apps/veziror/talk/listfans?appkey= followed by kAppKey, then &token=t&page=1&pagesize=20;
    // the token always comes before the extra query.
    QByteArray target = "/apps/veziror/" + path + "?appkey=" + kAppKey;
    if (!token.isEmpty())
        target += "&token=" + token;
    if (!query.isEmpty())
        target += '&' + query;
    return httpExchange(m_service->httpPort(), httpRequest(m_service->httpPort(), "GET", target));
}

HttpAnswer TestKalvoService::post(const QByteArray& path, const QByteArray& query,
                                  const QByteArray& token, const QByteArray& body)
{
    // Same target as get(); the body goes out with Content-Length, and an empty body gives
    // Content-Length 0.
    QByteArray target = "/apps/veziror/" + path + "?appkey=" + kAppKey;
    if (!token.isEmpty())
        target += "&token=" + token;
    if (!query.isEmpty())
        target += '&' + query;
    return httpExchange(m_service->httpPort(),
                        httpRequest(m_service->httpPort(), "POST", target, body));
}

HttpAnswer TestKalvoService::fetch(const QString& url)
{
    const QUrl u(url);
    // Only URLs naming this service's loopback HTTP port are followed; any other URL returns a
    // default answer with status -1, which fails a comparison with 200. Only the path is sent, so
    // a query in the URL is dropped.
    if (u.scheme() != QLatin1String("http") || u.host() != QLatin1String("127.0.0.1") ||
        u.port() != m_service->httpPort())
        return {};
    return httpExchange(m_service->httpPort(), httpRequest(m_service->httpPort(), "GET",
                                                           u.path(QUrl::FullyEncoded).toUtf8()));
}

QByteArray TestKalvoService::login(const QByteArray& name, QJsonObject* answer)
{
    // Every seeded account signs in with the digest of demo123; a non-200 answer yields an empty
    // token, which callers test with isEmpty().
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("LoginName"), QString::fromUtf8(name)},
                                  {QStringLiteral("Pass"), QString::fromLatin1(md5Hex("demo123"))}})
            .toJson(QJsonDocument::Compact);
    const HttpAnswer a = post("auth/login", {}, {}, body);
    if (a.status != 200)
        return {};
    const QJsonObject o = jsonOf(a).object();
    if (answer)
        *answer = o;
    return o.value(QLatin1String("AuthToken")).toString().toLatin1();
}

// Collects UserID from each element of a JSON array body; any other body gives an empty list.
QList<qint64> TestKalvoService::ids(const HttpAnswer& a)
{
    QList<qint64> list;
    for (const QJsonValue& v : jsonOf(a).array())
        list.append(v.toObject().value(QLatin1String("UserID")).toInteger());
    return list;
}

void TestKalvoService::loginAnswer()
{
    QJsonObject o;
    const QByteArray token = login("demo", &o);
    // A session token is 64 lower-case hex characters.
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    QVERIFY(hex64.match(QString::fromLatin1(token)).hasMatch());
    QVERIFY(token != m_token); // a new session every time
    QCOMPARE(o.value(QLatin1String("UserID")).toInteger(), kDemo);
    QCOMPARE(o.value(QLatin1String("UserName")).toString(), QStringLiteral("demo"));
    QVERIFY(!o.value(QLatin1String("RealName")).toString().isEmpty());
    // The Face URL from the login answer must itself be served by this service.
    const HttpAnswer face = fetch(o.value(QLatin1String("Face")).toString());
    QCOMPARE(face.status, 200);
    const QJsonObject ct = o.value(QLatin1String("ConnectToken")).toObject();
    QCOMPARE(ct.value(QLatin1String("Host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ct.value(QLatin1String("Port")).toInt(), int(m_service->msgPort()));
    QVERIFY(hex64.match(ct.value(QLatin1String("Token")).toString()).hasMatch());
    // The message port is a real listener already.
    QTcpSocket msg;
    msg.connectToHost(QStringLiteral("127.0.0.1"), m_service->msgPort());
    QVERIFY(msg.waitForConnected(30000));
}

void TestKalvoService::loginRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray right = md5Hex("demo123");
    QTest::newRow("wrong password")
        << QByteArray("{\"LoginName\":\"demo\",\"Pass\":\"" + md5Hex("demo124") + "\"}") << 401;
    // An unknown user gets the same 401 as a wrong password.
    QTest::newRow("unknown user") << QByteArray("{\"LoginName\":\"nobody\",\"Pass\":\"" + right +
                                                "\"}")
                                  << 401;
    // Sending demo123 itself instead of its digest is refused.
    QTest::newRow("clear password instead of digest")
        << QByteArray("{\"LoginName\":\"demo\",\"Pass\":\"demo123\"}") << 401;
    QTest::newRow("name in other letter case")
        << QByteArray("{\"LoginName\":\"DEMO\",\"Pass\":\"" + right + "\"}") << 401;
    // Names compare with exact case, while the hex digest of the password does not.
    QTest::newRow("digest in upper case is the same digest")
        << QByteArray("{\"LoginName\":\"demo2\",\"Pass\":\"" + right.toUpper() + "\"}") << 200;
    // The C++ literal yields the JSON name demo","x, which must be taken as one odd name and must
    // not match demo.
    QTest::newRow("quote in the name stays a name")
        << QByteArray("{\"LoginName\":\"demo\\\",\\\"x\",\"Pass\":\"" + right + "\"}") << 401;
}

void TestKalvoService::loginRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const HttpAnswer a = post("auth/login", {}, {}, body);
    QCOMPARE(a.status, status);
    QVERIFY(a.closedByService); // "Connection: close" is honoured either way
    const QJsonObject o = jsonOf(a).object();
    // A successful login carries AuthToken; a refused one carries none of the session keys, only
    // error "unauthorized".
    if (status == 200) {
        QVERIFY(!o.value(QLatin1String("AuthToken")).toString().isEmpty());
    } else {
        // No session keys at all, and the transport sees a non-2xx status.
        QVERIFY(!o.contains(QLatin1String("AuthToken")));
        QVERIFY(!o.contains(QLatin1String("UserID")));
        QCOMPARE(o.value(QLatin1String("error")).toString(), QStringLiteral("unauthorized"));
    }
}

void TestKalvoService::autologinAndConnectToken()
{
    // autologin takes a session token and answers with a new one for the same user; the renewed
    // token must then work for an ordinary call.
    const QByteArray first = login("demo2");
    const HttpAnswer a = post("auth/autologin", {}, first);
    QCOMPARE(a.status, 200);
    const QJsonObject o = jsonOf(a).object();
    QCOMPARE(o.value(QLatin1String("UserID")).toInteger(), kDemo2);
    const QByteArray renewed = o.value(QLatin1String("AuthToken")).toString().toLatin1();
    QVERIFY(!renewed.isEmpty() && renewed != first);
    QCOMPARE(get("talk/listfans", "page=1&pagesize=20", renewed).status, 200);

    // The connect token names the host and message port the client should open, beside a
    // 64-character token.
    const HttpAnswer ct = post("auth/getConnectToken", {}, renewed);
    QCOMPARE(ct.status, 200);
    const QJsonObject c = jsonOf(ct).object();
    QCOMPARE(c.value(QLatin1String("Port")).toInt(), int(m_service->msgPort()));
    QCOMPARE(c.value(QLatin1String("Host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.value(QLatin1String("Token")).toString().size(), 64);

    // A connect token is not a session token.
    QCOMPARE(
        post("auth/autologin", {}, c.value(QLatin1String("Token")).toString().toLatin1()).status,
        401);
    // A well-formed but unknown token and no token at all are both refused with 401.
    QCOMPARE(post("auth/autologin", {}, QByteArray(64, 'a')).status, 401);
    QCOMPARE(post("auth/getConnectToken").status, 401);
}

void TestKalvoService::listPagesAreCompleteWithoutRepeats_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("countKey");
    QTest::newRow("fans of demo") << QByteArray("demo") << QByteArray("talk/listfans")
                                  << QByteArray("NumFans");
    QTest::newRow("friends of demo6")
        << QByteArray("demo6") << QByteArray("friend/listfriends") << QByteArray("NumFriends");
    QTest::newRow("follows of demo")
        << QByteArray("demo") << QByteArray("friend/listconcerns") << QByteArray("NumConcern");
}

void TestKalvoService::listPagesAreCompleteWithoutRepeats()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, countKey);
    QJsonObject me;
    const QByteArray token = login(user, &me);
    QVERIFY(!token.isEmpty());
    const qint64 myId = me.value(QLatin1String("UserID")).toInteger();

    QList<qint64> all;
    int pages = 0;
    // The client asks page 1, 2, ... until a page holds fewer than 20.
    for (int page = 1; page <= 100; ++page) {
        const HttpAnswer a = get(path, "page=" + QByteArray::number(page) + "&pagesize=20", token);
        QCOMPARE(a.status, 200);
        // Every page, the last included, is a JSON array.
        QVERIFY(jsonOf(a).isArray());
        for (const QJsonValue& v : jsonOf(a).array()) {
            const QJsonObject o = v.toObject();
            // Each entry must carry every field the client reads from a list row.
            for (const char* key :
                 {"UserID", "UserName", "NickName", "Face", "Gender", "LatestStatus"})
                QVERIFY2(o.contains(QLatin1String(key)), key);
        }
        const QList<qint64> page_ids = ids(a);
        all += page_ids;
        ++pages;
        // With 45 entries the pages hold 20, 20 and 5, so the loop stops after three; a total
        // divisible by 20 costs one extra, empty page, and the cap of 100 pages ends a list that
        // never shrinks.
        if (page_ids.size() < 20)
            break;
    }
    // The card's count for the signed-in user must equal the entries gathered, with no id twice
    // and the user never listed.
    const HttpAnswer card = get("profile/getucard", "userID=" + QByteArray::number(myId), token);
    const int expected = jsonOf(card).object().value(QLatin1String(countKey)).toInt();
    QCOMPARE(all.size(), expected);
    QCOMPARE(QSet<qint64>(all.begin(), all.end()).size(), all.size());
    QVERIFY(!all.contains(myId));
    // The follow list is exempt; the fan and friend lists must fill more than one page.
    if (path != "friend/listconcerns")
        QVERIFY2(pages >= 2, "this list is meant to need more than one page");
}

void TestKalvoService::recentsBySkipAndLimit()
{
    // skip names the end of the page: the client's page n sends skip = n * 20.
    const HttpAnswer first = get("talk/listrecents", "skip=20&limit=20", m_token);
    const HttpAnswer second = get("talk/listrecents", "skip=40&limit=20", m_token);
    const HttpAnswer third = get("talk/listrecents", "skip=60&limit=20", m_token);
    QCOMPARE(first.status, 200);
    // With 25 recent talks: skip=20 gives items 0-19, skip=40 gives items 20-24, and skip=60 an
    // empty array.
    QCOMPARE(ids(first).size(), 20);
    QCOMPARE(ids(second).size(), 5);
    QCOMPARE(third.status, 200);
    QCOMPARE(jsonOf(third).array().size(), 0);
    QCOMPARE(ids(first).first(), kDemo6); // the latest talk first, on the first page
    QList<qint64> all = ids(first) + ids(second);
    QCOMPARE(QSet<qint64>(all.begin(), all.end()).size(), 25);
    // A window straddling both pages agrees with them; a skip short of a page starts at 0.
    QCOMPARE(ids(get("talk/listrecents", "skip=22&limit=4", m_token)), all.mid(18, 4));
    QCOMPARE(ids(get("talk/listrecents", "skip=0&limit=20", m_token)), ids(first));
    QCOMPARE(ids(get("talk/listrecents", "skip=100&limit=100", m_token)), all);
}

void TestKalvoService::followActsForTheTokenOwnerOnly()
{
    const QByteArray demo3 = login("demo3");
    const QByteArray target = "targetUserID=" + QByteArray::number(kDemo4);
    // Result of profile/isconcerned seen by the token's owner: 0 for no relation, 1 when the owner
    // follows the other, 2 when the other follows the owner, -1 when the answer has no Result.
    auto relation = [this](const QByteArray& token, qint64 other) {
        const HttpAnswer a =
            get("profile/isconcerned", "targetUserID=" + QByteArray::number(other), token);
        return jsonOf(a).object().value(QLatin1String("Result")).toInt(-1);
    };
    QCOMPARE(relation(demo3, kDemo4), 0);
    QCOMPARE(relation(m_token, kDemo4), 1); // seeded: demo follows demo4

    // A user id slipped into the query does not change whose follow it is.
    HttpAnswer a =
        post("profile/concernadd", target + "&userID=" + QByteArray::number(kDemo2), demo3);
    QCOMPARE(a.status, 200);
    QCOMPARE(jsonOf(a).object().value(QLatin1String("Result")).toInt(-1), 0);
    // The token decides the follower, so the stray userID is ignored: demo3 now follows demo4 and
    // demo2 still does not.
    QCOMPARE(relation(demo3, kDemo4), 1);
    QCOMPARE(relation(login("demo2"), kDemo4), 0);
    QCOMPARE(relation(login("demo4"), kDemo3), 2); // seen from the other side
    QVERIFY(ids(get("talk/listfans", "page=1&pagesize=20", login("demo4"))).contains(kDemo3));

    const HttpAnswer card = get("profile/getucard", "userID=" + QByteArray::number(kDemo4), demo3);
    QCOMPARE(jsonOf(card).object().value(QLatin1String("IsConcerned")).toInt(), 1);

    // Cancelling returns demo3 to not following demo4, so later tests see the seeded relations.
    a = post("profile/concerncancel", target, demo3);
    QCOMPARE(jsonOf(a).object().value(QLatin1String("Result")).toInt(-1), 0);
    QCOMPARE(relation(demo3, kDemo4), 0);
    QCOMPARE(relation(m_token, kDemo4), 1); // demo's own follow is untouched

    // Without a valid token nobody's follows change.
    QCOMPARE(post("profile/concernadd", target).status, 401);
    QCOMPARE(post("profile/concernadd", target, QByteArray(64, '0')).status, 401);
    QCOMPARE(relation(demo3, kDemo4), 0);
}

void TestKalvoService::followRefusals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<int>("result");
    // Refusals still answer HTTP 200, with a non-zero Result and a Message: 2 for oneself, 3 for
    // following again or unfollowing someone not followed, 1 for an id with no account. demo
    // already follows demo2 and does not follow demo3.
    QTest::newRow("follow oneself") << QByteArray("profile/concernadd") << kDemo << 2;
    QTest::newRow("follow twice") << QByteArray("profile/concernadd") << kDemo2 << 3;
    QTest::newRow("unfollow a stranger") << QByteArray("profile/concerncancel") << kDemo3 << 3;
    QTest::newRow("follow nobody") << QByteArray("profile/concernadd") << qint64(42) << 1;
}

void TestKalvoService::followRefusals()
{
    QFETCH(QByteArray, path);
    QFETCH(qint64, target);
    QFETCH(int, result);
    const HttpAnswer a = post(path, "targetUserID=" + QByteArray::number(target), m_token);
    QCOMPARE(a.status, 200);
    QCOMPARE(jsonOf(a).object().value(QLatin1String("Result")).toInt(-1), result);
    QVERIFY(!jsonOf(a).object().value(QLatin1String("Message")).toString().isEmpty());
}

void TestKalvoService::userCardAndPerson_data()
{
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<int>("isConcerned");
    // IsConcerned is from demo's side: 3 mutual, 1 demo follows them, 2 they follow demo, 0 for
    // demo's own card.
    QTest::newRow("mutual") << kDemo2 << 3;
    QTest::newRow("followed by demo") << kDemo4 << 1;
    QTest::newRow("follows demo") << kDemo3 << 2;
    QTest::newRow("demo's own card") << kDemo << 0;
}

void TestKalvoService::userCardAndPerson()
{
    QFETCH(qint64, userId);
    QFETCH(int, isConcerned);
    const HttpAnswer a = get("profile/getucard", "userID=" + QByteArray::number(userId), m_token);
    QCOMPARE(a.status, 200);
    const QJsonObject card = jsonOf(a).object();
    const QStringList keys = {"UserID",       "UserName",    "NickName",   "Gender",
                              "Address",      "NumFans",     "NumConcern", "NumFriends",
                              "LatestStatus", "IsConcerned", "Face"};
    for (const QString& key : keys)
        QVERIFY2(card.contains(key), qPrintable(key));
    QCOMPARE(card.value(QLatin1String("UserID")).toInteger(), userId);
    QCOMPARE(card.value(QLatin1String("IsConcerned")).toInt(), isConcerned);
    QVERIFY(card.value(QLatin1String("NumFriends")).toInt() >= 1); // demo6 befriends everyone

    // profile/get must agree with the card on name, face and gender.
    const HttpAnswer p = get("profile/get", "userID=" + QByteArray::number(userId), m_token);
    QCOMPARE(p.status, 200);
    const QJsonObject person = jsonOf(p).object();
    QCOMPARE(person.value(QLatin1String("UserName")), card.value(QLatin1String("UserName")));
    QCOMPARE(person.value(QLatin1String("Face")), card.value(QLatin1String("Face")));
    QCOMPARE(person.value(QLatin1String("Gender")), card.value(QLatin1String("Gender")));
}

void TestKalvoService::series()
{
    // No token: the clock asks before anyone signs in.
    const HttpAnswer a = get("beauty/getSeries");
    QCOMPARE(a.status, 200);
    const QJsonArray list = jsonOf(a).array();
    // At least six series, each with its own id and its own non-empty city.
    QVERIFY(list.size() >= 6);
    QSet<int> idSet;
    QSet<QString> cities;
    for (const QJsonValue& v : list) {
        idSet.insert(v.toObject().value(QLatin1String("id")).toInt());
        cities.insert(v.toObject().value(QLatin1String("city")).toString());
    }
    QCOMPARE(idSet.size(), int(list.size()));
    QCOMPARE(cities.size(), int(list.size()));
    QVERIFY(!cities.contains(QString()));
}

void TestKalvoService::photosOfAWindow_data()
{
    QTest::addColumn<int>("sid");
    QTest::addColumn<QString>("st");
    QTest::addColumn<QString>("et");
    QTest::addColumn<QStringList>("times");
    // Photos come one per minute from st to et inclusive, in order; a window can wrap past
    // midnight, so 23:58 to 00:02 gives five. sid -1 still gets photos, and an unknown sid gets an
    // empty list with status 200.
    QTest::newRow("ten o'clock") << 2 << "10:00"
                                 << "10:03" << QStringList{"10:00", "10:01", "10:02", "10:03"};
    QTest::newRow("across midnight")
        << 3 << "23:58"
        << "00:02" << QStringList{"23:58", "23:59", "00:00", "00:01", "00:02"};
    QTest::newRow("one minute") << 6 << "07:15"
                                << "07:15" << QStringList{"07:15"};
    QTest::newRow("no city chosen yet") << -1 << "12:00"
                                        << "12:01" << QStringList{"12:00", "12:01"};
    QTest::newRow("unknown series") << 999 << "12:00"
                                    << "12:01" << QStringList{};
}

void TestKalvoService::photosOfAWindow()
{
    QFETCH(int, sid);
    QFETCH(QString, st);
    QFETCH(QString, et);
    QFETCH(QStringList, times);
    const HttpAnswer a =
        get("beauty/getBeautyList",
            "sid=" + QByteArray::number(sid) + "&st=" + st.toLatin1() + "&et=" + et.toLatin1());
    QCOMPARE(a.status, 200);
    const QJsonArray list = jsonOf(a).array();
    QStringList shown;
    QSet<qint64> photoIds;
    // userName is one letter followed by the owner's user id, which must name an account whose
    // card has the same nickname and whose space page is served.
    static const QRegularExpression owner(QStringLiteral("^[A-Za-z](\\d+)$"));
    const QStringList keys = {"pcb_id",     "giftnum",       "fansnum",  "bigphoto", "birthday",
                              "birthplace", "constellation", "head",     "height",   "job",
                              "medal",      "middlephoto",   "nickName", "showTime", "smallphoto",
                              "spaceurl",   "takeAddress",   "takeCity", "userName"};
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        for (const QString& key : keys)
            QVERIFY2(o.contains(key), qPrintable(key));
        shown.append(o.value(QLatin1String("showTime")).toString());
        photoIds.insert(o.value(QLatin1String("pcb_id")).toInteger());
        QVERIFY(!o.value(QLatin1String("takeCity")).toString().isEmpty());
        const QRegularExpressionMatch m =
            owner.match(o.value(QLatin1String("userName")).toString());
        QVERIFY(m.hasMatch());
        // The woman in the photo is a real account with a card and a page.
        const HttpAnswer card =
            get("profile/getucard", "userID=" + m.captured(1).toLatin1(), m_token);
        QCOMPARE(card.status, 200);
        QCOMPARE(jsonOf(card).object().value(QLatin1String("NickName")).toString(),
                 o.value(QLatin1String("nickName")).toString());
        QCOMPARE(fetch(o.value(QLatin1String("spaceurl")).toString()).status, 200);
    }
    QCOMPARE(shown, times);
    // Each photo in the window has its own pcb_id.
    QCOMPARE(photoIds.size(), int(list.size()));
}

void TestKalvoService::picturesAreValidImages()
{
    // 08:00 to 08:01 of series 1 is two photos, one per minute, each with four pictures of fixed
    // sizes.
    const QJsonArray list = jsonOf(get("beauty/getBeautyList", "sid=1&st=08:00&et=08:01")).array();
    QCOMPARE(list.size(), 2);
    QList<QByteArray> middles;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const struct
        {
            const char* key;
            QSize size;
        } pictures[] = {{"middlephoto", {276, 184}},
                        {"bigphoto", {1200, 800}},
                        {"smallphoto", {150, 100}},
                        {"head", {100, 100}}};
        for (const auto& p : pictures) {
            const HttpAnswer a = fetch(o.value(QLatin1String(p.key)).toString());
            QCOMPARE(a.status, 200);
            // Each picture must be served with an image content type and decode to exactly its
            // expected size.
            QVERIFY(a.headers.value("content-type").startsWith("image/"));
            QImage image;
            QVERIFY2(image.loadFromData(a.body), p.key);
            QCOMPARE(image.size(), p.size);
            // The middle pictures are kept to show that the two minutes get different bytes.
            if (qstrcmp(p.key, "middlephoto") == 0)
                middles.append(a.body);
        }
    }
    QVERIFY(middles.at(0) != middles.at(1)); // each minute its own picture

    // Picture paths naming nothing that exists answer 404.
    QCOMPARE(
        fetch(QStringLiteral("http://127.0.0.1:%1/pics/face/42.png").arg(m_service->httpPort()))
            .status,
        404);
    QCOMPARE(
        fetch(QStringLiteral("http://127.0.0.1:%1/pics/big/1/2460.jpg").arg(m_service->httpPort()))
            .status,
        404);
}

void TestKalvoService::versionAndInstaller()
{
    // help/version advertises a version, a summary and the installer's SHA-256 as 64 hex
    // characters.
    const HttpAnswer v = get("help/version");
    QCOMPARE(v.status, 200);
    const QJsonObject o = jsonOf(v).object();
    QVERIFY(!o.value(QLatin1String("Version")).toString().isEmpty());
    QVERIFY(!o.value(QLatin1String("Summary")).toString().isEmpty());
    const QString digest = o.value(QLatin1String("Sha256")).toString();
    QCOMPARE(digest.size(), 64);

    // The installer is read until the service closes; its length must match Content-Length, exceed
    // 64 KiB and hash to the advertised digest.
    const HttpAnswer installer = get("help/getupgrade");
    QCOMPARE(installer.status, 200);
    QVERIFY(installer.closedByService);
    QCOMPARE(installer.headers.value("content-length").toLongLong(), installer.body.size());
    QVERIFY(installer.body.size() > 64 * 1024);
    QCOMPARE(QString::fromLatin1(
                 QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex()),
             digest);
}

void TestKalvoService::location()
{
    const HttpAnswer a = get("help/getiplocation");
    QCOMPARE(a.status, 200);
    const QString where = jsonOf(a).object().value(QLatin1String("Location")).toString();
    bool matches = false;
    // The reported location must contain the city of at least one series; matches stays true once
    // any city is found.
    for (const QJsonValue& v : jsonOf(get("beauty/getSeries")).array())
        matches = matches || where.contains(v.toObject().value(QLatin1String("city")).toString());
    QVERIFY2(matches, qPrintable(where));
}

void TestKalvoService::sitePages_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contains");
    // Site pages live outside /apps/veziror/ and take no appkey; every answer, 404 included, is
    // UTF-8 HTML holding the given text.
    QTest::newRow("home") << QByteArray("/site/home/index") << 200 << "卡沃社区";
    QTest::newRow("site base") << QByteArray("/site") << 200 << "卡沃社区";
    QTest::newRow("feedback") << QByteArray("/site/user/feedback") << 200 << "意见反馈";
    QTest::newRow("register") << QByteArray("/site/user/register") << 200 << "demo123";
    QTest::newRow("password") << QByteArray("/site/user/forgetpwd") << 200 << "demo123";
    QTest::newRow("fans notice") << QByteArray("/site/home/friend/fans") << 200 << "粉丝";
    QTest::newRow("friends notice") << QByteArray("/site/home/friend/list") << 200 << "好友";
    QTest::newRow("comments") << QByteArray("/site/home/message/notice") << 200 << "评论";
    QTest::newRow("gifts") << QByteArray("/site/home/gift/MyReceive") << 200 << "礼物";
    QTest::newRow("requests") << QByteArray("/site/home/message/demand") << 200 << "请求";
    QTest::newRow("history") << QByteArray("/site/home/message/indetail/6000000002") << 200
                             << "小周";
    QTest::newRow("space") << QByteArray("/space") << 200 << "个人空间";
    QTest::newRow("guestbook") << QByteArray("/space/tarvel/guestbook.html") << 200 << "留言";
    QTest::newRow("personal page") << QByteArray("/u/demo6") << 200 << "小助手";
    QTest::newRow("unknown person") << QByteArray("/u/nobody") << 404 << "nobody";
    // %3Cb%3Ex decodes to <b>x, which the 404 page must show escaped as &lt;b&gt;x.
    QTest::newRow("markup in a name is text") << QByteArray("/u/%3Cb%3Ex") << 404 << "&lt;b&gt;x";
}

void TestKalvoService::sitePages()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, contains);
    const HttpAnswer a =
        httpExchange(m_service->httpPort(), httpRequest(m_service->httpPort(), "GET", path));
    QCOMPARE(a.status, status);
    QCOMPARE(a.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(a.body);
    QVERIFY2(page.contains(contains), qPrintable(page.left(400)));
}

void TestKalvoService::ipEchoPage()
{
    const HttpAnswer a =
        httpExchange(m_service->httpPort(), httpRequest(m_service->httpPort(), "GET", "/ip"));
    QCOMPARE(a.status, 200);
    // The page is GB18030 and must decode without error.
    QStringDecoder decoder("GB18030");
    const QString page = decoder.decode(a.body);
    QVERIFY(!decoder.hasError());
    // Read the way the program reads it.
    static const QRegularExpression address(QStringLiteral(".*(\\d{3}(\\.\\d{1,3}){3}).*"));
    const QRegularExpressionMatch m = address.match(page);
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(1), QStringLiteral("127.0.0.1"));
    const qsizetype from = page.indexOf(QStringLiteral("来自："));
    const qsizetype end = page.indexOf(QStringLiteral("</center>"));
    QVERIFY(from >= 0 && end > from);
    // The marker is three characters long, so the text from its end up to </center> must hold the
    // expected place.
    QVERIFY(page.mid(from + 3, end - from - 3).contains(QStringLiteral("北京")));
}

void TestKalvoService::badInputIsRefusedAndServiceGoesOn_data()
{
    QTest::addColumn<QByteArray>("request"); // %PORT%, %KEY% and %TOKEN% are filled in
    QTest::addColumn<int>("status");
    const QByteArray api = "/apps/veziror/";
    // A null body, the default, adds no content headers, while "" is a non-null empty body and
    // sends Content-Length: 0, which the POST rows use.
    auto req = [](const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
        QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n";
        if (!body.isNull())
            r += "Content-Type: Application/JSON\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n";
        return r + "Connection: close\r\n\r\n" + body;
    };
    // An unknown path, inside or outside the API, answers 404.
    QTest::newRow("unknown path") << req("GET", api + "auth/nothing?appkey=%KEY%") << 404;
    QTest::newRow("outside the api") << req("GET", "/etc/passwd") << 404;
    // A path known for another method answers 405 with an Allow header; a method the service does
    // not know at all answers 400.
    QTest::newRow("GET of a POST path") << req("GET", api + "auth/login?appkey=%KEY%") << 405;
    QTest::newRow("POST of a GET path")
        << req("POST", api + "talk/listfans?appkey=%KEY%&token=%TOKEN%&page=1", "") << 405;
    QTest::newRow("DELETE") << req("DELETE", api + "help/version?appkey=%KEY%") << 405;
    QTest::newRow("unknown method") << req("BREW", api + "help/version?appkey=%KEY%") << 400;
    // Calls needing a session answer 401 when the token is missing, unknown, malformed or empty.
    QTest::newRow("missing token")
        << req("GET", api + "talk/listfans?appkey=%KEY%&page=1&pagesize=20") << 401;
    QTest::newRow("unknown token")
        << req("GET", api + "talk/listfans?appkey=%KEY%&token=" + QByteArray(64, 'f') +
                          "&page=1&pagesize=20")
        << 401;
    // A token not made of 64 hex characters, such as this quoted text, is refused like an unknown
    // one.
    QTest::newRow("token of wrong shape")
        << req("GET", api + "friend/listfriends?appkey=%KEY%&token=x'or'1'='1&page=1") << 401;
    QTest::newRow("empty token") << req("POST", api + "auth/autologin?appkey=%KEY%&token=", "")
                                 << 401;
    QTest::newRow("missing appkey") << req("GET", api + "help/version") << 400;
    // JSON that does not parse, is not an object, lacks Pass or has a non-string Pass answers 400.
    QTest::newRow("malformed JSON")
        << req("POST", api + "auth/login?appkey=%KEY%", "{\"LoginName\":\"demo\",") << 400;
    QTest::newRow("JSON array") << req("POST", api + "auth/login?appkey=%KEY%", "[1,2]") << 400;
    QTest::newRow("missing Pass") << req("POST", api + "auth/login?appkey=%KEY%",
                                         "{\"LoginName\":\"demo\"}")
                                  << 400;
    QTest::newRow("number as Pass")
        << req("POST", api + "auth/login?appkey=%KEY%", "{\"LoginName\":\"demo\",\"Pass\":5}")
        << 400;
    // Paging and id parameters out of range or not numbers give 400, while a well-formed id with
    // no account gives 404.
    QTest::newRow("page 0")
        << req("GET", api + "talk/listfans?appkey=%KEY%&token=%TOKEN%&page=0&pagesize=20") << 400;
    QTest::newRow("page not a number")
        << req("GET", api + "talk/listfans?appkey=%KEY%&token=%TOKEN%&page=x&pagesize=20") << 400;
    QTest::newRow("page size too big")
        << req("GET", api + "talk/listfans?appkey=%KEY%&token=%TOKEN%&page=1&pagesize=100000")
        << 400;
    QTest::newRow("negative skip")
        << req("GET", api + "talk/listrecents?appkey=%KEY%&token=%TOKEN%&skip=-20&limit=20") << 400;
    QTest::newRow("user id not a number")
        << req("GET", api + "profile/getucard?appkey=%KEY%&token=%TOKEN%&userID=abc") << 400;
    QTest::newRow("user id too long")
        << req("GET",
               api + "profile/getucard?appkey=%KEY%&token=%TOKEN%&userID=99999999999999999999")
        << 400;
    QTest::newRow("unknown user id")
        << req("GET", api + "profile/getucard?appkey=%KEY%&token=%TOKEN%&userID=7") << 404;
    QTest::newRow("follow without target")
        << req("POST", api + "profile/concernadd?appkey=%KEY%&token=%TOKEN%", "") << 400;
    // A time of 24:00 or a missing sid is refused with 400.
    QTest::newRow("bad time")
        << req("GET", api + "beauty/getBeautyList?appkey=%KEY%&sid=1&st=24:00&et=00:05") << 400;
    QTest::newRow("missing series")
        << req("GET", api + "beauty/getBeautyList?appkey=%KEY%&st=10:00&et=10:05") << 400;
    // A 200 KiB body is refused with 413.
    QTest::newRow("oversized body")
        << req("POST", api + "auth/login?appkey=%KEY%", QByteArray(200 * 1024, 'x')) << 413;
    // Only two body bytes follow a declared length of 1000000000, so the 413 must come from the
    // header alone, with the service closing the connection.
    QTest::newRow("oversized declared length")
        << QByteArray("POST " + api +
                      "auth/login?appkey=%KEY% HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Length: 1000000000\r\nConnection: close\r\n\r\n{}")
        << 413;
    // A request line without method, target and version answers 400.
    QTest::newRow("garbage request line") << QByteArray("HELLO\r\n\r\n") << 400;
}

void TestKalvoService::badInputIsRefusedAndServiceGoesOn()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // The port and token are known only once the service runs, so rows carry placeholders that are
    // filled in here.
    request.replace("%PORT%", QByteArray::number(m_service->httpPort()));
    request.replace("%KEY%", kAppKey);
    request.replace("%TOKEN%", m_token);
    const HttpAnswer a = httpExchange(m_service->httpPort(), request);
    QCOMPARE(a.status, status);
    QVERIFY(a.closedByService);
    const QJsonObject error = jsonOf(a).object();
    // Every refusal is a JSON object with a non-empty error field; the body is printed if not.
    QVERIFY2(!error.value(QLatin1String("error")).toString().isEmpty(), a.body.constData());
    if (status == 405)
        QVERIFY(!a.headers.value("allow").isEmpty());
    // And the service keeps serving.
    QCOMPARE(get("help/version").status, 200);
}

void TestKalvoService::parallelClients()
{
    // Sixteen connections at once, each a different kind of request: all answered.
    QList<QTcpSocket*> sockets;
    const quint16 port = m_service->httpPort();
    for (int i = 0; i < 16; ++i) {
        // Sockets are parented to the test object, so a failed check that returns early still
        // leaves them owned.
        auto* s = new QTcpSocket(this);
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        sockets.append(s);
    }
    // All sixteen connections are started before the first request is written; odd ones ask for
    // page 2 of demo's fans, even ones for a picture /pics/middle/4/ named 1000 + i with .jpg.
    for (int i = 0; i < sockets.size(); ++i) {
        QVERIFY(sockets.at(i)->waitForConnected(30000));
        const QByteArray target = i % 2 ? "/apps/veziror/talk/listfans?appkey=" + kAppKey +
                                              "&token=" + m_token + "&page=2&pagesize=20"
                                        : "/pics/middle/4/" + QByteArray::number(1000 + i) + ".jpg";
        sockets.at(i)->write(httpRequest(port, "GET", target));
    }
    for (QTcpSocket* s : std::as_const(sockets)) {
        QByteArray raw;
        // Each socket is read until the service closes it, and every answer must begin with a 200
        // status line.
        while (s->state() != QAbstractSocket::UnconnectedState && s->waitForReadyRead(30000))
            raw += s->readAll();
        raw += s->readAll();
        QVERIFY2(raw.startsWith("HTTP/1.1 200"), raw.left(80).constData());
        delete s;
    }
}

void TestKalvoService::secondServiceOnTakenPortFails()
{
    ServiceProcess second(m_service->databasePath());
    QVERIFY(!second.start(m_service->httpPort(), 0));
    QVERIFY(second.waitForExit() != 0);
    QVERIFY(second.errorOutput().contains("cannot bind"));
    // The running service must still answer after the failed second start.
    QCOMPARE(get("help/version").status, 200);
}

void TestKalvoService::restartKeepsAccountsAndSessions()
{
    const QByteArray demo5 = login("demo5");
    // demo5 follows demo3 before the stop, Result 0 meaning the follow was made.
    QCOMPARE(jsonOf(post("profile/concernadd", "targetUserID=" + QByteArray::number(kDemo3), demo5))
                 .object()
                 .value(QLatin1String("Result"))
                 .toInt(-1),
             0);
    QVERIFY(m_service->stop());

    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    QVERIFY(!m_service->errorOutput().contains("created")); // not seeded again
    // The seeded accounts still sign in after the restart.
    QVERIFY(!login("demo").isEmpty());
    // Sessions and follows survive the restart.
    const HttpAnswer a = post("auth/autologin", {}, demo5);
    QCOMPARE(a.status, 200);
    // Only the lowest bit of Result is compared, the bit that value 1, demo5 following demo3,
    // sets.
    QCOMPARE(jsonOf(get("profile/isconcerned", "targetUserID=" + QByteArray::number(kDemo3), demo5))
                     .object()
                     .value(QLatin1String("Result"))
                     .toInt(-1) &
                 1,
             1);
    // m_token is replaced by a fresh demo login made against the restarted service.
    m_token = login("demo");
}

QTEST_GUILESS_MAIN(TestKalvoService)
#include "tst_kalvoservice.moc"
