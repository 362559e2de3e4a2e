/*
 * Builds raw HTTP/1.1 requests and makes one exchange over a QTcpSocket. It connects, writes the
 * request at once and reads until the service closes or kWaitMs passes. It then splits the head
 * from the body and parses the status line and headers. An answer with no blank line after its
 * head keeps status -1.
 */
#include "httpexchange.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {
constexpr int kWaitMs = 60000; // generous: sanitizer builds are slow
}

QByteArray httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                       const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\n";
    r += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    r += extraHeaders;
    if (method == "POST") {
        r += "Content-Type: Application/JSON\r\n";
        // The length counts the body's bytes, so "{}" gives 2.
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

HttpAnswer httpExchange(quint16 port, const QByteArray& request)
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kWaitMs))
        return answer;
    socket.write(request);
    QByteArray raw;
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        // Reading goes on until the peer closes, and closedByService tells a close apart from a
        // timeout.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            answer.closedByService = true;
            break;
        }
        socket.waitForReadyRead(200);
        raw += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    raw += socket.readAll();

    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    // Split on '\n' alone; the trimming below drops each line's '\r'.
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // "HTTP/1.1 200 OK" gives 200, and a missing word gives 0.
    answer.status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A later header with the same name replaces the earlier one.
        if (colon > 0)
            answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    answer.body = raw.mid(headEnd + 4);
    return answer;
}
