/*
 * Turns the service's replies into protocol bytes and reads the JSON of an incoming "sendTalk".
 * The record builders each return one command's content, and frame() wraps a command name and such
 * content into a whole frame. Every integer goes through appendBigEndian, so all fields are
 * big-endian.
 */
#include "msgwire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

#include <cmath>

namespace {
// Writes exactly sizeof(T) bytes, most significant first; for example, a quint16 of 6 becomes 0x00
// 0x06.
template <typename T> void appendBigEndian(QByteArray* out, T value)
{
    uchar bytes[sizeof(T)];
    qToBigEndian<T>(value, bytes);
    out->append(reinterpret_cast<const char*>(bytes), sizeof(T));
}
} // namespace

QByteArray MsgWire::frame(const QByteArray& command, const QByteArray& content)
{
    QByteArray out;
    out.reserve(4 + kFixedFields + command.size() + content.size());
    // The length covers the fixed fields, the command and the content, but not itself: "time" with
    // 8 bytes of content gives 6 + 4 + 8 = 18.
    appendBigEndian<quint32>(&out, quint32(kFixedFields + command.size() + content.size()));
    appendBigEndian<qint32>(&out, 1);
    appendBigEndian<quint16>(&out, quint16(command.size()));
    out += command;
    out += content;
    return out;
}

QByteArray MsgWire::int64(qint64 value)
{
    QByteArray out;
    appendBigEndian<qint64>(&out, value);
    return out;
}

QByteArray MsgWire::onlineRecords(const QList<qint64>& onlineIds)
{
    QByteArray out;
    // Each id takes 12 bytes: 8 for the id and 4 for the status.
    out.reserve(onlineIds.size() * 12);
    for (const qint64 id : onlineIds) {
        appendBigEndian<qint64>(&out, id);
        appendBigEndian<qint32>(&out, kOnline);
    }
    return out;
}

QByteArray MsgWire::noticeRecords(const QMap<int, int>& counts)
{
    QByteArray out;
    // A QMap iterates in ascending key order, which is what puts the records in kind order.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        appendBigEndian<qint32>(&out, it.key());
        appendBigEndian<qint32>(&out, it.value());
    }
    return out;
}

QByteArray MsgWire::statusRecord(quint8 status, qint64 userId, qint32 from)
{
    QByteArray out;
    out.append(char(status));
    appendBigEndian<qint64>(&out, userId);
    appendBigEndian<qint32>(&out, from);
    return out;
}

QByteArray MsgWire::talkObject(const TalkRecord& talk)
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("ReceiverID"), talk.receiverId},
                             {QStringLiteral("SenderID"), talk.senderId},
                             {QStringLiteral("Body"), talk.body},
                             {QStringLiteral("SendTime"), talk.sendTime},
                         })
        .toJson(QJsonDocument::Compact);
}

std::optional<MsgWire::Talk> MsgWire::parseTalk(const QByteArray& content)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue to = object.value(QLatin1String("To"));
    const QJsonValue body = object.value(QLatin1String("Body"));
    if (!to.isDouble() || !body.isString())
        return std::nullopt;
    // Ids are whole numbers; 1.5 or 1e300 names nobody.
    const double approx = to.toDouble();
    // The 9.2e18 bound stays below the largest qint64, about 9.22e18, so toInteger() below
    // receives a whole number it can hold.
    if (!std::isfinite(approx) || std::trunc(approx) != approx || std::fabs(approx) > 9.2e18)
        return std::nullopt;
    return Talk{to.toInteger(), body.toString()};
}
