/*
 * Decodes one frame body into a FrameDispatcher::Result: MsgFrame::parse splits off the command
 * name, commandOf maps it to a Command, and one reader per command fills the matching fields of
 * the result. Fixed-size records are read big-endian at fixed offsets, and no reader looks past
 * the content. A content that is not a whole number of records, or JSON that does not parse, only
 * clears accepted and leaves the lists empty. Auth, Time and SendTalk never reject: they fall back
 * to a refusal or to zero instead.
 */
#include "framedispatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

namespace {
// Record sizes in bytes. An online record is an 8-byte user id and a 4-byte status. A notice is
// two 4-byte integers. A status record is a 1-byte status, an 8-byte user id and a 4-byte from.
constexpr qsizetype kOnlineRecord = 12;
constexpr qsizetype kNoticeRecord = 8;
constexpr qsizetype kStatusRecord = 13;

const uchar* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const uchar*>(data.constData());
}

// Only the text before the first zero byte counts, and it is compared case-insensitively: "OK\0xx"
// gives 1, while an empty content or "okay" gives -1.
void readAuth(const QByteArray& content, FrameDispatcher::Result* r)
{
    QByteArray text = content;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    r->authResult = text.toLower() == "ok" ? 1 : -1;
}

void readTime(const QByteArray& content, FrameDispatcher::Result* r)
{
    // Fewer than 8 bytes give 0 rather than a partial read; bytes after the first 8 are ignored.
    r->serverTime = content.size() >= 8 ? qFromBigEndian<qint64>(bytesOf(content)) : 0;
}

void readOnline(const QByteArray& content, FrameDispatcher::Result* r)
{
    // A 24-byte content gives two records, while 25 bytes is rejected whole with no records kept.
    // An empty content is accepted as an empty list.
    if (content.size() % kOnlineRecord != 0) {
        r->accepted = false;
        return;
    }
    const uchar* p = bytesOf(content);
    r->online.reserve(content.size() / kOnlineRecord);
    for (qsizetype i = 0; i < content.size(); i += kOnlineRecord)
        r->online.append({qFromBigEndian<qint64>(p + i), qFromBigEndian<qint32>(p + i + 8)});
}

void readNotices(const QByteArray& content, FrameDispatcher::Result* r)
{
    if (content.size() % kNoticeRecord != 0) {
        r->accepted = false;
        return;
    }
    // Records go into a map keyed by the first integer, so a repeated key keeps the value of its
    // last record.
    const uchar* p = bytesOf(content);
    for (qsizetype i = 0; i < content.size(); i += kNoticeRecord)
        r->notices.insert(qFromBigEndian<qint32>(p + i), qFromBigEndian<qint32>(p + i + 4));
}

void readStatuses(const QByteArray& content, FrameDispatcher::Result* r)
{
    // Unlike the online and notice lists, an empty status content is rejected.
    if (content.isEmpty() || content.size() % kStatusRecord != 0) {
        r->accepted = false;
        return;
    }
    const uchar* p = bytesOf(content);
    r->statuses.reserve(content.size() / kStatusRecord);
    // The status byte is read unsigned, so it ranges from 0 to 255.
    for (qsizetype i = 0; i < content.size(); i += kStatusRecord)
        r->statuses.append(
            {p[i], qFromBigEndian<qint64>(p + i + 1), qFromBigEndian<qint32>(p + i + 9)});
}

void readTalk(const QByteArray& content, FrameDispatcher::Result* r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    // Malformed JSON rejects the frame. Valid JSON that is not an object reads as an object with
    // no keys, so the chat fields stay zero or empty.
    if (error.error != QJsonParseError::NoError) {
        r->accepted = false;
        return;
    }
    // Through QVariant, so ids keep all 64 bits and a number sent as text still reads.
    const QJsonObject object = doc.object();
    r->chat.senderId = object.value(QLatin1String("SenderID")).toVariant().toLongLong();
    r->chat.sendTime = object.value(QLatin1String("SendTime")).toVariant().toLongLong();
    r->chat.body = object.value(QLatin1String("Body")).toString();
}
} // namespace

FrameDispatcher::Command FrameDispatcher::commandOf(const QByteArray& name)
{
    if (name == "auth")
        return Auth;
    if (name == "time")
        return Time;
    if (name == "sendTalk")
        return SendTalk;
    if (name == "listOnline")
        return ListOnline;
    if (name == "newNotice")
        return NewNotice;
    if (name == "newTalk")
        return NewTalk;
    if (name == "forcedOffline")
        return ForcedOffline;
    if (name == "onlineStatusChanged")
        return OnlineStatusChanged;
    return Unknown;
}

// The frame is parsed even for an Unknown command, so the caller can still log its name.
FrameDispatcher::Result FrameDispatcher::dispatch(const QByteArray& body)
{
    Result r;
    r.frame = MsgFrame::parse(body);
    r.command = commandOf(r.frame.command);
    const QByteArray& content = r.frame.content;
    switch (r.command) {
    case Auth:
        readAuth(content, &r);
        break;
    case Time:
        readTime(content, &r);
        break;
    case SendTalk:
        // The first content byte is read unsigned, so 0xFF gives 255; an empty content gives 0.
        r.talkResult = content.isEmpty() ? 0 : static_cast<uchar>(content.at(0));
        break;
    case ListOnline:
        readOnline(content, &r);
        break;
    case NewNotice:
        readNotices(content, &r);
        break;
    case NewTalk:
        readTalk(content, &r);
        break;
    // Nothing in a forced log-out's content is read.
    case ForcedOffline:
    case Unknown:
        break;
    case OnlineStatusChanged:
        readStatuses(content, &r);
        break;
    }
    return r;
}
