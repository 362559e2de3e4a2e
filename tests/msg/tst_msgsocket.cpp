/*
 * Tests MsgSocket against a MsgPeer on the same thread: the socket's blocking calls wait in nested
 * event loops, so the peer's onFrame runs during them and can answer, push or close. Reconnection
 * tests give the socket fresh tokens either from a TokenServer, reached through
 * RestRequest::setHost, from a FakeTokenProvider that plays a planned list of answers, or from a
 * HeldWebServer that answers only when told. record() and recordLists() turn the socket's signals
 * into lists compared in arrival order, with "done" marking the end of each frame. logMentions()
 * checks that tokens never reach the captured log.
 */
#include "tst_msg.h"

#include "faketokenprovider.h"
#include "heldwebserver.h"
#include "msgpeer.h"
#include "msgsocket.h"
#include "restrequest.h"
#include "tokenserver.h"
#include "userinfo.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kInterval = 20;    // reconnect interval of these tests, in ms
constexpr int kLongWait = 15000; // for QTRY_: generous, the machine may be busy

// Answers "auth" with "OK", except for the tokens in `refused`, which get "no".
void answerAuth(MsgPeer& peer, const QList<QByteArray>& refused = {})
{
    // The peer is captured by reference, so it must outlive every frame the socket can still send;
    // the refused list is copied into the lambda.
    peer.onFrame = [&peer, refused](const MsgPeer::Frame& f) {
        if (f.command == "auth")
            peer.write(MsgPeer::frame("auth", refused.contains(f.content) ? "no" : "OK"));
    };
}

bool signIn(MsgSocket& socket, MsgPeer& peer, const QString& token = QStringLiteral("tok"))
{
    // The && keeps auth from being sent when the connection fails.
    return socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval) &&
           socket.auth(token);
}

// Every push signal and the end of every frame, as text, in the order they came.
void record(MsgSocket& socket, QStringList* events)
{
    QObject::connect(&socket, &MsgSocket::sendNoticeSig, [events](QMap<int, int> map) {
        QString text = QStringLiteral("notice");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value());
        events->append(text);
    });
    QObject::connect(
        &socket, &MsgSocket::changeStatusSig, [events](qint64 userid, int from, int status) {
            // Printed as user id, origin, status; statuses() writes status first, so the record
            // {1, 42, 3} prints as "status 42 3 1".
            events->append(QStringLiteral("status %1 %2 %3").arg(userid).arg(from).arg(status));
        });
    QObject::connect(
        &socket, &MsgSocket::receiveChatMsgInfoSig, [events](QList<stChatMsgInfo> list) {
            for (const stChatMsgInfo& m : list)
                events->append(
                    QStringLiteral("talk %1 %2 %3").arg(m.senderId).arg(m.sendTime).arg(m.body));
        });
    QObject::connect(&socket, &MsgSocket::forcedOffLineSig,
                     [events] { events->append(QStringLiteral("forced")); });
    QObject::connect(&socket, &MsgSocket::doneSig,
                     [events] { events->append(QStringLiteral("done")); });
}

// Eight bytes per record, the newNotice layout.
QByteArray notices(const QList<QPair<qint32, qint32>>& records)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    for (const auto& r : records)
        s << r.first << r.second;
    return out;
}

// Thirteen bytes per record: 1 status byte, 8 id bytes, 4 origin bytes.
QByteArray statuses(const QList<std::tuple<quint8, qint64, qint32>>& records)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    for (const auto& r : records)
        s << std::get<0>(r) << std::get<1>(r) << std::get<2>(r);
    return out;
}

// Twelve bytes per record, the listOnline layout.
QByteArray onlines(const QList<QPair<qint64, qint32>>& records)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    for (const auto& r : records)
        s << r.first << r.second;
    return out;
}

// Answers "auth" with "OK" (or "no" for the tokens in `refused`) and "listOnline" with what
// *online holds at that moment.
void serve(MsgPeer& peer, const QMap<qint64, int>* online, const QList<QByteArray>& refused = {})
{
    // The map is read through the pointer when each request arrives, so a test can change presence
    // before a reconnect asks for it.
    peer.onFrame = [&peer, online, refused](const MsgPeer::Frame& f) {
        if (f.command == "auth") {
            peer.write(MsgPeer::frame("auth", refused.contains(f.content) ? "no" : "OK"));
        } else if (f.command == "listOnline") {
            QList<QPair<qint64, qint32>> records;
            for (auto it = online->cbegin(); it != online->cend(); ++it)
                records.append({it.key(), it.value()});
            peer.write(MsgPeer::frame("listOnline", onlines(records)));
        }
    };
}

// Every map onlineListSig reported.
void recordLists(MsgSocket& socket, QList<QMap<qint64, int>>* lists)
{
    QObject::connect(&socket, &MsgSocket::onlineListSig,
                     [lists](QMap<qint64, int> map) { lists->append(map); });
}

bool logMentions(const QList<QByteArray>& secrets)
{
    // Debug lines are in the capture too, since keepLog stores every message before filtering what
    // it passes on.
    const QString all = capturedLog().join(QLatin1Char('\n'));
    for (const QByteArray& secret : secrets) {
        if (all.contains(QString::fromUtf8(secret)))
            return true;
    }
    return false;
}

} // namespace

void TestMsg::authReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK") << QByteArray("OK") << true;
    QTest::newRow("Ok") << QByteArray("Ok") << true;
    QTest::newRow("okay") << QByteArray("okay") << false;
}

void TestMsg::authReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    MsgPeer peer;
    QVERIFY(peer.listen());
    peer.onFrame = [&peer, reply](const MsgPeer::Frame& f) {
        if (f.command == "auth")
            peer.write(MsgPeer::frame("auth", reply));
    };
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    // The peer replies with the row's text; only "OK" and "Ok" should count as success.
    QCOMPARE(socket.auth(QStringLiteral("c0ffee-secret")), accepted);
    QCOMPARE(socket.isAuthed(), accepted);
    // The client's whole output must be this one auth frame carrying the token as content, with
    // nothing sent before or after it.
    QCOMPARE(peer.rawFromClient(), MsgPeer::frame("auth", "c0ffee-secret"));
    QVERIFY(!logMentions({"c0ffee-secret"}));
}

void TestMsg::segments_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<quint32>("pendingAfterFirst");
    QTest::addColumn<QStringList>("expected");

    const QByteArray first = MsgPeer::frame("newNotice", notices({{1, 1}}));
    const QByteArray second = MsgPeer::frame("newNotice", notices({{2, 2}}));
    const QStringList both = {"notice 1=1", "done", "notice 2=2", "done"};

    QTest::newRow("two frames in one segment") << QByteArrayList{first + second} << 0u << both;
    // The length field alone: once it is read the socket reports the body's declared length,
    // first.size() - 4, as pending.
    QTest::newRow("length field, then body") << QByteArrayList{first.left(4), first.mid(4) + second}
                                             << quint32(first.size() - 4) << both;
    // Three bytes cannot complete the length field, so nothing is pending yet.
    QTest::newRow("fewer than four bytes, then the rest")
        << QByteArrayList{first.left(3), first.mid(3) + second} << 0u << both;
    QTest::newRow("zero-length frame")
        << QByteArrayList{MsgPeer::be32(0) + first, second} << 0u << both;
    // The first 9 bytes give the length, the type and one byte of the command length; the third
    // piece also carries half of the second frame's length field.
    QTest::newRow("body over several segments")
        << QByteArrayList{first.left(9), first.mid(9, 5), first.mid(14) + second.left(2),
                          second.mid(2)}
        << quint32(first.size() - 4) << both;
}

void TestMsg::segments()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(quint32, pendingAfterFirst);
    QFETCH(QStringList, expected);
    MsgPeer peer;
    QVERIFY(peer.listen());
    QStringList events;
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QTRY_VERIFY(peer.clientConnected());
    record(socket, &events);

    for (int i = 0; i < pieces.size(); ++i) {
        peer.write(pieces.at(i));
        // Rows with a pending length wait until the socket has read the first piece; the others
        // only pause so each piece arrives on its own.
        if (i == 0 && pendingAfterFirst)
            QTRY_COMPARE(socket.pendingLength(), pendingAfterFirst);
        else
            QTest::qWait(30); // let the piece arrive alone; the result does not depend on it
    }
    QTRY_COMPARE_WITH_TIMEOUT(events, expected, kLongWait);
    // Once both frames are handled the socket holds no half-read frame.
    QCOMPARE(socket.pendingLength(), 0u);
}

void TestMsg::pushes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("newNotice of 16 bytes") << MsgPeer::frame("newNotice", notices({{1, 3}, {2, 5}}))
                                           << QStringList{"notice 1=3 2=5", "done"};
    // Twelve bytes are not a multiple of the 8-byte record, so no notice is sent, but the frame
    // still ends with done.
    QTest::newRow("newNotice of 12 bytes")
        << MsgPeer::frame("newNotice", notices({{1, 3}, {2, 5}}).left(12)) << QStringList{"done"};
    QTest::newRow("newNotice kinds 2 and 2")
        << MsgPeer::frame("newNotice", notices({{2, 1}, {2, 4}}))
        << QStringList{"notice 2=4", "done"};
    // An empty newNotice still sends an empty notice, while an empty onlineStatusChanged below
    // sends no status at all.
    QTest::newRow("newNotice empty")
        << MsgPeer::frame("newNotice", {}) << QStringList{"notice", "done"};
    // Each 13-byte record gives one status signal, in wire order.
    QTest::newRow("onlineStatusChanged of 26 bytes")
        << MsgPeer::frame("onlineStatusChanged", statuses({{1, 42, 3}, {0, 43, 9}}))
        << QStringList{"status 42 3 1", "status 43 9 0", "done"};
    QTest::newRow("onlineStatusChanged of three records")
        << MsgPeer::frame("onlineStatusChanged", statuses({{1, 7, 0}, {2, 8, 1}, {1, 9, 2}}))
        << QStringList{"status 7 0 1", "status 8 1 2", "status 9 2 1", "done"};
    QTest::newRow("onlineStatusChanged empty")
        << MsgPeer::frame("onlineStatusChanged", {}) << QStringList{"done"};
    QTest::newRow("newTalk") << MsgPeer::frame(
                                    "newTalk",
                                    R"({"ReceiverID":1,"SenderID":42,"Body":"a \"b\" \\c",)"
                                    R"("SendTime":1355000000123})")
                             << QStringList{"talk 42 1355000000123 a \"b\" \\c", "done"};
    // Content that is not JSON gives no talk signal, only done and a log line, checked after the
    // wait.
    QTest::newRow("newTalk not JSON")
        << MsgPeer::frame("newTalk", "{\"Body\":") << QStringList{"done"};
    QTest::newRow("forcedOffline")
        << MsgPeer::frame("forcedOffline", {}) << QStringList{"forced", "done"};
    QTest::newRow("unknown command") << MsgPeer::frame("hello", "x") << QStringList{"done"};
    // A total length of 15 is 4 type bytes + 2 command-length bytes + 9 name bytes, yet the
    // command length says 0x14 = 20; the socket still reads newNotice with no records.
    QTest::newRow("over-long command length")
        << MsgPeer::be32(15) + MsgPeer::be32(1) + QByteArray("\0\x14newNotice", 11)
        << QStringList{"notice", "done"};
    // A declared length of 3 is shorter than the 6 fixed bytes; the 3 bytes are skipped with a
    // done, and the frame after them is read in step.
    QTest::newRow("frame shorter than its fixed fields")
        << MsgPeer::be32(3) + QByteArray("abc") + MsgPeer::frame("newNotice", {})
        << QStringList{"done", "notice", "done"};
}

void TestMsg::pushes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    MsgPeer peer;
    QVERIFY(peer.listen());
    QStringList events;
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QTRY_VERIFY(peer.clientConnected());
    record(socket, &events);
    peer.write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(events, expected, kLongWait);
    if (QTest::currentDataTag() == QLatin1String("newTalk not JSON"))
        QVERIFY(capturedLog().join('\n').contains(QLatin1String("Json Format error:")));
}

void TestMsg::emptyFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // A length field of zero, a frame with no body.
    const QByteArray empty = MsgPeer::be32(0);
    const QByteArray talk =
        MsgPeer::frame("newTalk", R"({"ReceiverID":1,"SenderID":42,"Body":"hi","SendTime":7})");
    const QByteArray talk2 =
        MsgPeer::frame("newTalk", R"({"ReceiverID":1,"SenderID":43,"Body":"yo","SendTime":8})");
    const QStringList first = {"talk 42 7 hi", "done"};
    const QStringList second = {"talk 43 8 yo", "done"};

    QTest::newRow("empty frame, then a message") << empty + talk << first;
    QTest::newRow("several empty frames, then a message") << empty + empty + empty + talk << first;
    QTest::newRow("empty frames between two messages")
        << talk + empty + empty + talk2 << first + second;
    QTest::newRow("empty frame at the end") << talk + empty << first;
    // Zero-length frames give no events at all, not even done.
    QTest::newRow("empty frames only") << empty + empty << QStringList{};
}

// Each case is one write and nothing after it until its messages are in: an empty frame must
// not leave the frames behind it waiting for more bytes.
void TestMsg::emptyFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    MsgPeer peer;
    QVERIFY(peer.listen());
    QStringList events;
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QTRY_VERIFY(peer.clientConnected());
    record(socket, &events);
    peer.write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(events, expected, kLongWait);
    // Nothing may be left half read after the last frame.
    QCOMPARE(socket.pendingLength(), 0u);

    // Whatever was skipped, the stream stays in step for the next frame.
    const QStringList after = expected + QStringList{"notice 1=1", "done"};
    peer.write(MsgPeer::frame("newNotice", notices({{1, 1}})));
    QTRY_COMPARE_WITH_TIMEOUT(events, after, kLongWait);
}

void TestMsg::pushWhileAuthWaits()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    // The peer answers auth with a push instead of the reply, and the reply is sent only from the
    // receiveChatMsgInfoSig handler below.
    peer.onFrame = [&peer](const MsgPeer::Frame& f) {
        if (f.command == "auth")
            peer.write(MsgPeer::frame("newTalk", R"({"SenderID":7,"Body":"early","SendTime":1})"));
    };
    QStringList events;
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    record(socket, &events);
    // The reply comes only once the push has been handled.
    QObject::connect(&socket, &MsgSocket::receiveChatMsgInfoSig, &peer,
                     [&peer] { peer.write(MsgPeer::frame("auth", "ok")); });

    // The push is delivered during the wait, which goes on until the reply itself.
    QVERIFY(socket.auth(QStringLiteral("tok")));
    // The push gives its talk and done, and the auth reply adds a second done.
    QCOMPARE(events, QStringList({"talk 7 1 early", "done", "done"}));
    QVERIFY(socket.isAuthed());
}

void TestMsg::timeReply()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    peer.onFrame = [&peer](const MsgPeer::Frame& f) {
        if (f.command == "time")
            peer.write(MsgPeer::frame("time", MsgPeer::be64(1355000000123)));
    };
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    // The server sends milliseconds and time() returns seconds: 1355000000123 ms gives 1355000000,
    // the last 123 ms dropped.
    QCOMPARE(socket.time(), qint64(1355000000));
    QCOMPARE(peer.frames().size(), 1);
    // The time request is sent with the content "ok".
    QCOMPARE(peer.frames().constFirst().content, QByteArray("ok"));
}

void TestMsg::listOnlineFillsMap()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    peer.onFrame = [&peer](const MsgPeer::Frame& f) {
        // Id 7 appears twice; the later status, 3, is the one kept.
        if (f.command == "listOnline")
            peer.write(MsgPeer::frame("listOnline", onlines({{7, 1}, {8, 0}, {7, 3}})));
    };
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QMap<qint64, int> map{{99, 1}};
    QVERIFY(socket.listOnline(&map));
    // The map is replaced, not merged: the 99 the caller put in is gone.
    QCOMPARE(map, (QMap<qint64, int>{{7, 3}, {8, 0}}));
    QCOMPARE(peer.frames().constFirst().command, QByteArray("listOnline"));
    // The listOnline request is sent with empty content.
    QVERIFY(peer.frames().constFirst().content.isEmpty());

    // A later reply refills the map it was given, asked for or not; a broken one leaves it.
    peer.write(MsgPeer::frame("listOnline", onlines({{5, 1}})));
    QTRY_COMPARE(map, (QMap<qint64, int>{{5, 1}}));
    QSignalSpy done(&socket, &MsgSocket::doneSig);
    // Thirteen bytes are not a multiple of 12, so this reply is refused; waiting for its done
    // shows it was handled before the map is checked as unchanged.
    peer.write(MsgPeer::frame("listOnline", onlines({{6, 1}}) + "x"));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(map, (QMap<qint64, int>{{5, 1}}));
}

void TestMsg::sendTalkOnWire_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("hi");
    QTest::newRow("quotes and backslashes") << QStringLiteral("\"quoted\" \\ back\\slash\\");
    QTest::newRow("trying to change the receiver") << QStringLiteral("\",\"To\":1,\"x\":\"");
    QTest::newRow("emoticon markup and CJK")
        << QStringLiteral("你好 <img src=\":/expression/3.gif\"/> 再见");
}

void TestMsg::sendTalkOnWire()
{
    QFETCH(QString, text);
    MsgPeer peer;
    QVERIFY(peer.listen());
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    // A receiver id beyond 32 bits, to check it reaches the wire whole.
    QVERIFY(socket.sendTalk(1234567890123, text));
    QTRY_COMPARE(peer.frames().size(), 1);
    const MsgPeer::Frame f = peer.frames().constFirst();
    QCOMPARE(f.command, QByteArray("sendTalk"));
    const QJsonObject object = QJsonDocument::fromJson(f.content).object();
    // keys() is sorted, so this checks the two keys without regard to order; the exact bytes, with
    // To first, are checked for "plain" only.
    QCOMPARE(object.keys(), QStringList({"Body", "To"}));
    QCOMPARE(object.value("To").toInteger(), qint64(1234567890123));
    QCOMPARE(object.value("Body").toString(), text);
    if (QTest::currentDataTag() == QLatin1String("plain"))
        QCOMPARE(peer.rawFromClient(),
                 MsgPeer::frame("sendTalk", "{\"To\":1234567890123,\"Body\":\"hi\"}"));
}

void TestMsg::silentServerTimesOut()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    MsgSocket socket;
    // The peer never answers, so each call below gives up after 100 ms.
    socket.setWaitTimeout(100);
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QMap<qint64, int> map;
    QVERIFY(!socket.auth(QStringLiteral("tok")));
    QCOMPARE(socket.time(), qint64(0));
    QVERIFY(!socket.listOnline(&map));
    // Every request still went out although none was answered, and the timeouts did not drop the
    // connection.
    QCOMPARE(peer.commands(), QList<QByteArray>({"auth", "time", "listOnline"}));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void TestMsg::callsWithoutConnectionFailAtOnce()
{
    // Were any of these to wait, the test would run into its time-out.
    MsgSocket socket;
    // A wait of a day: any of these calls that waited would hold the test far past its limit.
    socket.setWaitTimeout(24 * 3600 * 1000);
    QMap<qint64, int> map;
    QVERIFY(!socket.auth(QStringLiteral("tok")));
    QCOMPARE(socket.time(), qint64(0));
    QVERIFY(!socket.listOnline(&map));
    QVERIFY(!socket.sendTalk(1, QStringLiteral("x")));
    socket.logout();
    QVERIFY(!socket.isAuthed());
}

void TestMsg::hostWithoutAddress()
{
    MsgSocket socket;
    QSignalSpy done(&socket, &MsgSocket::doneSig);
    // An empty host fails at once, emits doneSig once and leaves the socket unconnected.
    QVERIFY(!socket.connectToServer(QString(), 18091, kInterval));
    QCOMPARE(done.count(), 1);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestMsg::oversizedFrameReconnects()
{
    TokenServer tokens;
    MsgPeer peer;
    QVERIFY(peer.listen());
    answerAuth(peer);
    tokens.setMsgPort(peer.port());
    RestRequest::setHost(tokens.hostAndPort());
    MsgSocket socket;
    QVERIFY(signIn(socket, peer));

    // A length just over the cap: the client closes without waiting for the body.
    peer.write(MsgPeer::be32(16u * 1024u * 1024u + 1u) + QByteArray(64, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 2, kLongWait);
    QTRY_VERIFY_WITH_TIMEOUT(socket.isAuthed(), kLongWait);
    // The sign-in used "tok"; the reconnect asked the token server once and authenticated with its
    // "fresh-1".
    QCOMPARE(peer.authTokens(), QList<QByteArray>({"tok", TokenServer::token(1)}));
    QCOMPARE(tokens.served(), 1);
    // The token request went to the connect-token path of the web service.
    QVERIFY(tokens.requestLines().constFirst().contains("/apps/veziror/auth/getConnectToken"));
    // The refused length leaves nothing pending on the new connection.
    QCOMPARE(socket.pendingLength(), 0u);
}

void TestMsg::oversizedFrameEndsWait()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    peer.onFrame = [&peer](const MsgPeer::Frame& f) {
        // The reply to time is only a length field over the cap, which makes the client drop the
        // connection.
        if (f.command == "time")
            peer.write(MsgPeer::be32(16u * 1024u * 1024u + 1u));
    };
    MsgSocket socket;
    socket.setWaitTimeout(24 * 3600 * 1000);
    // No reconnection within the test, so only the close itself can end the wait.
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), 3600 * 1000));
    // The close ends the wait: time() gives 0, the socket is unconnected and a reconnect is
    // queued.
    QCOMPARE(socket.time(), qint64(0));
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(socket.reconnectPending());
}

void TestMsg::reconnectsAfterRestart()
{
    TokenServer tokens;
    MsgPeer peer;
    QVERIFY(peer.listen());
    answerAuth(peer);
    const quint16 port = peer.port();
    tokens.setMsgPort(port);
    RestRequest::setHost(tokens.hostAndPort());
    MsgSocket socket;
    // The delay between attempts stops growing at 8 × 20 = 160 ms.
    socket.setReconnectCap(8 * kInterval);
    QVERIFY(signIn(socket, peer, QStringLiteral("secret-first-token")));

    peer.stop();
    // Refused attempts go on, each after a longer delay, up to the cap and no further.
    QTRY_COMPARE_WITH_TIMEOUT(socket.reconnectDelay(), 8 * kInterval, kLongWait);
    const int served = tokens.served();
    // Reaching the cap from the base interval has taken at least three attempts, each asking for a
    // token.
    QVERIFY(served >= 3);
    // Two more attempts pass while at the cap, and the delay does not grow beyond it.
    QTRY_VERIFY_WITH_TIMEOUT(tokens.served() >= served + 2, kLongWait);
    QCOMPARE(socket.reconnectDelay(), 8 * kInterval);
    QVERIFY(!socket.isAuthed());

    // Listening again on the same port lets the next attempt through.
    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(socket.isAuthed(), kLongWait);
    QCOMPARE(peer.authTokens().constLast(), tokens.lastToken());
    // Success brings the delay back to the base interval with nothing queued, and UserInfo holds
    // the latest token.
    QCOMPARE(socket.reconnectDelay(), kInterval);
    QVERIFY(!socket.reconnectPending());
    QCOMPARE(UserInfo::instance()->serverToken(), QString::fromLatin1(tokens.lastToken()));
    // Neither the first token nor any fresh one appears in the log.
    QVERIFY(!logMentions({"secret-first-token", "fresh-"}));
}

void TestMsg::failedReauthRetries()
{
    TokenServer tokens;
    MsgPeer peer;
    QVERIFY(peer.listen());
    // The peer answers "no" to fresh-1, so the first reconnection fails its auth and a second one
    // uses fresh-2.
    answerAuth(peer, {TokenServer::token(1)});
    tokens.setMsgPort(peer.port());
    RestRequest::setHost(tokens.hostAndPort());
    MsgSocket socket;
    QVERIFY(signIn(socket, peer));

    peer.closeClient();
    // Three auths on three connections: the sign-in, the refused fresh-1 and the accepted fresh-2.
    QTRY_VERIFY_WITH_TIMEOUT(peer.authTokens().size() == 3 && socket.isAuthed(), kLongWait);
    QCOMPARE(peer.authTokens(),
             QList<QByteArray>({"tok", TokenServer::token(1), TokenServer::token(2)}));
    QCOMPARE(peer.connections(), 3);
    QVERIFY(!socket.reconnectPending());
    // The failure is logged, but the log never holds the token itself.
    QVERIFY(capturedLog().join('\n').contains(QLatin1String("auth failure...token:")));
    QVERIFY(!logMentions({"fresh-"}));
}

void TestMsg::forcedOfflineStopsReconnect()
{
    TokenServer tokens;
    MsgPeer peer;
    QVERIFY(peer.listen());
    answerAuth(peer);
    tokens.setMsgPort(peer.port());
    RestRequest::setHost(tokens.hostAndPort());
    MsgSocket socket;
    QVERIFY(signIn(socket, peer));
    // As the main window does: a forced log-out logs out.
    QObject::connect(&socket, &MsgSocket::forcedOffLineSig, &socket, &MsgSocket::logout);
    QSignalSpy forced(&socket, &MsgSocket::forcedOffLineSig);

    peer.write(MsgPeer::frame("forcedOffline", {}));
    QTRY_COMPARE(forced.count(), 1);
    QTRY_VERIFY(peer.commands().contains("logout"));
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!socket.reconnectEnabled());
    QVERIFY(!socket.reconnectPending());
    // Ten intervals pass; a reconnection would have connected again and asked the token server.
    QTest::qWait(10 * kInterval); // ten intervals in which a reconnect would have started
    QCOMPARE(peer.connections(), 1);
    QCOMPARE(tokens.served(), 0);

    // Signing in again turns reconnection back on.
    QVERIFY(signIn(socket, peer));
    QVERIFY(socket.reconnectEnabled());
}

void TestMsg::logoutKeepsReconnect()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    answerAuth(peer);
    MsgSocket socket;
    // A one-minute interval keeps the reconnect that logout leaves queued from firing during the
    // test.
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), 60000));
    QVERIFY(socket.auth(QStringLiteral("tok")));

    socket.logout();
    QTRY_VERIFY(peer.commands().contains("logout"));
    // The logout frame carries no content.
    QCOMPARE(peer.frames().constLast().content, QByteArray());
    QVERIFY(!socket.isAuthed());
    // logout ends the session but leaves a reconnect queued; only stopReconnect() cancels it and
    // turns reconnection off.
    QVERIFY(socket.reconnectPending());
    socket.stopReconnect();
    QVERIFY(!socket.reconnectPending());
    QVERIFY(!socket.reconnectEnabled());
}

void TestMsg::publishedSocket()
{
    QCOMPARE(MsgSocket::published(), nullptr);
    {
        MsgSocket socket;
        MsgSocket::publish(&socket);
        // While the socket lives, published() returns it.
        QCOMPARE(MsgSocket::published(), &socket);
    }
    // Destroying the socket clears the published pointer.
    QCOMPARE(MsgSocket::published(), nullptr);
}

void TestMsg::waitEndsOnOwnReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("push");
    QTest::addColumn<QString>("pushEvent");

    // Each push is a frame of another command than the one awaited, among them replies to other
    // requests (sendTalk, listOnline, time), and none of them may end the wait.
    const QByteArray status = MsgPeer::frame("onlineStatusChanged", statuses({{1, 42, 3}}));
    const QByteArray talk =
        MsgPeer::frame("newTalk", R"({"SenderID":7,"Body":"early","SendTime":1})");
    const QByteArray notice = MsgPeer::frame("newNotice", notices({{1, 2}}));
    const QByteArray talkResult = MsgPeer::frame("sendTalk", QByteArray(1, '\1'));

    QTest::newRow("time after a presence change")
        << QByteArray("time") << status << QStringLiteral("status 42 3 1");
    QTest::newRow("time after a sendTalk result")
        << QByteArray("time") << talkResult << QStringLiteral("done");
    QTest::newRow("time after a listOnline reply")
        << QByteArray("time") << MsgPeer::frame("listOnline", onlines({{5, 1}}))
        << QStringLiteral("done");
    QTest::newRow("listOnline after a notice")
        << QByteArray("listOnline") << notice << QStringLiteral("notice 1=2");
    QTest::newRow("listOnline after a talk")
        << QByteArray("listOnline") << talk << QStringLiteral("talk 7 1 early");
    QTest::newRow("listOnline after a time reply")
        << QByteArray("listOnline") << MsgPeer::frame("time", MsgPeer::be64(5000))
        << QStringLiteral("done");
    QTest::newRow("auth after a presence change")
        << QByteArray("auth") << status << QStringLiteral("status 42 3 1");
    QTest::newRow("auth after a sendTalk result")
        << QByteArray("auth") << talkResult << QStringLiteral("done");
}

void TestMsg::waitEndsOnOwnReply()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, push);
    QFETCH(QString, pushEvent);
    const QMap<qint64, int> online{{7, 1}, {8, 0}};
    QByteArray reply;
    if (command == "time")
        reply = MsgPeer::frame("time", MsgPeer::be64(1355000000123));
    else if (command == "listOnline")
        reply = MsgPeer::frame("listOnline", onlines({{7, 1}, {8, 0}}));
    else
        reply = MsgPeer::frame("auth", "ok");

    MsgPeer peer;
    QVERIFY(peer.listen());
    // The peer answers the awaited command with the push only; the real reply follows from the
    // done handler below.
    peer.onFrame = [&peer, command, push](const MsgPeer::Frame& f) {
        if (f.command == command)
            peer.write(push);
    };
    MsgSocket socket;
    QVERIFY(socket.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), kInterval));
    QStringList events;
    record(socket, &events);
    // The reply leaves only once the push has been handled, so the two never share a read.
    bool replied = false;
    // The first done, which ends the push, sends the real reply; std::exchange makes sure it is
    // sent only once.
    QObject::connect(&socket, &MsgSocket::doneSig, &peer, [&peer, &replied, reply] {
        if (!std::exchange(replied, true))
            peer.write(reply);
    });

    if (command == "time") {
        QCOMPARE(socket.time(), qint64(1355000000));
    } else if (command == "listOnline") {
        QMap<qint64, int> map{{99, 1}};
        QVERIFY(socket.listOnline(&map));
        // The old entry 99 is gone and the map equals what the peer listed.
        QCOMPARE(map, online);
    } else {
        QVERIFY(socket.auth(QStringLiteral("tok")));
    }
    QVERIFY(replied);
    // The push was delivered during the wait, before the reply.
    QVERIFY(events.size() >= 2);
    // The push's event comes first and the reply's done comes last.
    QCOMPARE(events.first(), pushEvent);
    QCOMPARE(events.constLast(), QStringLiteral("done"));
}

void TestMsg::reconnectAsksListOnline()
{
    MsgPeer peer;
    QVERIFY(peer.listen());
    QMap<qint64, int> served{{7, 1}};
    serve(peer, &served);
    FakeTokenProvider provider;
    // A single granted answer, so a second token request would wait forever.
    provider.plan = {FakeTokenProvider::grant(peer.port(), QStringLiteral("fresh"))};
    MsgSocket socket;
    socket.setTokenProvider(&provider);
    QList<QMap<qint64, int>> lists;
    recordLists(socket, &lists);
    QVERIFY(signIn(socket, peer));
    QMap<qint64, int> map;
    QVERIFY(socket.listOnline(&map));
    QCOMPARE(map, served);
    // The listOnline asked for at sign-in goes to the caller's map only; onlineListSig stays
    // silent.
    QVERIFY(lists.isEmpty()); // the sign-in's own request is the caller's

    // serve() reads this map when each request arrives, so the reconnect sees the new presence.
    served = {{7, 0}, {9, 1}}; // presence changed while the connection was down
    peer.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kLongWait);
    QCOMPARE(lists.constFirst(), served);
    // The map passed to listOnline earlier is refilled by the reconnect's reply as well.
    QCOMPARE(map, served); // the map given at sign-in follows too
    // The reconnection sends auth and then asks listOnline by itself.
    QCOMPARE(peer.commands(), QList<QByteArray>({"auth", "listOnline", "auth", "listOnline"}));
    QCOMPARE(peer.authTokens().constLast(), QByteArray("fresh"));
    QVERIFY(socket.isAuthed());
    QVERIFY(!socket.reconnecting());
    QVERIFY(!socket.reconnectPending());
    QCOMPARE(provider.requests(), 1);
}

void TestMsg::refusedReauthStops_data()
{
    // How each refusal comes: "auth" the message server answers "no" to the fresh token,
    // "web" the web side refuses the session.
    QTest::addColumn<QStringList>("refusals");
    QTest::newRow("auth answered no") << QStringList{"auth", "auth", "auth"};
    QTest::newRow("web session refused") << QStringList{"web", "web", "web"};
    QTest::newRow("either kind") << QStringList{"web", "auth", "web"};
}

void TestMsg::refusedReauthStops()
{
    QFETCH(QStringList, refusals);
    MsgPeer peer;
    QVERIFY(peer.listen());
    const QMap<qint64, int> served{{7, 1}};
    // The peer answers "no" to the token "bad".
    serve(peer, &served, {"bad"});
    // A "web" refusal is the provider refusing; an "auth" refusal is a granted "bad" token that
    // the peer then refuses.
    const auto refusal = [&peer](const QString& kind) {
        return kind == QLatin1String("web")
                   ? FakeTokenProvider::refuse()
                   : FakeTokenProvider::grant(peer.port(), QStringLiteral("bad"));
    };
    const FakeTokenProvider::Answer good =
        FakeTokenProvider::grant(peer.port(), QStringLiteral("good"));
    FakeTokenProvider provider;
    MsgSocket socket;
    socket.setTokenProvider(&provider);
    QSignalSpy refused(&socket, &MsgSocket::reauthRefusedSig);
    QList<QMap<qint64, int>> lists;
    recordLists(socket, &lists);
    QVERIFY(signIn(socket, peer));

    // Two refusals and then a success: the count starts again.
    provider.plan = {refusal(refusals.at(0)), refusal(refusals.at(1)), good};
    peer.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kLongWait);
    QVERIFY(socket.isAuthed());
    QCOMPARE(socket.refusals(), 0);
    QCOMPARE(refused.count(), 0);

    // Three in a row end reconnection; the answer after them is never asked for.
    for (const QString& kind : refusals)
        provider.plan.append(refusal(kind));
    provider.plan.append(good);
    peer.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kLongWait);
    // Three requests in the first round and three in the second; the good answer after them is
    // left in the plan.
    QCOMPARE(provider.requests(), 6);
    QCOMPARE(provider.plan.size(), 1);
    QCOMPARE(socket.refusals(), MsgSocket::kMaxRefusals);
    QVERIFY(!socket.reconnectEnabled());
    QVERIFY(!socket.reconnectPending());
    QVERIFY(!socket.reconnecting());
    QVERIFY(!socket.isAuthed());
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    // Only "auth" refusals reach the peer, so "bad" is sent once per auth among the first two and
    // the last three; for "either kind" that is 1 + 1 = 2.
    const qsizetype authRefusals =
        refusals.mid(0, 2).count(QStringLiteral("auth")) + refusals.count(QStringLiteral("auth"));
    QCOMPARE(peer.authTokens().count("bad"), authRefusals);
    QTest::qWait(10 * kInterval); // ten intervals in which another attempt would have started
    QCOMPARE(provider.requests(), 6);
    QCOMPARE(refused.count(), 1);
    // No further token request, signal or list update came after reconnection ended.
    QCOMPARE(lists.size(), 1);

    // Signing in again starts afresh.
    QVERIFY(signIn(socket, peer));
    QVERIFY(socket.reconnectEnabled());
    QCOMPARE(socket.refusals(), 0);
}

void TestMsg::unreachableKeepsRetrying_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("web side unreachable") << QStringLiteral("web");
    QTest::newRow("host without address") << QStringLiteral("host");
    QTest::newRow("message server refuses the connection") << QStringLiteral("port");
}

void TestMsg::unreachableKeepsRetrying()
{
    QFETCH(QString, failure);
    constexpr int kAttempts = 6; // past the refusal limit, and enough to reach the cap
    MsgPeer peer;
    QVERIFY(peer.listen());
    const QMap<qint64, int> served{{7, 1}};
    serve(peer, &served);
    quint16 closedPort = 0;
    {
        // The port is closed again when probe goes out of scope, so a connection to it is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    FakeTokenProvider::Answer failing = FakeTokenProvider::unreachable();
    // "host" grants a token with an empty host, "port" a token for the closed port, and "web"
    // leaves the token request unanswered as unreachable.
    if (failure == QLatin1String("host"))
        failing = FakeTokenProvider::grant(peer.port(), QStringLiteral("good"), QString());
    else if (failure == QLatin1String("port"))
        failing = FakeTokenProvider::grant(closedPort, QStringLiteral("good"));

    FakeTokenProvider provider;
    MsgSocket socket;
    socket.setTokenProvider(&provider);
    socket.setReconnectCap(8 * kInterval);
    QSignalSpy refused(&socket, &MsgSocket::reauthRefusedSig);
    QList<QMap<qint64, int>> lists;
    recordLists(socket, &lists);
    QVERIFY(signIn(socket, peer));

    for (int i = 0; i < kAttempts; ++i)
        provider.plan.append(failing);
    peer.closeClient();
    // Every failure leads to another attempt, each after a longer delay up to the cap.
    QTRY_COMPARE_WITH_TIMEOUT(provider.requests(), kAttempts + 1, kLongWait);
    QVERIFY(provider.waiting());
    QCOMPARE(refused.count(), 0);
    QCOMPARE(socket.refusals(), 0);
    QVERIFY(socket.reconnectEnabled());
    QCOMPARE(socket.reconnectDelay(), 8 * kInterval);
    // None of the failures reached the peer, and none counted as a refusal.
    QCOMPARE(peer.connections(), 1);

    // Answers the waiting seventh request with a usable token.
    provider.answer(FakeTokenProvider::grant(peer.port(), QStringLiteral("good")));
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kLongWait);
    QCOMPARE(lists.constFirst(), served);
    QVERIFY(socket.isAuthed());
    // Success brings the delay back to the base interval, on the peer's second connection.
    QCOMPARE(socket.reconnectDelay(), kInterval);
    QCOMPARE(peer.connections(), 2);
}

void TestMsg::slowWebSideDoesNotBlock_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("token") << 200;
    QTest::newRow("session refused") << 401;
    QTest::newRow("server error") << 500;
}

void TestMsg::slowWebSideDoesNotBlock()
{
    QFETCH(int, status);
    // The socket's own provider, against a web side that answers only when the test says.
    HeldWebServer web;
    QVERIFY(web.listen());
    RestRequest::setHost(web.hostAndPort());
    MsgPeer peer;
    QVERIFY(peer.listen());
    const QMap<qint64, int> served{{7, 1}};
    serve(peer, &served);
    MsgSocket socket;
    QSignalSpy refused(&socket, &MsgSocket::reauthRefusedSig);
    QList<QMap<qint64, int>> lists;
    recordLists(socket, &lists);
    QVERIFY(signIn(socket, peer));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // The ticker counts only while the event loop runs, so it shows the wait on the web side does
    // not block the thread.
    ticker.start(5);

    const QByteArray body = status == 200
                                ? QByteArray(R"({"Host":"127.0.0.1","Port":)") +
                                      QByteArray::number(peer.port()) + R"(,"Token":"fresh-web"})"
                                : QByteArray(R"({"error":"x"})");
    peer.closeClient();
    for (int attempt = 1; attempt <= MsgSocket::kMaxRefusals; ++attempt) {
        // The server runs on this thread: it holds the request only because the loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(web.held(), 1, kLongWait);
        const int before = ticks;
        // Three ticks with the request still held show the loop is running; the socket reports
        // reconnecting and has not yet connected to the peer.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, kLongWait);
        QVERIFY(socket.reconnecting());
        QCOMPARE(web.held(), 1);
        QCOMPARE(peer.connections(), 1);
        // 200 carries a token; 401 is a refusal, so kMaxRefusals of them end reconnection; 500
        // counts as neither.
        web.answerHeld(status, body);
        if (status == 200)
            break;
    }
    QVERIFY(web.requestLines().constFirst().contains("/apps/veziror/auth/getConnectToken"));

    if (status == 200) {
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, kLongWait);
        QVERIFY(socket.isAuthed());
        QCOMPARE(peer.authTokens().constLast(), QByteArray("fresh-web"));
        QCOMPARE(UserInfo::instance()->serverToken(), QStringLiteral("fresh-web"));
        QCOMPARE(UserInfo::instance()->serverPort(), int(peer.port()));
        QCOMPARE(web.requestLines().size(), 1);
    } else if (status == 401) {
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kLongWait);
        QVERIFY(!socket.reconnectEnabled());
        QCOMPARE(web.requestLines().size(), MsgSocket::kMaxRefusals);
    } else {
        // Not a refusal: the attempts go on.
        QTRY_COMPARE_WITH_TIMEOUT(web.held(), 1, kLongWait);
        QCOMPARE(refused.count(), 0);
        QVERIFY(socket.reconnectEnabled());
    }
    // UserInfo holds a token only when the web side granted one.
    QCOMPARE(UserInfo::instance()->serverToken().isEmpty(), status != 200);
}
