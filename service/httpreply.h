#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Building answers and reading requests, shared by every route.
class HttpReply
{
public:
    static void json(httplib::Response& res, const QJsonValue& value, int status = 200);
    // {"error": "<kind>", "message": "<text>"} with the status.
    static void error(httplib::Response& res, int status, const QString& message);
    static void html(httplib::Response& res, const QString& page, int status = 200);
    static void bytes(httplib::Response& res, const QByteArray& data, const char* contentType);

    static QString errorKind(int status);

    // The first value of a query (or form) parameter; nullopt when absent.
    static std::optional<QString> param(const httplib::Request& req, const char* name);
    // A decimal integer parameter; nullopt when absent or not a number.
    static std::optional<qint64> intParam(const httplib::Request& req, const char* name);
    static QString header(const httplib::Request& req, const char* name);

    // "http://host:port" as the client reached us, for addresses inside answers.
    static QString baseUrl(const httplib::Request& req);
};
