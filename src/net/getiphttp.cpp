/*
 * Pulls an address and a location out of an IP-echo page. processReply() hands the reply to
 * readPage(), which decodes the text and appends what it finds to whichever outputs are set. An
 * output whose part is missing is left untouched.
 */
#include "getiphttp.h"

#include <QRegularExpression>
#include <QStringDecoder>

GetIpHttp::GetIpHttp(QObject* parent)
    : HttpGet(parent)
{
}

void GetIpHttp::setOutputs(QString* address, QString* location)
{
    m_address = address;
    m_location = location;
}

bool GetIpHttp::processReply(const QByteArray& data)
{
    readPage(data, m_address, m_location);
    return true;
}

void GetIpHttp::readPage(const QByteArray& page, QString* address, QString* location)
{
    QStringDecoder decoder("GB18030");
    // Without a GB18030 codec the bytes are read as Latin-1, so the ASCII address digits still
    // match.
    const QString text = decoder.isValid() ? decoder.decode(page) : QString::fromLatin1(page);

    // The first group needs three digits, as the page has always been read.
    static const QRegularExpression ip(QStringLiteral(".*(\\d{3}(\\.\\d{1,3}){3}).*"));
    const QRegularExpressionMatch match = ip.match(text);
    // Appended, not assigned: the caller's text keeps what it held before.
    if (match.hasMatch() && address)
        address->append(match.captured(1));

    const QString from = QStringLiteral("来自：");
    const int begin = text.indexOf(from);
    // The first "</center>" in the page ends the location, wherever it lies relative to the
    // marker.
    const int end = text.indexOf(QStringLiteral("</center>"));
    if (begin >= 0 && end >= 0 && location) {
        const int first = begin + from.size();
        // An end before the marker's close yields nothing, e.g. marker at 10 with size 3 and end
        // at 12 gives first 13 > 12.
        if (end >= first)
            location->append(text.mid(first, end - first));
    }
}
