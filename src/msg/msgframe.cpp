/*
 * Reads and writes the frame layout: a 4-byte type and a 2-byte command length, both big-endian,
 * then the command name and the content. parse accepts any body without reading past it. build
 * prepends the 4-byte length field that FrameSplitter strips on the way in. talkContent assembles
 * the sendTalk JSON by hand, using its own string escaper.
 */
#include "msgframe.h"

#include <QtEndian>

namespace {
constexpr int kFixedFields = 6; // frame type (4) and command length (2)

QString jsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
} // namespace

MsgFrame MsgFrame::parse(const QByteArray& body)
{
    MsgFrame frame;
    const qsizetype size = body.size();
    if (size < kFixedFields)
        return frame;
    const auto* bytes = reinterpret_cast<const uchar*>(body.constData());
    const qsizetype nameLength = qFromBigEndian<quint16>(bytes + 4);
    // A body of 10 bytes that declares a 9-byte name yields only the 4 bytes present as the name,
    // and its content stays empty.
    const qsizetype nameAvailable = qMin(nameLength, size - kFixedFields);
    QByteArray name = body.mid(kFixedFields, nameAvailable);
    const qsizetype zero = name.indexOf('\0');
    if (zero >= 0)
        name.truncate(zero);
    frame.command = name;
    // The content starts after the declared name length, not after the name truncated at its zero
    // byte.
    if (size - kFixedFields > nameLength)
        frame.content = body.mid(kFixedFields + nameLength);
    return frame;
}

QByteArray MsgFrame::build(const QByteArray& command, const QByteArray& content)
{
    const auto nameLength = static_cast<quint16>(command.size());
    // The length field counts everything after itself (type, command length, command and content),
    // so a 4-byte command with 3 content bytes gives 13.
    const auto length = static_cast<quint32>(content.size() + nameLength + kFixedFields);
    // The 10-byte head holds the length (4), the type (4) and the command length (2); all three
    // are written before the command and content are appended.
    QByteArray frame(10, Qt::Uninitialized);
    auto* head = reinterpret_cast<uchar*>(frame.data());
    qToBigEndian<quint32>(length, head);
    qToBigEndian<qint32>(1, head + 4);
    qToBigEndian<quint16>(nameLength, head + 8);
    frame.reserve(10 + command.size() + content.size());
    frame += command;
    frame += content;
    return frame;
}

QString MsgFrame::talkContent(qint64 receiverId, const QString& body)
{
    // The id goes in as a bare number, so all 64 bits arrive; only the body needs escaping.
    return QLatin1String("{\"To\":") + QString::number(receiverId) + QLatin1String(",\"Body\":") +
           jsonString(body) + QLatin1Char('}');
}
