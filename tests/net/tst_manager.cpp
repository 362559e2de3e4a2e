/*
 * Drives RequestManager end to end against a ScriptedServer on loopback. Each test points
 * RestRequest's shared host at the server, queues canned answers and calls a manager method. It
 * then compares the raw bytes the server received with what the manager and UserInfo hold
 * afterwards. The static helpers encodeQueryText and makeQuery are checked from tables without a
 * server. Other tests watch finishedSig and error through recordSignals, capture logged messages
 * to check that tokens and kHash never appear, and use RefusedPort and DrippingServer to force the
 * unreachable and timed-out cases that failureReasons maps to RequestManager::Failure values.
 */
#include "tst_net.h"

#include "drippingserver.h"
#include "personinfo.h"
#include "refusedport.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "scriptedserver.h"
#include "servicesettings.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "versioninfo.h"

#include <QFile>
#include <QMutex>
#include <QTest>

namespace {

// Sent as the password in the sign-in tests, and one of the strings secretsNeverLogged requires to
// be absent from every logged message.
const QByteArray kHash = "e10adc3949ba59abbe56e057f20f883e";

// Reads a recorded answer from the test data tree; qFatal stops the whole run when a file is
// absent, so no test proceeds against a missing fixture.
QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(VEREDOD_TEST_DATA "/net/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return file.readAll();
}

// Everything before the first CRLF: method, target and version. If no CRLF is found, indexOf gives
// -1 and left(-1) returns the whole array.
QByteArray requestLine(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n"));
}

// The bytes after the blank line that ends the headers, so an empty result means the request
// carried no body.
QByteArray requestBody(const QByteArray& request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// Points every request at the scripted server.
void useServer(const ScriptedServer& server)
{
    // The host is static on RestRequest, so it applies to every request in the process until init
    // clears it before the next test.
    RestRequest::setHost(QStringLiteral("127.0.0.1:%1").arg(server.port()));
}

// Signals in the order they came.
QStringList* recordSignals(RequestManager& manager)
{
    // Heap allocated so it outlives this function; the lambdas hold the pointer and the destroyed
    // connection frees it, so the returned list may be read only while the manager lives.
    auto* events = new QStringList;
    QObject::connect(&manager, &RequestManager::finishedSig, &manager,
                     [events] { events->append(QStringLiteral("finished")); });
    // Each error becomes "error <code> <message>", so an empty message leaves a trailing space, as
    // in the "error 0 " rows of signalOrder_data.
    QObject::connect(&manager, &RequestManager::error, &manager, [events](int code, QString msg) {
        events->append(QStringLiteral("error %1 %2").arg(code).arg(msg));
    });
    QObject::connect(&manager, &QObject::destroyed, [events] { delete events; });
    return events;
}

// Guards g_log, since a message handler can be called from whichever thread logs.
QMutex g_logMutex;
QStringList g_log;

// Keeps only the message text and drops type and context, so the checks search just what the code
// passed to the logger.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_logMutex);
    g_log.append(message);
}

} // namespace

// Rows cover text that must survive unchanged (= & : - and well-formed %XX) and text that must be
// escaped. In "escapes", %41 stays while the % of %zz and of the cut-off %4 each becomes %25. In
// "line break", CR, LF and space become %0D%0A%20, so the text cannot end the request line early.
void TestNet::encodeQueryText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("form text") << QByteArray("page=2&pagesize=20")
                               << QByteArray("page=2&pagesize=20");
    QTest::newRow("times") << QByteArray("et=10:10&sid=3&st=09:59")
                           << QByteArray("et=10:10&sid=3&st=09:59");
    QTest::newRow("blank") << QByteArray("n=a b") << QByteArray("n=a%20b");
    QTest::newRow("quotes") << QByteArray("n=\"x\"") << QByteArray("n=%22x%22");
    QTest::newRow("UTF-8") << QByteArray("n=\xe5\xbc\xa0") << QByteArray("n=%E5%BC%A0");
    QTest::newRow("escapes") << QByteArray("p=%41%zz%4") << QByteArray("p=%41%25zz%254");
    QTest::newRow("fragment") << QByteArray("p=a#b") << QByteArray("p=a%23b");
    QTest::newRow("line break") << QByteArray("p=a\r\nb HTTP/1.1")
                                << QByteArray("p=a%0D%0Ab%20HTTP/1.1");
    QTest::newRow("negative id") << QByteArray("targetUserID=-7") << QByteArray("targetUserID=-7");
}

void TestNet::encodeQueryText()
{
    QFETCH(QByteArray, text);
    QTEST(RequestManager::encodeQueryText(text), "encoded");
}

// Field order is appkey, then token only when it is non-empty, then params as given. The last row
// shows the token fully escaped (& = + become %26 %3D %2B) so it cannot add query fields, while
// params keep their & and =.
void TestNet::makeQuery_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("query");

    const QByteArray base = "http://127.0.0.1:18090/apps/veziror/friend/listfriends";
    QTest::newRow("no token") << QString() << QByteArray() << base + "?appkey=KEY";
    QTest::newRow("token") << QStringLiteral("TOK") << QByteArray()
                           << base + "?appkey=KEY&token=TOK";
    QTest::newRow("params") << QStringLiteral("TOK") << QByteArray("page=2&pagesize=20")
                            << base + "?appkey=KEY&token=TOK&page=2&pagesize=20";
    QTest::newRow("params, no token")
        << QString() << QByteArray("page=2&pagesize=20") << base + "?appkey=KEY&page=2&pagesize=20";
    QTest::newRow("token cannot add fields")
        << QStringLiteral("a&b=c+d") << QByteArray() << base + "?appkey=KEY&token=a%26b%3Dc%2Bd";
}

void TestNet::makeQuery()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, params);
    const QUrl url(QStringLiteral("http://127.0.0.1:18090/apps/veziror/friend/listfriends"));
    QTEST(RequestManager::makeQuery(url, QStringLiteral("KEY"), token, params), "query");
}

void TestNet::getSendsKeyTokenAndParams()
{
    ScriptedServer server;
    useServer(server);
    // The whole GET is the request line, Host and Connection: close with nothing else, so any
    // extra header on GETs breaks the first comparison.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";

    // Set before the manager is built, because the manager copies the token from UserInfo at
    // construction, as the next check shows.
    UserInfo::instance()->setAutoToken(QStringLiteral("TOK"));
    RequestManager manager;
    QCOMPARE(manager.token(), QStringLiteral("TOK")); // taken from the session when built
    manager.setAppkey(QStringLiteral("KEY"));

    QList<PersonInfo*> list;
    server.enqueueJson(recorded("persons.json"));
    QVERIFY(manager.getfriends(2, &list));
    QCOMPARE(server.lastRequest(),
             "GET /apps/veziror/friend/listfriends?appkey=KEY&token=TOK&page=2&pagesize=20 "
             "HTTP/1.1\r\n" +
                 host + "Connection: close\r\n\r\n");
    QCOMPARE(list.size(), 2);

    server.enqueueJson("[]");
    // Page 3 maps to skip=60 with limit=20 (3 × 20). The list still holds 2 because the empty
    // array appends nothing to the entries getfriends added.
    QVERIFY(manager.getrecents(3, &list));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/talk/listrecents?appkey=KEY&token=TOK&limit=20&skip=60 HTTP/1.1");
    QCOMPARE(list.size(), 2);

    server.enqueueJson("[]");
    // Parameters come out in key order (et, sid, st), not in the order the arguments were passed.
    QVERIFY(manager.getbeautygirls(3, QStringLiteral("09:59"), QStringLiteral("10:10"), nullptr));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/beauty/getBeautyList?appkey=KEY&token=TOK&et=10:10&sid=3&st=09:59 "
             "HTTP/1.1");

    UserCardInfo card;
    server.enqueueJson(recorded("usercard.json"));
    // 2^53+1 cannot round-trip through a double, so an exact match in the query shows the id stays
    // a 64-bit integer. The card id compared below comes from usercard.json, not from the request.
    QVERIFY(manager.getUserCardInfo(Q_INT64_C(9007199254740993), &card));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/profile/getucard?appkey=KEY&token=TOK&userID=9007199254740993 "
             "HTTP/1.1");
    QCOMPARE(card.userId(), Q_INT64_C(8589934593));

    // Signed out: the query carries the key alone.
    manager.setToken(QString());
    server.enqueueJson("[]");
    QVERIFY(manager.getseries(nullptr));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/beauty/getSeries?appkey=KEY HTTP/1.1");
    qDeleteAll(list);
}

void TestNet::loginPostsJsonAndKeepsToken()
{
    ScriptedServer server;
    useServer(server);
    UserInfo* user = UserInfo::instance();
    RequestManager manager;

    // A refused sign-in keeps the manager signed out.
    server.enqueue("HTTP/1.1 403 Forbidden\r\n\r\n");
    // A 403 makes login return false and leaves the manager's token empty.
    QVERIFY(!manager.login(QStringLiteral("demo"), QString::fromLatin1(kHash),
                           QStringLiteral("KEY2"), user));
    QVERIFY(manager.token().isEmpty());

    server.enqueueJson(recorded("login.json"));
    // The quote in the login name checks that the JSON body escapes it as \" rather than ending
    // the string there.
    QVERIFY(manager.login(QStringLiteral("de\"mo"), QString::fromLatin1(kHash),
                          QStringLiteral("KEY2"), user));
    const QByteArray body = "{\"LoginName\":\"de\\\"mo\",\"Pass\":\"" + kHash + "\"}";
    // Exact bytes: Content-Type with this casing, Content-Length equal to the body size, and no
    // token in the query since the manager had none.
    QCOMPARE(server.lastRequest(), "POST /apps/veziror/auth/login?appkey=KEY2 HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:" +
                                       QByteArray::number(server.port()) +
                                       "\r\n"
                                       "Content-Type: Application/JSON\r\n"
                                       "Content-Length: " +
                                       QByteArray::number(body.size()) +
                                       "\r\n"
                                       "Connection: close\r\n\r\n" +
                                       body);
    // A successful login adopts the appkey it was given, on both the manager and UserInfo, and
    // takes its token from login.json.
    QCOMPARE(manager.appkey(), QStringLiteral("KEY2"));
    QCOMPARE(user->appkey(), QStringLiteral("KEY2"));
    QCOMPARE(manager.token(), QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
    QCOMPARE(user->userid(), Q_INT64_C(9007199254740993));

    server.enqueueJson("[]");
    QVERIFY(manager.getfans(0, nullptr));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/talk/listfans?appkey=KEY2&token=a1b2c3d4e5f60718293a4b5c6d7e8f90"
             "&page=0&pagesize=20 HTTP/1.1");
}

void TestNet::autologinUsesSavedToken()
{
    ScriptedServer server;
    useServer(server);
    RequestManager manager;
    server.enqueueJson(recorded("login.json"));
    // The saved token travels in the query, and the POST carries an explicit Content-Length: 0
    // with an empty body.
    QVERIFY(
        manager.autologin(QStringLiteral("SAVED"), QStringLiteral("KEY"), UserInfo::instance()));
    const QByteArray request = server.lastRequest();
    QCOMPARE(requestLine(request),
             "POST /apps/veziror/auth/autologin?appkey=KEY&token=SAVED HTTP/1.1");
    QVERIFY(request.contains("\r\nContent-Length: 0\r\n"));
    QVERIFY(requestBody(request).isEmpty());
    // Afterwards the manager holds the token from the answer rather than SAVED, and UserInfo holds
    // the answer's server token.
    QCOMPARE(manager.token(), QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
    QCOMPARE(UserInfo::instance()->serverToken(),
             QStringLiteral("c0ffee00c0ffee00c0ffee00c0ffee00"));
}

// Pairs follow or unfollow with an answer. A 200 whose body is concern_refused.json fails just
// like a 404, so a 200 status alone does not make the call succeed.
void TestNet::concernParamsInQueryOnce_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");

    const QByteArray okAnswer = "HTTP/1.1 200 OK\r\n\r\n{\"Result\":0}";
    const QByteArray refused = "HTTP/1.1 200 OK\r\n\r\n" + recorded("concern_refused.json");
    const QByteArray missing = "HTTP/1.1 404 Not Found\r\n\r\n";
    QTest::newRow("follow accepted") << true << okAnswer << true;
    QTest::newRow("follow refused") << true << refused << false;
    QTest::newRow("follow, transport failure") << true << missing << false;
    QTest::newRow("unfollow accepted") << false << okAnswer << true;
    QTest::newRow("unfollow, transport failure") << false << missing << false;
}

void TestNet::concernParamsInQueryOnce()
{
    QFETCH(bool, follow);
    QFETCH(QByteArray, answer);
    ScriptedServer server;
    useServer(server);
    RequestManager manager;
    manager.setAppkey(QStringLiteral("KEY"));
    manager.setToken(QStringLiteral("TOK"));

    server.enqueue(answer);
    // 5000000000 exceeds 32 bits, so the unfollow rows also check that the id is not truncated.
    const bool ok = follow ? manager.addConcern(42) : manager.cancelConcern(Q_INT64_C(5000000000));
    QTEST(ok, "ok");
    const QByteArray request = server.lastRequest();
    QCOMPARE(requestLine(request),
             follow ? QByteArray("POST /apps/veziror/profile/concernadd?appkey=KEY&token=TOK"
                                 "&targetUserID=42 HTTP/1.1")
                    : QByteArray("POST /apps/veziror/profile/concerncancel?appkey=KEY&token=TOK"
                                 "&targetUserID=5000000000 HTTP/1.1"));
    // Concern calls put targetUserID in the query and send an empty body.
    QVERIFY(request.contains("\r\nContent-Length: 0\r\n"));
    QVERIFY(requestBody(request).isEmpty());
    // The flag is clear after the call on every row, success or failure, so it does not carry over
    // to the next POST.
    QVERIFY(!manager.paramsInQuery());

    // The next POST carries its parameters in the body again.
    server.enqueueJson(recorded("login.json"));
    // Login is the next POST. Its JSON body shows the flag really was reset, and the token set at
    // the start still appears in its query.
    QVERIFY(manager.login(QStringLiteral("N"), QStringLiteral("P"), QStringLiteral("KEY"),
                          UserInfo::instance()));
    QCOMPARE(requestLine(server.lastRequest()),
             "POST /apps/veziror/auth/login?appkey=KEY&token=TOK HTTP/1.1");
    QCOMPARE(requestBody(server.lastRequest()), "{\"LoginName\":\"N\",\"Pass\":\"P\"}");
}

// finished always comes before error. Transport failures (404 or unreachable) report code -1 with
// a fixed message. Answers that arrive but fail to parse, are empty or refuse report code 0 with
// no text. Each case runs for GET (isConcerned) and POST (addConcern); the refusal row exists only
// for POST.
void TestNet::signalOrder_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QByteArray>("answer"); // empty: nobody listens
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("events");

    const QStringList done{QStringLiteral("finished")};
    const QStringList transport{QStringLiteral("finished"),
                                QStringLiteral("error -1 send http request error")};
    const QStringList refused{QStringLiteral("finished"), QStringLiteral("error 0 ")};
    for (bool post : {false, true}) {
        const char* m = post ? "post" : "get";
        QTest::addRow("%s, success", m)
            << post << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"Result\":0}") << true << done;
        QTest::addRow("%s, 404", m)
            << post << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n") << false << transport;
        QTest::addRow("%s, not JSON", m)
            << post << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + recorded("not_json.txt")) << false
            << refused;
        QTest::addRow("%s, empty body", m)
            << post << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << false << refused;
        QTest::addRow("%s, unreachable", m) << post << QByteArray() << false << transport;
    }
    QTest::newRow("post, refused by the answer")
        << true << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + recorded("concern_refused.json")) << false
        << refused;
}

void TestNet::signalOrder()
{
    QFETCH(bool, post);
    QFETCH(QByteArray, answer);
    ScriptedServer server;
    const RefusedPort refused; // a bound, never listening port refuses the connection
    // An empty answer sends the request to the refused port instead of the scripted server, giving
    // the unreachable case.
    if (answer.isEmpty()) {
        RestRequest::setHost(refused.host());
    } else {
        useServer(server);
        server.enqueue(answer);
    }
    RequestManager manager;
    QStringList* events = recordSignals(manager);
    QString result;
    const bool ok = post ? manager.addConcern(42) : manager.isConcerned(42, &result);
    QTEST(ok, "ok");
    QTEST(*events, "events");
}

void TestNet::versionWithoutToken()
{
    ScriptedServer server;
    useServer(server);
    RequestManager manager;
    manager.setAppkey(QStringLiteral("KEY"));
    manager.setToken(QStringLiteral("TOK"));
    QStringList* events = recordSignals(manager);

    VersionInfo info;
    server.enqueueJson(recorded("version.json"));
    // getVersion sends only the appkey even though a token is set, and on success emits finished
    // alone.
    QVERIFY(manager.getVersion(&info));
    const QByteArray request = server.lastRequest();
    QCOMPARE(requestLine(request), "GET /apps/veziror/help/version?appkey=KEY HTTP/1.1");
    QVERIFY(!request.contains("TOK"));
    QCOMPARE(info.version(), QStringLiteral("2.0.10"));
    QCOMPARE(*events, QStringList{QStringLiteral("finished")});

    QString location;
    server.enqueueJson(recorded("location.json"));
    QVERIFY(manager.getLocation(&location));
    QCOMPARE(requestLine(server.lastRequest()),
             "GET /apps/veziror/help/getiplocation?appkey=KEY HTTP/1.1");
    QCOMPARE(location, QStringLiteral("杭州"));
}

// Both a 404 and a non-JSON 200 make getVersion return false. It still emits finished each time,
// never error, and the record keeps the value set beforehand.
void TestNet::versionFailureSendsNoError()
{
    ScriptedServer server;
    useServer(server);
    RequestManager manager;
    QStringList* events = recordSignals(manager);
    VersionInfo info;
    info.setVersion(QStringLiteral("kept"));

    server.enqueue("HTTP/1.1 404 Not Found\r\n\r\n");
    QVERIFY(!manager.getVersion(&info));
    server.enqueue("HTTP/1.1 200 OK\r\n\r\n" + recorded("not_json.txt"));
    QVERIFY(!manager.getVersion(&info));
    QCOMPARE(*events, (QStringList{QStringLiteral("finished"), QStringLiteral("finished")}));
    QCOMPARE(info.version(), QStringLiteral("kept"));
}

void TestNet::defaultAppkeyAndSingleton()
{
    // Set before the first instance() call, so the singleton picks up the key from the settings
    // and the token from UserInfo when it is created.
    setApplicationKey(QStringLiteral("FROMSETTINGS"));
    UserInfo::instance()->setAutoToken(QStringLiteral("T1"));
    RequestManager* manager = RequestManager::instance();
    QCOMPARE(RequestManager::instance(), manager);
    QCOMPARE(manager->appkey(), QStringLiteral("FROMSETTINGS"));
    QCOMPARE(manager->token(), QStringLiteral("T1"));
    QVERIFY(!manager->paramsInQuery());

    // After sign-out the next manager starts without a token.
    UserInfo::instance()->clear();
    // cleanup discards the singleton. The next instance() reads the now empty session token but
    // still takes the key from the settings.
    RequestManager::cleanup();
    QVERIFY(RequestManager::instance()->token().isEmpty());
    QCOMPARE(RequestManager::instance()->appkey(), QStringLiteral("FROMSETTINGS"));
}

void TestNet::secretsNeverLogged()
{
    ScriptedServer server;
    useServer(server);
    RequestManager manager;
    const QByteArray login = recorded("login.json");

    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    // The handler is swapped in only around the six calls and put back before any check, so g_log
    // holds only messages from those calls.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    server.enqueueJson(login);
    const bool loggedIn = manager.login(QStringLiteral("demo"), QString::fromLatin1(kHash),
                                        QStringLiteral("KEY"), UserInfo::instance());
    server.enqueueJson(login);
    const bool autoLoggedIn = manager.autologin(QStringLiteral("SAVEDTOKEN0123"),
                                                QStringLiteral("KEY"), UserInfo::instance());
    server.enqueueJson(recorded("connecttoken.json"));
    manager.getConnectToken(UserInfo::instance());
    // A 500 drives addConcern down its error path, whose log line is required below.
    server.enqueue("HTTP/1.1 500 Internal Server Error\r\n\r\n");
    manager.addConcern(42);
    server.enqueueJson(recorded("usercard.json"));
    UserCardInfo card;
    manager.getUserCardInfo(42, &card);
    VersionInfo info;
    server.enqueueJson(recorded("version.json"));
    manager.getVersion(&info);
    qInstallMessageHandler(previous);

    // These positive checks prove logging happened at all, so the absence checks below cannot pass
    // merely because nothing was logged.
    QVERIFY(loggedIn);
    QVERIFY(autoLoggedIn);
    QMutexLocker lock(&g_logMutex);
    const QString all = g_log.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("RequestManager::autologin success")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("post_rest error, error code is")), qPrintable(all));
    // Holds the password given to login, the saved token given to autologin, and the tokens that
    // the recorded answers carry, as the earlier tests compare them.
    for (const char* secret :
         {"e10adc3949ba59abbe56e057f20f883e", "SAVEDTOKEN0123", "a1b2c3d4e5f60718293a4b5c6d7e8f90",
          "c0ffee00c0ffee00c0ffee00c0ffee00", "0123456789abcdef0123456789abcdef"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
}

// Maps each login outcome to a Failure and to the code error() emits. HTTP 401 and 403 are
// Refused, and other non-200 statuses are HttpStatus, both with -1. A 200 body with error
// "unauthorized" is Refused with 0, and any other error field or a non-JSON body is BadAnswer with
// 0. Bytes without a status line give BadAnswer with -1, a closed or refused connection gives
// Unreachable, and a never-ending answer gives TimedOut.
void TestNet::failureReasons_data()
{
    using F = RequestManager::Failure;
    QTest::addColumn<QByteArray>("answer"); // "refused": no listener; "drip": never ends
    QTest::addColumn<RequestManager::Failure>("failure");
    QTest::addColumn<int>("errorCode"); // of error(); 1: none expected

    const QByteArray ok = "HTTP/1.1 200 OK\r\n\r\n";
    QTest::newRow("signed in") << QByteArray(ok + recorded("login.json")) << F::None << 1;
    QTest::newRow("wrong password")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n{\"error\":\"unauthorized\"}") << F::Refused
        << -1;
    QTest::newRow("forbidden") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << F::Refused << -1;
    QTest::newRow("redirect") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n")
                              << F::HttpStatus << -1;
    QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Internal\r\n\r\n") << F::HttpStatus
                                  << -1;
    QTest::newRow("refusal sent with 200")
        << QByteArray(ok + "{\"error\":\"unauthorized\",\"message\":\"x\"}") << F::Refused << 0;
    QTest::newRow("other error sent with 200")
        << QByteArray(ok + "{\"Error\":\"internal_error\",\"AuthToken\":\"t\"}") << F::BadAnswer
        << 0;
    QTest::newRow("not JSON") << QByteArray(ok + recorded("not_json.txt")) << F::BadAnswer << 0;
    QTest::newRow("no status line") << QByteArray("hello there, friend") << F::BadAnswer << -1;
    QTest::newRow("closed without answer") << QByteArray("") << F::Unreachable << -1;
    QTest::newRow("nobody listens") << QByteArray("refused") << F::Unreachable << -1;
    QTest::newRow("answer drips") << QByteArray("drip") << F::TimedOut << -1;
}

void TestNet::failureReasons()
{
    QFETCH(QByteArray, answer);
    QFETCH(RequestManager::Failure, failure);
    QFETCH(int, errorCode);

    ScriptedServer server;
    const RefusedPort refused;
    std::unique_ptr<DrippingServer> dripping;
    if (answer == "refused") {
        RestRequest::setHost(refused.host());
    } else if (answer == "drip") {
        dripping = std::make_unique<DrippingServer>(recorded("login.json"), 200);
        RestRequest::setHost(QStringLiteral("127.0.0.1:%1").arg(dripping->port()));
    } else {
        useServer(server);
        // An empty row queues a default-constructed Answer, the "closed without answer" case.
        if (answer.isEmpty())
            server.enqueue(ScriptedServer::Answer{});
        else
            server.enqueue(answer);
    }
    UserInfo user;
    RequestManager manager;
    // The 800 ms budget bounds the drip row, which must end as TimedOut instead of holding the
    // test open.
    manager.setBudget(std::chrono::milliseconds(800));
    QList<int> codes;
    // The manager is the context, and it is destroyed before codes, so the lambda that holds codes
    // by reference never runs after codes is gone.
    connect(&manager, &RequestManager::error, &manager,
            [&codes](int code, const QString&) { codes.append(code); });

    const bool ok = manager.login(QStringLiteral("demo"), QString::fromLatin1(kHash),
                                  QStringLiteral("KEY"), &user);
    QCOMPARE(ok, failure == RequestManager::Failure::None);
    QCOMPARE(manager.lastFailure(), failure);
    // 1 stands for no signal, so the success row expects an empty list and every other row exactly
    // one code.
    QCOMPARE(codes, errorCode == 1 ? QList<int>() : QList<int>{errorCode});
    // Any failed sign-in leaves the manager without a token.
    if (!ok)
        QVERIFY(manager.token().isEmpty());
}
