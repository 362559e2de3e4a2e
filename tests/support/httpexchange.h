#pragma once

#include <QByteArray>
#include <QMap>

// One HTTP exchange the way the program's transport makes it: one request written at
// once, "Connection: close", then everything read until the peer closes.
struct HttpAnswer
{
    int status = -1;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool closedByService = false;
};

HttpAnswer httpExchange(quint16 port, const QByteArray& request);
QByteArray httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                       const QByteArray& body = {}, const QByteArray& extraHeaders = {});
