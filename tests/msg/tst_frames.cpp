/*
 * Table-driven tests of the byte-level protocol, run without any socket: FrameSplitter cuts a
 * stream into length-prefixed bodies, MsgFrame parses a body and builds a full frame,
 * FrameDispatcher decodes a body into a Result, and MsgFrame::talkContent builds the JSON of an
 * outgoing message. Test bodies are built through QDataStream, big-endian like the wire, mostly by
 * trimming MsgPeer::frame. summary() turns a Result into one line of text so each dispatch row
 * compares a single string.
 */
#include "tst_msg.h"

#include "framedispatcher.h"
#include "framesplitter.h"
#include "msgframe.h"
#include "msgpeer.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A body with its length field in front.
QByteArray lp(const QByteArray& body)
{
    // lp("abc") gives 00 00 00 03 61 62 63: the splitter's input form, whose output should be the
    // body alone.
    return MsgPeer::be32(quint32(body.size())) + body;
}

// The bytes after the length field of a well-formed frame.
QByteArray body(const QByteArray& command, const QByteArray& content)
{
    // Dropping the 4-byte length leaves type, command length, command and content, the form
    // MsgFrame::parse and FrameDispatcher::dispatch take.
    return MsgPeer::frame(command, content).mid(4);
}

// A body with any frame type and any declared command length.
QByteArray rawBody(qint32 type, quint16 nameLength, const QByteArray& rest)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Lets a row declare a command length that does not match what follows, e.g. rawBody(1, 20,
    // "newNotice") declares 20 name bytes with only 9 present.
    s << type << nameLength;
    return out + rest;
}

// One 12-byte listOnline record: an 8-byte user id then a 4-byte status.
QByteArray online(qint64 id, qint32 status)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << id << status;
    return out;
}

// One 8-byte newNotice record: a 4-byte kind then a 4-byte count.
QByteArray notice(qint32 kind, qint32 count)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kind << count;
    return out;
}

// One 13-byte onlineStatusChanged record: a 1-byte status, an 8-byte user id and a 4-byte origin,
// so two records make 26 bytes.
QByteArray status(quint8 code, qint64 id, qint32 from)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << code << id << from;
    return out;
}

QString summary(const FrameDispatcher::Result& r)
{
    // Refusal is checked before the command, so a rejected frame of any command prints only
    // "refused".
    if (!r.accepted)
        return QStringLiteral("refused");
    QString out;
    switch (r.command) {
    case FrameDispatcher::Auth:
        return QStringLiteral("auth %1").arg(r.authResult);
    case FrameDispatcher::Time:
        return QStringLiteral("time %1").arg(r.serverTime);
    case FrameDispatcher::SendTalk:
        return QStringLiteral("talk result %1").arg(r.talkResult);
    case FrameDispatcher::ListOnline:
        out = QStringLiteral("online");
        for (const auto& o : r.online)
            out += QStringLiteral(" %1=%2").arg(o.userId).arg(o.status);
        return out;
    case FrameDispatcher::NewNotice:
        out = QStringLiteral("notices");
        for (auto it = r.notices.cbegin(); it != r.notices.cend(); ++it)
            out += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value());
        return out;
    case FrameDispatcher::NewTalk:
        return QStringLiteral("talk from %1 at %2: %3")
            .arg(r.chat.senderId)
            .arg(r.chat.sendTime)
            .arg(r.chat.body);
    case FrameDispatcher::ForcedOffline:
        return QStringLiteral("forced");
    case FrameDispatcher::OnlineStatusChanged:
        out = QStringLiteral("status");
        for (const auto& s : r.statuses)
            out += QStringLiteral(" %1/%2/%3").arg(s.status).arg(s.userId).arg(s.from);
        return out;
    // Unknown and any value the switch does not name both end in "unknown" below.
    case FrameDispatcher::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

void TestMsg::splitter_data()
{
    QTest::addColumn<QByteArrayList>("segments");
    // "<run>:<body>" for every frame handed on, <run> being the segment whose arrival did it.
    QTest::addColumn<QByteArrayList>("expected");
    // The length the splitter has read but whose body is still incomplete after the first segment,
    // 0 when no length field is complete yet.
    QTest::addColumn<quint32>("pendingAfterFirst");
    // The bytes the splitter still holds after the last segment.
    QTest::addColumn<int>("leftOver");

    QTest::newRow("two frames in one segment") << QByteArrayList{lp("first") + lp("second")}
                                               << QByteArrayList{"0:first", "0:second"} << 0u << 0;
    // The length arrives alone, so after run 0 the splitter reports 5 pending and the frame
    // appears only when "hello" arrives in run 1.
    QTest::newRow("length field, then body")
        << QByteArrayList{MsgPeer::be32(5), "hello"} << QByteArrayList{"1:hello"} << 5u << 0;
    // The length field 00 00 00 03 is split 2 + 2, so nothing is pending after the first segment
    // and "abc" comes out in run 1.
    QTest::newRow("length field itself split")
        << QByteArrayList{QByteArray("\0\0", 2), QByteArray("\0\3abc", 5)}
        << QByteArrayList{"1:abc"} << 0u << 0;
    // Three bytes cannot make a length field, so all three stay available and nothing is emitted.
    QTest::newRow("fewer than four bytes")
        << QByteArrayList{QByteArray("\0\0\0", 3)} << QByteArrayList{} << 0u << 3;
    QTest::newRow("fewer than four bytes, then the rest")
        << QByteArrayList{QByteArray("\0\0\0", 3), "\4abcd"} << QByteArrayList{"1:abcd"} << 0u << 0;
    // A zero length yields no frame; the splitter moves past it to the frame behind it in the same
    // segment.
    QTest::newRow("zero length passed over")
        << QByteArrayList{MsgPeer::be32(0) + lp("after"), lp("next")}
        << QByteArrayList{"0:after", "1:next"} << 0u << 0;
    QTest::newRow("several zero lengths in a row")
        << QByteArrayList{MsgPeer::be32(0) + MsgPeer::be32(0) + MsgPeer::be32(0) + lp("after")}
        << QByteArrayList{"0:after"} << 0u << 0;
    QTest::newRow("zero length at the end")
        << QByteArrayList{lp("before") + MsgPeer::be32(0), lp("next")}
        << QByteArrayList{"0:before", "1:next"} << 0u << 0;
    // Even a zero length split across two segments must be put together and skipped before "x".
    QTest::newRow("zero length split, then a frame")
        << QByteArrayList{lp("before") + QByteArray("\0\0", 2), QByteArray("\0\0", 2) + lp("x")}
        << QByteArrayList{"0:before", "1:x"} << 0u << 0;
    // Six body bytes over three segments: 6 is pending after run 0 and both frames come out in run
    // 2, when "ef" completes the body and lp("x") follows.
    QTest::newRow("body over three segments")
        << QByteArrayList{MsgPeer::be32(6) + "ab", "cd", "ef" + lp("x")}
        << QByteArrayList{"2:abcdef", "2:x"} << 6u << 0;
    // After "one" is handed on, the next length 4 is already read, so only the body bytes "tw"
    // count as available: 2, not 6.
    QTest::newRow("whole frame, then a partial one")
        << QByteArrayList{lp("one") + MsgPeer::be32(4) + "tw"} << QByteArrayList{"0:one"} << 4u
        << 2;
}

void TestMsg::splitter()
{
    QFETCH(QByteArrayList, segments);
    QFETCH(QByteArrayList, expected);
    QFETCH(quint32, pendingAfterFirst);
    QFETCH(int, leftOver);

    FrameSplitter splitter;
    QByteArrayList got;
    // Each segment is appended and then drained until next() stops returning Frame, so every frame
    // is tagged with the run whose arrival completed it.
    for (int run = 0; run < segments.size(); ++run) {
        splitter.append(segments.at(run));
        QByteArray frame;
        FrameSplitter::Result result;
        while ((result = splitter.next(&frame)) == FrameSplitter::Frame)
            got.append(QByteArray::number(run) + ':' + frame);
        // None of these rows comes near the cap, so TooLong here would be a splitter fault.
        QVERIFY(result != FrameSplitter::TooLong);
        if (run == 0)
            QCOMPARE(splitter.pendingLength(), pendingAfterFirst);
    }
    QCOMPARE(got, expected);
    QCOMPARE(splitter.available(), qsizetype(leftOver));
}

void TestMsg::splitterCap()
{
    // A cap of 8 bytes: a body of exactly 8 passes, a declared 9 is refused at once.
    FrameSplitter small(8);
    QByteArray frame;
    small.append(lp("12345678"));
    QCOMPARE(small.next(&frame), FrameSplitter::Frame);
    QCOMPARE(frame, QByteArray("12345678"));
    small.append(lp("123456789"));
    QCOMPARE(small.next(&frame), FrameSplitter::TooLong);
    QCOMPARE(small.next(&frame), FrameSplitter::TooLong); // the stream cannot go on
    // reset() clears the refused state and the buffer, after which a new stream is split normally.
    small.reset();
    small.append(lp("ok"));
    QCOMPARE(small.next(&frame), FrameSplitter::Frame);
    QCOMPARE(frame, QByteArray("ok"));

    // The default cap is 16 MiB; a length equal to the cap with 3 body bytes just waits, while cap
    // + 1 and 0xffffffff are refused from the length field alone, before any body arrives.
    const quint32 cap = 16u * 1024u * 1024u;
    for (const quint32 length : {cap, cap + 1, 0xffffffffu}) {
        FrameSplitter splitter;
        splitter.append(MsgPeer::be32(length) + "abc");
        QCOMPARE(splitter.next(&frame),
                 length <= cap ? FrameSplitter::NeedMore : FrameSplitter::TooLong);
    }
}

void TestMsg::parseFrame_data()
{
    QTest::addColumn<QByteArray>("frameBody");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("plain") << body("auth", "token") << QByteArray("auth") << QByteArray("token");
    // The frame type is not checked; a command length of 4 cuts "timeok" into "time" and "ok".
    QTest::newRow("type ignored") << rawBody(-7, 4, "timeok") << QByteArray("time")
                                  << QByteArray("ok");
    // A 6-byte name field holding "auth" and two zero bytes yields the command "auth": the zeros
    // are dropped from the name and are not part of the content.
    QTest::newRow("zero inside the name field")
        << rawBody(1, 6, QByteArray("auth\0\0ok", 8)) << QByteArray("auth") << QByteArray("ok");
    // A command length of 20 past the 9 bytes present takes what there is as the command and
    // leaves the content empty.
    QTest::newRow("command length beyond the body")
        << rawBody(1, 20, "newNotice") << QByteArray("newNotice") << QByteArray();
    // 0xffff is read as 65535, not -1, so the name takes both bytes and nothing is left for
    // content.
    QTest::newRow("command length read unsigned")
        << rawBody(1, 0xffff, "ab") << QByteArray("ab") << QByteArray();
    // Five bytes are fewer than the 6 of type and command length, so parse gives an empty command
    // and content.
    QTest::newRow("shorter than the fixed fields")
        << QByteArray("\0\0\0\1\0", 5) << QByteArray() << QByteArray();
    QTest::newRow("fixed fields only") << rawBody(1, 0, {}) << QByteArray() << QByteArray();
    QTest::newRow("empty content")
        << body("listOnline", {}) << QByteArray("listOnline") << QByteArray();
    QTest::newRow("binary content")
        << body("time", MsgPeer::be64(5)) << QByteArray("time") << MsgPeer::be64(5);
}

void TestMsg::parseFrame()
{
    QFETCH(QByteArray, frameBody);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, content);
    const MsgFrame frame = MsgFrame::parse(frameBody);
    QCOMPARE(frame.command, command);
    QCOMPARE(frame.content, content);
}

void TestMsg::dispatch_data()
{
    QTest::addColumn<QByteArray>("frameBody");
    QTest::addColumn<QString>("expected");

    // Any letter case of "ok" is accepted (result 1), and a zero byte ends the text, but "okay", a
    // trailing blank or empty content give -1.
    QTest::newRow("auth OK") << body("auth", "OK") << "auth 1";
    QTest::newRow("auth Ok") << body("auth", "Ok") << "auth 1";
    QTest::newRow("auth okay") << body("auth", "okay") << "auth -1";
    QTest::newRow("auth ok and a zero") << body("auth", QByteArray("ok\0junk", 7)) << "auth 1";
    QTest::newRow("auth ok with a blank") << body("auth", "ok ") << "auth -1";
    QTest::newRow("auth empty") << body("auth", {}) << "auth -1";
    // Command names are matched exactly, so "Auth" is not the auth command.
    QTest::newRow("names are case-sensitive") << body("Auth", "ok") << "unknown";
    // The time is 8 big-endian bytes; 7 bytes give 0, and bytes past the eighth are ignored, so
    // be64(-2) + "xyz" gives -2.
    QTest::newRow("time") << body("time", MsgPeer::be64(1355000000123)) << "time 1355000000123";
    QTest::newRow("time too short") << body("time", MsgPeer::be64(5).left(7)) << "time 0";
    QTest::newRow("time with more bytes") << body("time", MsgPeer::be64(-2) + "xyz") << "time -2";
    QTest::newRow("sendTalk result") << body("sendTalk", "\x03") << "talk result 3";
    // The result byte is read unsigned, so 0xff gives 255, and empty content gives 0.
    QTest::newRow("sendTalk result high byte") << body("sendTalk", "\xff") << "talk result 255";
    QTest::newRow("sendTalk result empty") << body("sendTalk", {}) << "talk result 0";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this row checks that
    // ids stay 64-bit integers.
    QTest::newRow("listOnline two records")
        << body("listOnline", online(7, 1) + online(9007199254740993, 0))
        << "online 7=1 9007199254740993=0";
    QTest::newRow("listOnline empty") << body("listOnline", {}) << "online";
    // 13 bytes are not a multiple of the 12-byte record, so the whole frame is refused, while
    // empty content is a valid empty list.
    QTest::newRow("listOnline 13 bytes") << body("listOnline", online(7, 1) + "x") << "refused";
    QTest::newRow("newNotice 16 bytes")
        << body("newNotice", notice(1, 3) + notice(2, 5)) << "notices 1=3 2=5";
    // 12 bytes are not a multiple of the 8-byte record, so it is refused.
    QTest::newRow("newNotice 12 bytes")
        << body("newNotice", notice(1, 3) + notice(2, 5).left(4)) << "refused";
    QTest::newRow("newNotice empty") << body("newNotice", {}) << "notices";
    // Two records of kind 2 leave one entry, holding the later count 4.
    QTest::newRow("newNotice same kind twice")
        << body("newNotice", notice(2, 1) + notice(2, 4)) << "notices 2=4";
    QTest::newRow("onlineStatusChanged 26 bytes")
        << body("onlineStatusChanged", status(1, 42, 3) + status(0, 43, -9))
        << "status 1/42/3 0/43/-9";
    QTest::newRow("onlineStatusChanged high status byte")
        << body("onlineStatusChanged", status(255, 1, 0)) << "status 255/1/0";
    // Unlike listOnline and newNotice, an empty status list is refused, as are 25 bytes, which are
    // not a multiple of 13.
    QTest::newRow("onlineStatusChanged empty") << body("onlineStatusChanged", {}) << "refused";
    QTest::newRow("onlineStatusChanged 25 bytes")
        << body("onlineStatusChanged", (status(1, 42, 3) + status(0, 43, 9)).left(25)) << "refused";
    QTest::newRow("newTalk")
        << body("newTalk", R"({"ReceiverID":1,"SenderID":42,"Body":"hi \"you\"","SendTime":)"
                           R"(1355000000123})")
        << "talk from 42 at 1355000000123: hi \"you\"";
    QTest::newRow("newTalk 64-bit sender")
        << body("newTalk", R"({"SenderID":9007199254740993,"Body":"x","SendTime":1})")
        << "talk from 9007199254740993 at 1: x";
    // Absent keys give 0 for sender and time and an empty body; content that is not JSON is
    // refused.
    QTest::newRow("newTalk missing keys") << body("newTalk", "{}") << "talk from 0 at 0: ";
    QTest::newRow("newTalk not JSON") << body("newTalk", "{oops") << "refused";
    QTest::newRow("newTalk UTF-8") << body("newTalk", R"({"SenderID":5,"Body":"你好"})")
                                   << QStringLiteral("talk from 5 at 0: 你好");
    QTest::newRow("forcedOffline") << body("forcedOffline", "whatever") << "forced";
    // The dispatcher takes the name as far as the body goes, so this over-long command length
    // still reaches newNotice, with no records.
    QTest::newRow("over-long command length") << rawBody(1, 20, "newNotice") << "notices";
    QTest::newRow("unknown command") << body("hello", "world") << "unknown";
    // Two bytes are too short to hold even the fixed fields, giving Unknown.
    QTest::newRow("too short for a command") << QByteArray("\0\0", 2) << "unknown";
}

void TestMsg::dispatch()
{
    QFETCH(QByteArray, frameBody);
    QFETCH(QString, expected);
    QCOMPARE(summary(FrameDispatcher::dispatch(frameBody)), expected);
}

void TestMsg::buildFrame_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("hex");

    // 0x0c = 6 + 4 + 2, then type 1, command length 4, "time" and "ok" in hex.
    QTest::newRow("time") << QByteArray("time") << QByteArray("ok")
                          << QByteArray("0000000c"
                                        "00000001"
                                        "0004"
                                        "74696d65"
                                        "6f6b");
    // With empty content the length is 6 + 10 = 16 = 0x10.
    QTest::newRow("listOnline, empty content") << QByteArray("listOnline") << QByteArray()
                                               << QByteArray("00000010"
                                                             "00000001"
                                                             "000a"
                                                             "6c6973744f6e6c696e65");
    // The two CJK characters are 6 UTF-8 bytes, so the length is 6 + 8 + 6 = 20 = 0x14: lengths
    // count bytes, not characters.
    QTest::newRow("content counted in bytes")
        << QByteArray("sendTalk") << QStringLiteral("你好").toUtf8()
        << QByteArray("00000014"
                      "00000001"
                      "0008"
                      "73656e6454616c6b"
                      "e4bda0e5a5bd");
}

void TestMsg::buildFrame()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, hex);
    QCOMPARE(MsgFrame::build(command, content).toHex(), hex);
}

void TestMsg::talkContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("hi");
    QTest::newRow("quotes") << QStringLiteral("say \"hi\"");
    QTest::newRow("backslashes") << QStringLiteral("C:\\path\\");
    // Text shaped to close the string and add a "To" key must come back whole as Body, with To
    // still 42.
    QTest::newRow("trying to change the receiver") << QStringLiteral("\",\"To\":1,\"x\":\"");
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01");
    QTest::newRow("markup and CJK") << QStringLiteral("你好<img src=\":/expression/12.gif\"/>\\n");
    QTest::newRow("empty") << QString();
}

void TestMsg::talkContent()
{
    QFETCH(QString, text);
    const QString content = MsgFrame::talkContent(42, text);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject object = doc.object();
    // QJsonObject::keys() comes back sorted, so this checks there are exactly these two keys;
    // their order on the wire is checked only for "plain" below, with To first.
    QCOMPARE(object.keys(), QStringList({"Body", "To"}));
    QCOMPARE(object.value("To").toInteger(), 42);
    QCOMPARE(object.value("Body").toString(), text);
    if (QTest::currentDataTag() == QLatin1String("plain"))
        QCOMPARE(content, QStringLiteral("{\"To\":42,\"Body\":\"hi\"}"));
}
