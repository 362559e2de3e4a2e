#pragma once

#include <QString>

class Router;
class Store;

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Small HTML pages for every site address the program opens: the site's home, feedback,
// registration and password pages, notice targets, message history, the personal space,
// personal pages under /u/<name>, and the IP-echo page /ip (in GB18030, as the program
// reads it).
class SitePages
{
public:
    explicit SitePages(Store& store);
    void install(Router& router);

    // The whole page around a body; the title is escaped here.
    static QString page(const QString& title, const QString& bodyHtml);

private:
    // `pattern` is a regular expression for the whole path.
    void staticPage(const char* pattern, const QString& title, const QString& bodyHtml,
                    Router& router);
    void home(httplib::Response& res);
    void personalPage(httplib::Response& res, const QString& name);
    void history(httplib::Response& res, qint64 peerId);
    void ipEcho(const httplib::Request& req, httplib::Response& res);

    Store& m_store;
};
