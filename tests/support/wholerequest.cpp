/*
 * Checks that the buffered bytes hold the blank line that ends the header and as many body bytes
 * as Content-Length gives, or none when it is absent.
 */
#include "wholerequest.h"

#include <QList>

bool isWholeRequest(const QByteArray& data)
{
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    qsizetype length = 0;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // A header ending at 40 with length 5 needs 40 + 4 + 5 = 49 bytes.
    return data.size() >= headerEnd + 4 + length;
}
