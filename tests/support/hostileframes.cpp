/*
 * Builds byte strings that imitate a message server's pushes and a hostile picture. Frame bodies
 * are written with QDataStream or as compact JSON and wrapped by MsgFrame::build, and frames are
 * simply concatenated so that one write carries many. The presence helpers share one schedule:
 * toggles decides each record, presence encodes it, and lastStatuses replays it to predict the
 * final state. The PNG builder writes its own chunks, each with a length, a type, data and a CRC.
 */
#include "hostileframes.h"

#include "msgframe.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <array>

namespace HostileFrames {

QByteArray presence(const QList<QPair<qint64, int>>& records, int perFrame)
{
    // A perFrame of 0 or less would never advance the loop, so it is raised to 1.
    perFrame = qMax(1, perFrame);
    QByteArray frames;
    for (qsizetype first = 0; first < records.size(); first += perFrame) {
        QByteArray content;
        QDataStream out(&content, QIODevice::WriteOnly);
        const qsizetype end = qMin(records.size(), first + perFrame);
        for (qsizetype i = first; i < end; ++i)
            out << quint8(records.at(i).second) << qint64(records.at(i).first) << qint32(0);
        frames += MsgFrame::build("onlineStatusChanged", content);
    }
    return frames;
}

QList<QPair<qint64, int>> toggles(const QList<qint64>& ids, int count)
{
    QList<QPair<qint64, int>> records;
    if (ids.isEmpty())
        return records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Example: ids {7, 9} and count 5 give 7→1, 9→1, 7→0, 9→0, 7→1, because the round i / 2
        // flips the status on each pass over the ids.
        const qsizetype round = i / ids.size();
        records.append({ids.at(i % ids.size()), round % 2 == 0 ? 1 : 0});
    }
    return records;
}

QMap<qint64, int> lastStatuses(const QList<qint64>& ids, int count)
{
    QMap<qint64, int> last;
    // Later records overwrite earlier ones, so the map keeps each id's final status.
    for (const auto& [id, status] : toggles(ids, count))
        last.insert(id, status);
    return last;
}

QByteArray notices(const QMap<int, int>& notices)
{
    QByteArray content;
    QDataStream out(&content, QIODevice::WriteOnly);
    for (auto it = notices.cbegin(); it != notices.cend(); ++it)
        out << qint32(it.key()) << qint32(it.value());
    return MsgFrame::build("newNotice", content);
}

QByteArray talk(qint64 senderId, const QString& body, qint64 receiverId)
{
    const QJsonObject object{{QStringLiteral("ReceiverID"), receiverId},
                             {QStringLiteral("SenderID"), senderId},
                             {QStringLiteral("Body"), body},
                             {QStringLiteral("SendTime"), QDateTime::currentMSecsSinceEpoch()}};
    // SendTime is the real current time in milliseconds, so two calls give different frames.
    return MsgFrame::build("newTalk", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray emptyFrameThen(const QByteArray& next)
{
    // Four zero bytes form a length field of 0 with no body after it.
    return QByteArray(4, '\0') + next;
}

namespace {

quint32 crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray typed = type + data;
    out += typed;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + crc;
}

} // namespace

QByteArray pictureBomb(const QSize& size, int rows)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    // Filter byte 0 and black pixels; qCompress puts a 4-byte length before the zlib stream.
    const QByteArray raw(qsizetype(rows) * (1 + 3 * qsizetype(size.width())), '\0');
    const QByteArray deflated = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) +
           chunk("IEND", QByteArray());
}

} // namespace HostileFrames
