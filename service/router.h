#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Method and path table of the web side. It tells an unknown path (404) from a known path
// asked with the wrong method (405, with "Allow"), which the HTTP library alone does not.
class Router
{
public:
    using Handler =
        std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&)>;

    // The pattern must match the whole decoded path.
    void add(const std::string& method, const std::string& pattern, Handler handler);
    void dispatch(const httplib::Request& req, httplib::Response& res) const;

private:
    struct Route
    {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;
};
