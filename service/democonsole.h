#pragma once

#include <QHostAddress>
#include <QMap>
#include <QString>

#include <optional>

class MsgServer;
class Router;
class Store;
struct UserRecord;

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The demo console at /demo: a plain HTML page whose forms make happen what the web API has
// no operation for, so that one person (or a test) can see the whole program work: notice
// counts of any kinds for an account, demo3-demo5 coming on- and off-line without a client
// of their own, and a chat message from one demo account to another. It acts on the demo
// accounts only.
class DemoConsole
{
public:
    // Accounts whose presence the console switches.
    static constexpr const char* kPresenceAccounts[] = {"demo3", "demo4", "demo5"};
    static constexpr int kMaxNoticeKinds = 64;

    DemoConsole(Store& store, MsgServer& msg);
    void install(Router& router);

    // On by itself only while the service listens on loopback; `forced` turns it on anywhere.
    static bool enabled(const QHostAddress& bindAddress, bool forced);
    static bool isDemoAccount(const QString& name);
    // "1:3, 8:1" (kind:count pairs, separated by commas, spaces or semicolons); nothing on
    // any malformed pair.
    static std::optional<QMap<int, int>> parseNotices(const QString& text);

private:
    void page(httplib::Response& res, const QString& result = QString(), int status = 200);
    void notice(const httplib::Request& req, httplib::Response& res);
    void presence(const httplib::Request& req, httplib::Response& res);
    void talk(const httplib::Request& req, httplib::Response& res);
    // The demo account named by the form field; answers the request itself when there is none.
    std::optional<UserRecord> account(const httplib::Request& req, httplib::Response& res,
                                      const char* field);
    // A form posted from another site's page must not act for the user.
    bool sameOrigin(const httplib::Request& req) const;

    Store& m_store;
    MsgServer& m_msg;
};
