/*
 * Exercises the request classes and records with no network. Requests are built with fixed inputs
 * and asked for their URL and parameters, and recorded answers are passed to parse to check the
 * records they fill. catalogueRequest turns the class names in the test tables into configured
 * requests, so makeUrl and catalogueParams share one set of inputs. TableRequest feeds arbitrary
 * parameter tables through the base class's parameter builder. List requests append to
 * caller-owned lists, so each test deletes what it collected.
 */
#include "tst_net.h"

#include "addconcernrequest.h"
#include "autologinrequest.h"
#include "beautygirlinfo.h"
#include "beautygirlrequest.h"
#include "cancelconcernrequest.h"
#include "cityinfo.h"
#include "concernsrequest.h"
#include "fansrequest.h"
#include "friendsrequest.h"
#include "getconnecttokenrequest.h"
#include "getlocationrequest.h"
#include "getversionrequest.h"
#include "isconcernedrequest.h"
#include "loginrequest.h"
#include "personinfo.h"
#include "personinforequest.h"
#include "recentsrequest.h"
#include "seriesrequest.h"
#include "usercardinfo.h"
#include "usercardinforequest.h"
#include "userinfo.h"
#include "versioninfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Returns the recorded file as UTF-8 text because parse takes a QString; qFatal ends the run if
// the file is absent.
QString answer(const char* name)
{
    QFile file(QStringLiteral(VEREDOD_TEST_DATA "/net/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return QString::fromUtf8(file.readAll());
}

// Every request of the catalogue with fixed inputs, by class name.
std::unique_ptr<RestRequest> catalogueRequest(const QByteArray& name)
{
    if (name == "LoginRequest") {
        auto r = std::make_unique<LoginRequest>();
        r->setLoginInfo(QStringLiteral("N"), QStringLiteral("P"));
        // Format 1 makes makeParams emit JSON, which is the form the login body is expected in.
        r->setParamFormat(1);
        return r;
    }
    if (name == "AutoLoginRequest")
        return std::make_unique<AutoLoginRequest>();
    if (name == "GetConnectTokenRequest")
        return std::make_unique<GetConnectTokenRequest>();
    if (name == "RecentsRequest") {
        auto r = std::make_unique<RecentsRequest>();
        r->setPage(3);
        return r;
    }
    if (name == "FansRequest")
        return std::make_unique<FansRequest>();
    if (name == "FriendsRequest") {
        auto r = std::make_unique<FriendsRequest>();
        r->setPage(2);
        return r;
    }
    if (name == "ConcernsRequest") {
        auto r = std::make_unique<ConcernsRequest>();
        r->setPage(1);
        return r;
    }
    if (name == "PersonInfoRequest") {
        auto r = std::make_unique<PersonInfoRequest>();
        r->setUserId(Q_INT64_C(9007199254740993));
        return r;
    }
    if (name == "UserCardInfoRequest") {
        auto r = std::make_unique<UserCardInfoRequest>();
        r->setUserId(42);
        return r;
    }
    if (name == "IsConcernedRequest") {
        auto r = std::make_unique<IsConcernedRequest>();
        r->setTargetUserId(-7);
        return r;
    }
    if (name == "AddConcernRequest") {
        auto r = std::make_unique<AddConcernRequest>();
        r->setTargetUserId(42);
        return r;
    }
    if (name == "CancelConcernRequest") {
        auto r = std::make_unique<CancelConcernRequest>();
        r->setTargetUserId(Q_INT64_C(5000000000));
        return r;
    }
    if (name == "SeriesRequest")
        return std::make_unique<SeriesRequest>();
    if (name == "BeautyGirlRequest") {
        auto r = std::make_unique<BeautyGirlRequest>();
        r->setParameters(3, QStringLiteral("09:59"), QStringLiteral("10:10"));
        return r;
    }
    if (name == "GetVersionRequest")
        return std::make_unique<GetVersionRequest>();
    if (name == "GetLocationRequest")
        return std::make_unique<GetLocationRequest>();
    return nullptr;
}

// Parameters straight from the test table.
class TableRequest : public RestRequest
{
public:
    // Pairs of key then value. The loops in initParams stop at i + 1 < size, so a trailing key
    // without a value is ignored.
    QStringList text; // key, value, key, value...
    // Same layout as text but stored as raw params, which JSON writes unquoted and the form format
    // leaves out.
    QStringList raw;

protected:
    void initParams() override
    {
        for (int i = 0; i + 1 < text.size(); i += 2)
            m_stringParams.insert(text.at(i), text.at(i + 1));
        for (int i = 0; i + 1 < raw.size(); i += 2)
            m_rawParams.insert(raw.at(i), raw.at(i + 1));
    }
};

} // namespace

void TestNet::userInfoSession()
{
    UserInfo* user = UserInfo::instance();
    QCOMPARE(UserInfo::instance(), user);
    // A fresh session has id -1 and is not signed in; init recreates the singleton before each
    // test.
    QCOMPARE(user->userid(), qint64(-1));
    QVERIFY(!user->islogined());

    QSignalSpy moved(user, &UserInfo::changeLocationSig);
    // Setting the same city twice emits changeLocationSig once; it fires only when the city
    // changes.
    user->setCityAddr(QStringLiteral("杭州"));
    user->setCityAddr(QStringLiteral("杭州"));
    QCOMPARE(moved.count(), 1);
    user->setCityAddr(QStringLiteral("北京"));
    QCOMPARE(moved.count(), 2);

    user->setUserid(Q_INT64_C(9007199254740993));
    user->setAutoToken(QStringLiteral("tok"));
    user->setServerPort(18091);
    QCOMPARE(user->userid(), Q_INT64_C(9007199254740993));
    // clear sets the id back to -1, empties authToken and sets the port to 0.
    user->clear();
    QCOMPARE(user->userid(), qint64(-1));
    QVERIFY(user->authToken().isEmpty());
    QCOMPARE(user->serverPort(), 0);

    user->setUserid(7);
    // cleanup destroys the singleton, so the next instance() starts from defaults rather than from
    // id 7.
    UserInfo::cleanup();
    QCOMPARE(UserInfo::instance()->userid(), qint64(-1));
}

void TestNet::makeUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("url");

    const QString local = QStringLiteral("http://127.0.0.1:18090/apps/veziror/");
    const QList<QPair<QByteArray, QString>> paths = {
        {"LoginRequest", "auth/login"},
        {"AutoLoginRequest", "auth/autologin"},
        {"GetConnectTokenRequest", "auth/getConnectToken"},
        {"RecentsRequest", "talk/listrecents"},
        {"FansRequest", "talk/listfans"},
        {"FriendsRequest", "friend/listfriends"},
        {"ConcernsRequest", "friend/listconcerns"},
        {"PersonInfoRequest", "profile/get"},
        {"UserCardInfoRequest", "profile/getucard"},
        {"IsConcernedRequest", "profile/isconcerned"},
        {"AddConcernRequest", "profile/concernadd"},
        {"CancelConcernRequest", "profile/concerncancel"},
        {"SeriesRequest", "beauty/getSeries"},
        {"BeautyGirlRequest", "beauty/getBeautyList"},
        {"GetVersionRequest", "help/version"},
        {"GetLocationRequest", "help/getiplocation"},
    };
    for (const auto& p : paths)
        QTest::newRow(p.first.constData()) << QString() << p.first << local + p.second;
    QTest::newRow("host with port")
        << QStringLiteral("svc.test:8080") << QByteArray("FriendsRequest")
        << QStringLiteral("http://svc.test:8080/apps/veziror/friend/listfriends");
    QTest::newRow("host without port")
        << QStringLiteral("svc.test") << QByteArray("FriendsRequest")
        << QStringLiteral("http://svc.test/apps/veziror/friend/listfriends");
}

void TestNet::makeUrl()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, request);
    QFETCH(QString, url);
    RestRequest::setHost(host);
    auto r = catalogueRequest(request);
    QVERIFY(r);
    QCOMPARE(r->makeUrl().toString(), url);
    // Built again from the relative path, not stacked on the full one.
    QCOMPARE(r->makeUrl().toString(), url);
    QCOMPARE(QStringLiteral("http://") + RestRequest::host() + r->path(), url);
}

void TestNet::makeParams_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QStringList>("raw");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("form, empty") << 0 << QStringList() << QStringList() << QByteArray();
    QTest::newRow("json, empty") << 1 << QStringList() << QStringList() << QByteArray("{}");
    QTest::newRow("form, key order")
        << 0 << QStringList{"b", "2", "a", "1"} << QStringList() << QByteArray("a=1&b=2");
    QTest::newRow("form ignores raw")
        << 0 << QStringList{"b", "2"} << QStringList{"a", "1"} << QByteArray("b=2");
    QTest::newRow("form, text as given") << 0 << QStringList{"n", "张 \"三\"&x"} << QStringList()
                                         << QByteArray("n=\xe5\xbc\xa0 \"\xe4\xb8\x89\"&x");
    QTest::newRow("json, text before raw") << 1 << QStringList{"b", "2"} << QStringList{"a", "1"}
                                           << QByteArray("{\"b\":\"2\",\"a\":1}");
    QTest::newRow("json, each group in key order")
        << 1 << QStringList{"z", "1", "y", "2"} << QStringList{"d", "true", "c", "3.5"}
        << QByteArray("{\"y\":\"2\",\"z\":\"1\",\"c\":3.5,\"d\":true}");
    // The injected ","Pass":" stays inside the LoginName string, so a login name cannot add or
    // override a field.
    QTest::newRow("json, quotes escaped")
        << 1 << QStringList{"LoginName", "a\",\"Pass\":\"x", "Pass", "p\\q"} << QStringList()
        << QByteArray("{\"LoginName\":\"a\\\",\\\"Pass\\\":\\\"x\",\"Pass\":\"p\\\\q\"}");
    QTest::newRow("json, key escaped")
        << 1 << QStringList{"k\"", "v"} << QStringList() << QByteArray("{\"k\\\"\":\"v\"}");
    QTest::newRow("json, control characters")
        << 1 << QStringList{"m", QStringLiteral("a\nb\tc") + QChar(0x01)} << QStringList()
        << QByteArray("{\"m\":\"a\\nb\\tc\\u0001\"}");
    QTest::newRow("json, UTF-8 kept") << 1 << QStringList{"n", "张三"} << QStringList()
                                      << QByteArray("{\"n\":\"\xe5\xbc\xa0\xe4\xb8\x89\"}");
}

void TestNet::makeParams()
{
    QFETCH(int, format);
    TableRequest r;
    QFETCH(QStringList, text);
    QFETCH(QStringList, raw);
    r.text = text;
    r.raw = raw;
    r.setParamFormat(format);
    const QByteArray params = r.makeParams();
    QTEST(params, "expected");
    // The round trip runs only when raw is empty, because raw values are not strings. The size
    // check shows that escaping produced no extra key.
    if (format == 1 && raw.isEmpty()) {
        // What the service reads back is what was put in.
        QJsonParseError error;
        const QVariantMap map = QJsonDocument::fromJson(params, &error).toVariant().toMap();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (int i = 0; i + 1 < text.size(); i += 2)
            QCOMPARE(map.value(text.at(i)).toString(), text.at(i + 1));
        QCOMPARE(map.size(), text.size() / 2);
    }
}

// Requests that take no input give an empty array. Pages hold 20 entries: RecentsRequest page 3
// gives limit=20&skip=60, while the others send page and pagesize directly.
void TestNet::catalogueParams_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("params");

    QTest::newRow("login") << QByteArray("LoginRequest")
                           << QByteArray("{\"LoginName\":\"N\",\"Pass\":\"P\"}");
    QTest::newRow("autologin") << QByteArray("AutoLoginRequest") << QByteArray();
    QTest::newRow("connect token") << QByteArray("GetConnectTokenRequest") << QByteArray();
    QTest::newRow("recents page 3")
        << QByteArray("RecentsRequest") << QByteArray("limit=20&skip=60");
    QTest::newRow("fans page 0") << QByteArray("FansRequest") << QByteArray("page=0&pagesize=20");
    QTest::newRow("friends page 2")
        << QByteArray("FriendsRequest") << QByteArray("page=2&pagesize=20");
    QTest::newRow("concerns page 1")
        << QByteArray("ConcernsRequest") << QByteArray("page=1&pagesize=20");
    QTest::newRow("person, 64-bit id")
        << QByteArray("PersonInfoRequest") << QByteArray("userID=9007199254740993");
    QTest::newRow("user card") << QByteArray("UserCardInfoRequest") << QByteArray("userID=42");
    QTest::newRow("is concerned") << QByteArray("IsConcernedRequest")
                                  << QByteArray("targetUserID=-7");
    QTest::newRow("follow") << QByteArray("AddConcernRequest") << QByteArray("targetUserID=42");
    QTest::newRow("unfollow, 64-bit id")
        << QByteArray("CancelConcernRequest") << QByteArray("targetUserID=5000000000");
    QTest::newRow("series") << QByteArray("SeriesRequest") << QByteArray();
    QTest::newRow("photos") << QByteArray("BeautyGirlRequest")
                            << QByteArray("et=10:10&sid=3&st=09:59");
    QTest::newRow("version") << QByteArray("GetVersionRequest") << QByteArray();
    QTest::newRow("location") << QByteArray("GetLocationRequest") << QByteArray();
}

void TestNet::catalogueParams()
{
    QFETCH(QByteArray, request);
    auto r = catalogueRequest(request);
    QVERIFY(r);
    QTEST(r->makeParams(), "params");
    // Asked twice, the parameters do not pile up.
    QTEST(r->makeParams(), "params");
}

// The base RestRequest accepts any well-formed JSON object or array and rejects empty, HTML or
// truncated text.
void TestNet::parseRefusesBadAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("html") << answer("not_json.txt") << false;
    QTest::newRow("cut short") << QStringLiteral("{\"Result\":") << false;
    QTest::newRow("object") << QStringLiteral("{}") << true;
    QTest::newRow("array") << QStringLiteral("[]") << true;
}

void TestNet::parseRefusesBadAnswers()
{
    QFETCH(QString, text);
    RestRequest base;
    QTEST(base.parse(text), "ok");
    // A rejected parse sets neither an error code nor a message.
    QCOMPARE(base.errorCode(), 0);
    QVERIFY(base.errorMessage().isEmpty());
}

void TestNet::loginAnswer()
{
    UserInfo* user = UserInfo::instance();
    LoginRequest request;
    request.setUserInfo(user);
    // login.json fills the shared UserInfo: the 64-bit id comes through exactly, and the quotes in
    // the real name arrive unescaped.
    QVERIFY(request.parse(answer("login.json")));
    QCOMPARE(user->authToken(), QStringLiteral("a1f21ceeaab95adb242958711c60b9f0"));
    QCOMPARE(user->userid(), Q_INT64_C(9007199254740993));
    QCOMPARE(user->userName(), QStringLiteral("demo"));
    QCOMPARE(user->realName(), QStringLiteral("演示 \"一号\""));
    QCOMPARE(user->faceUrl(), QStringLiteral("http://127.0.0.1:18090/faces/demo.png"));
    QCOMPARE(user->serverIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(user->serverPort(), 18091);
    QCOMPARE(user->serverToken(), QStringLiteral("c0ffee00c0ffee00c0ffee00c0ffee00"));

    // The automatic sign-in reads the same answer.
    UserInfo::cleanup();
    // cleanup runs first, so the id checked after AutoLoginRequest's parse cannot be left over
    // from LoginRequest.
    AutoLoginRequest again;
    again.setUserInfo(UserInfo::instance());
    QVERIFY(again.parse(answer("login.json")));
    QCOMPARE(UserInfo::instance()->userid(), Q_INT64_C(9007199254740993));
}

void TestNet::loginAnswerWithoutKeys()
{
    UserInfo* user = UserInfo::instance();
    user->setAutoToken(QStringLiteral("old"));
    LoginRequest request;
    request.setUserInfo(user);
    // An empty object still succeeds, and missing keys overwrite earlier values: the old token is
    // cleared and the id becomes 0, not the -1 of a fresh session.
    QVERIFY(request.parse(QStringLiteral("{}")));
    QVERIFY(user->authToken().isEmpty());
    QCOMPARE(user->userid(), qint64(0));
    QCOMPARE(user->serverPort(), 0);
}

void TestNet::connectTokenAnswer()
{
    UserInfo* user = UserInfo::instance();
    GetConnectTokenRequest request;
    request.setUserInfo(user);
    // connecttoken.json replaces the server address, port and token with values that differ from
    // login.json's.
    QVERIFY(request.parse(answer("connecttoken.json")));
    QCOMPARE(user->serverIP(), QStringLiteral("127.0.0.2"));
    QCOMPARE(user->serverPort(), 18092);
    QCOMPARE(user->serverToken(), QStringLiteral("0123456789abcdef0123456789abcdef"));
}

void TestNet::personListAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    for (const char* name : {"RecentsRequest", "FansRequest", "FriendsRequest", "ConcernsRequest"})
        QTest::newRow(name) << QByteArray(name);
}

void TestNet::personListAnswers()
{
    QFETCH(QByteArray, request);
    auto* earlier = new PersonInfo;
    earlier->setUserName(QStringLiteral("earlier"));
    QList<PersonInfo*> list{earlier};

    auto r = catalogueRequest(request);
    // Each of the four list requests is a ListsRequest, whose setList directs parsing into the
    // caller's list.
    auto* lists = qobject_cast<ListsRequest*>(r.get());
    QVERIFY(lists);
    lists->setList(&list);
    // An empty array adds nothing and keeps the earlier entry.
    QVERIFY(r->parse(answer("empty_array.json")));
    QCOMPARE(list.size(), 1);

    // Parsed persons are appended after what the list already held (1 + 2 = 3), with the earlier
    // pointer left at index 0.
    QVERIFY(r->parse(answer("persons.json")));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0), earlier);
    const PersonInfo* first = list.at(1);
    QCOMPARE(first->userId(), qint64(12));
    QCOMPARE(first->userName(), QStringLiteral("demo2"));
    QCOMPARE(first->nickName(), QStringLiteral("小二"));
    QCOMPARE(first->face(), QStringLiteral("http://127.0.0.1:18090/faces/demo2.png"));
    QCOMPARE(first->gender(), 1);
    // Markup in the status is kept as sent.
    QCOMPARE(first->latestStatus(), QStringLiteral("在线 <b>hi</b>"));
    QVERIFY(!first->isOnline());
    // 4294967298 is 2^32 + 2, which checks ids above 32 bits.
    QCOMPARE(list.at(2)->userId(), Q_INT64_C(4294967298));
    QCOMPARE(list.at(2)->gender(), 2);
    qDeleteAll(list);
}

void TestNet::personInfoAnswer()
{
    PersonInfo person;
    PersonInfoRequest request;
    // Without a person to fill, parse fails even on a valid answer.
    QVERIFY(!request.parse(answer("person.json"))); // no record to fill
    request.setPerson(&person);
    QVERIFY(request.parse(answer("person.json")));
    QCOMPARE(person.userId(), Q_INT64_C(5000000000));
    QCOMPARE(person.userName(), QStringLiteral("demo6"));
    QCOMPARE(person.nickName(), QStringLiteral("六号"));
    QCOMPARE(person.gender(), 2);
    QCOMPARE(person.latestStatus(), QStringLiteral("随时回复"));
}

void TestNet::userCardAnswer()
{
    UserCardInfo card;
    UserCardInfoRequest request;
    request.setCard(&card);
    QVERIFY(request.parse(answer("usercard.json")));
    QCOMPARE(card.userId(), Q_INT64_C(8589934593));
    QCOMPARE(card.userName(), QStringLiteral("demo4"));
    QCOMPARE(card.nickName(), QStringLiteral("四号"));
    QCOMPARE(card.gender(), 1);
    QCOMPARE(card.address(), QStringLiteral("杭州"));
    QCOMPARE(card.numFans(), 21);
    QCOMPARE(card.numConcern(), 3);
    QCOMPARE(card.numFriends(), 2);
    QCOMPARE(card.latestStatus(), QStringLiteral("出门了"));
    QCOMPARE(card.isConcerned(), 1);
    QCOMPARE(card.face(), QStringLiteral("http://127.0.0.1:18090/faces/demo4.png"));
}

void TestNet::isConcernedAppends()
{
    QString result;
    IsConcernedRequest request;
    request.setResult(&result);
    QVERIFY(request.parse(answer("isconcerned.json")));
    // The result is appended, not replaced: "1" from isconcerned.json, then "0" from
    // concern_ok.json, gives "10".
    QCOMPARE(result, QStringLiteral("1"));
    QVERIFY(request.parse(answer("concern_ok.json")));
    QCOMPARE(result, QStringLiteral("10"));
}

// Each concern request is tried against an accepted, a refused and a non-JSON answer, and only the
// accepted one succeeds.
void TestNet::concernAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ok");
    for (const char* name : {"AddConcernRequest", "CancelConcernRequest"}) {
        QTest::addRow("%s accepted", name) << QByteArray(name) << "concern_ok.json" << true;
        QTest::addRow("%s refused", name) << QByteArray(name) << "concern_refused.json" << false;
        QTest::addRow("%s not json", name) << QByteArray(name) << "not_json.txt" << false;
    }
}

void TestNet::concernAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, file);
    auto r = catalogueRequest(request);
    QTEST(r->parse(answer(file.toLatin1().constData())), "ok");
    // The service's message is not used: a refusal reads as code 0 without text.
    QCOMPARE(r->errorCode(), 0);
    QVERIFY(r->errorMessage().isEmpty());
}

void TestNet::seriesAnswer()
{
    QList<CityInfo*> list;
    SeriesRequest request;
    request.setList(&list);
    // Each city becomes a new CityInfo appended to the list, which the test then owns and deletes.
    QVERIFY(request.parse(answer("series.json")));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)->city(), QStringLiteral("北京"));
    QCOMPARE(list.at(0)->id(), 1);
    QCOMPARE(list.at(2)->city(), QStringLiteral("杭州"));
    QCOMPARE(list.at(2)->id(), 7);
    qDeleteAll(list);
}

void TestNet::beautyGirlAnswer()
{
    QList<BeautyGirlInfo*> list;
    BeautyGirlRequest request;
    request.setList(&list);
    QVERIFY(request.parse(answer("beautylist.json")));
    QCOMPARE(list.size(), 2);
    const BeautyGirlInfo* g = list.at(0);
    QCOMPARE(g->pcbId(), 1405);
    QCOMPARE(g->giftNum(), 3);
    QCOMPARE(g->fansNum(), 120);
    QCOMPARE(g->bigPhoto(), QStringLiteral("http://127.0.0.1:18090/photos/7/1405/big.jpg"));
    QCOMPARE(g->middlePhoto(), QStringLiteral("http://127.0.0.1:18090/photos/7/1405/middle.jpg"));
    QCOMPARE(g->smallPhoto(), QStringLiteral("http://127.0.0.1:18090/photos/7/1405/small.jpg"));
    QCOMPARE(g->birthday(), QStringLiteral("1995-05-01"));
    QCOMPARE(g->birthplace(), QStringLiteral("杭州"));
    QCOMPARE(g->constellation(), QStringLiteral("金牛座"));
    QCOMPARE(g->head(), QStringLiteral("http://127.0.0.1:18090/faces/g1405.png"));
    QCOMPARE(g->height(), QStringLiteral("168"));
    QCOMPARE(g->job(), QStringLiteral("设计师"));
    QCOMPARE(g->medal(), QStringLiteral("星"));
    QCOMPARE(g->nickName(), QStringLiteral("小雨"));
    QCOMPARE(g->showTime(), QStringLiteral("14:05"));
    QCOMPARE(g->spaceUrl(), QStringLiteral("http://127.0.0.1:18090/space/1405"));
    QCOMPARE(g->takeAddress(), QStringLiteral("西湖"));
    QCOMPARE(g->takeCity(), QStringLiteral("杭州"));
    QCOMPARE(g->userName(), QStringLiteral("girl1405"));
    QCOMPARE(list.at(1)->pcbId(), 1406);
    QVERIFY(list.at(1)->bigPhoto().isEmpty());
    qDeleteAll(list);
}

void TestNet::versionAnswer()
{
    VersionInfo info;
    GetVersionRequest request;
    request.setVersionInfo(&info);
    QVERIFY(request.parse(answer("version.json")));
    QCOMPARE(info.version(), QStringLiteral("2.0.10"));
    QCOMPARE(info.summary(), QStringLiteral("修复了若干问题。\n新增：时钟皮肤。"));
    QCOMPARE(info.sha256(),
             QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
}

void TestNet::locationAnswer()
{
    QString location = QStringLiteral("=");
    GetLocationRequest request;
    request.setLocation(&location);
    QVERIFY(request.parse(answer("location.json")));
    // The location is appended to what the string already held, so "=" becomes "=杭州".
    QCOMPARE(location, QStringLiteral("=杭州"));
}
