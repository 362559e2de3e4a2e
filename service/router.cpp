/*
 * Matches each request path against the routes in registration order and runs the first route
 * whose method also matches. Routes that match the path only under other methods have those
 * methods collected for a 405 answer.
 */
#include "router.h"

#include "httpreply.h"

#include <httplib.h>

#include <algorithm>

void Router::add(const std::string& method, const std::string& pattern, Handler handler)
{
    m_routes.push_back({method, std::regex(pattern), std::move(handler)});
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res) const
{
    // HEAD is answered as GET; the library leaves the body out.
    const std::string method = req.method == "HEAD" ? std::string("GET") : req.method;
    std::vector<std::string> allowed;
    for (const Route& route : m_routes) {
        std::smatch match;
        // regex_match needs the whole path to match, not just a substring.
        if (!std::regex_match(req.path, match, route.pattern))
            continue;
        if (route.method == method) {
            route.handler(req, res, match);
            return;
        }
        // Each method is listed once, in registration order.
        if (std::find(allowed.begin(), allowed.end(), route.method) == allowed.end())
            allowed.push_back(route.method);
    }
    if (allowed.empty()) {
        HttpReply::error(res, 404, QStringLiteral("no such path"));
        return;
    }
    std::string allow;
    for (const std::string& m : allowed) {
        if (!allow.empty())
            allow += ", ";
        allow += m;
    }
    // HEAD is served wherever GET is, so it is advertised too: a GET-only path answers with Allow:
    // GET, HEAD.
    if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end())
        allow += ", HEAD";
    res.set_header("Allow", allow);
    HttpReply::error(res, 405, QStringLiteral("method not allowed"));
}
