/*
 * Turns values into cpp-httplib responses (JSON, HTML, raw bytes, JSON errors) and reads typed
 * values from requests, all through static helpers with no shared state. error() builds its body
 * from errorKind() and passes it through json(). intParam() adds its checks on top of param().
 * baseUrl() reads the Host header through header() and falls back to the socket's local address.
 */
#include "httpreply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <httplib.h>

void HttpReply::json(httplib::Response& res, const QJsonValue& value, int status)
{
    QJsonDocument doc;
    // An array stays an array; every other value is put in as an object.
    if (value.isArray())
        doc.setArray(value.toArray());
    else
        doc.setObject(value.toObject());
    // Compact output: the body has no indentation or newlines.
    const QByteArray body = doc.toJson(QJsonDocument::Compact);
    res.status = status;
    res.set_content(body.constData(), size_t(body.size()), "application/json; charset=utf-8");
}

void HttpReply::error(httplib::Response& res, int status, const QString& message)
{
    json(res,
         QJsonObject{{QStringLiteral("error"), errorKind(status)},
                     {QStringLiteral("message"), message}},
         status);
}

void HttpReply::html(httplib::Response& res, const QString& page, int status)
{
    const QByteArray body = page.toUtf8();
    res.status = status;
    res.set_content(body.constData(), size_t(body.size()), "text/html; charset=utf-8");
}

void HttpReply::bytes(httplib::Response& res, const QByteArray& data, const char* contentType)
{
    res.status = 200;
    res.set_content(data.constData(), size_t(data.size()), contentType);
}

QString HttpReply::errorKind(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("bad_request");
    case 401:
        return QStringLiteral("unauthorized");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("not_found");
    case 405:
        return QStringLiteral("method_not_allowed");
    case 413:
        return QStringLiteral("payload_too_large");
    case 414:
        return QStringLiteral("uri_too_long");
    case 500:
        return QStringLiteral("internal_error");
    default:
        // Statuses without a name of their own fall into two groups: 429 gives "client_error" and
        // 503 gives "server_error".
        return status >= 500 ? QStringLiteral("server_error") : QStringLiteral("client_error");
    }
}

std::optional<QString> HttpReply::param(const httplib::Request& req, const char* name)
{
    if (!req.has_param(name))
        return std::nullopt;
    return QString::fromStdString(req.get_param_value(name));
}

std::optional<qint64> HttpReply::intParam(const httplib::Request& req, const char* name)
{
    const std::optional<QString> text = param(req, name);
    if (!text)
        return std::nullopt;
    // The pattern rejects a plus sign, spaces, exponents and more than 19 digits before any
    // conversion. toLongLong still catches 19-digit values past the qint64 range, so
    // "9999999999999999999" yields nullopt.
    static const QRegularExpression decimal(QStringLiteral("^-?\\d{1,19}$"));
    if (!decimal.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString HttpReply::header(const httplib::Request& req, const char* name)
{
    return QString::fromStdString(req.get_header_value(name));
}

QString HttpReply::baseUrl(const httplib::Request& req)
{
    // The Host header names the address the client used; anything odd in it is ignored.
    static const QRegularExpression hostPattern(
        QStringLiteral("^([A-Za-z0-9.\\-]+|\\[[0-9A-Fa-f:.]+\\])(:\\d{1,5})?$"));
    const QString host = header(req, "Host");
    if (hostPattern.match(host).hasMatch())
        return QStringLiteral("http://") + host;
    QString local = QString::fromStdString(req.local_addr);
    if (local.contains(QLatin1Char(':')))
        local = QLatin1Char('[') + local + QLatin1Char(']');
    return QStringLiteral("http://%1:%2").arg(local).arg(req.local_port);
}
