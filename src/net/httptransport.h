#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// A minimal blocking HTTP/1.1 client on POSIX sockets: one connection per request, one
// request written whole, the answer read until the server closes. Byte strings in and out;
// callers convert from and to Qt text in UTF-8.
//
// Linux needs no socket library start-up, so there is no start count to keep; the functions
// hold no state and may be called from several threads at once.

// Result codes of http_post / http_get.
enum HttpResult {
    HttpOk = 0,
    HttpBadUrl = -1,
    HttpConnectFailed = -2,
    HttpSendFailed = -3,
    HttpReceiveFailed = -4, // nothing received, time-out, or an answer over the size cap
    HttpBadStatus = -5,
};

// The whole-request budget the request manager gives every call: connect, send and every
// read together, so a server that drips its answer cannot hold a caller longer.
constexpr int kHttpTimeoutSeconds = 5;
// Answers larger than this are refused: the service's answers are small JSON documents.
constexpr std::size_t kHttpMaxAnswerBytes = 32u * 1024u * 1024u;

// Splits "http://host:port/path?query"; the scheme is optional, the port defaults to 80 and
// the path to "/". Fails for an empty URL, an empty host or a port outside 1..65535.
bool parse_url(const std::string& url, std::string& host, unsigned short& port, std::string& path);

// A connected blocking IPv4 socket, or a negative code: -1 no socket, -2 mode switch failed,
// -3 connect failed at once (also an unknown host), -4 time-out, -6 refused.
int connect_to_server(const std::string& host, unsigned short port, int timeout_seconds);

// Sets or clears O_NONBLOCK; on failure closes the socket and returns -1, else 1.
int set_nonblocking(int socket, bool on);

// The exact request bytes (the missing blank after "Accept:" is what the service expects).
std::string build_post_request(const std::string& path, const std::string& body,
                               const std::string& token, const std::string& host,
                               unsigned short port);
std::string build_get_request(const std::string& path, const std::string& token,
                              const std::string& host, unsigned short port);

// Write the request; the number of bytes written, or -1 when the socket fails first.
int write_post_request(int socket, const std::string& path, const std::string& body,
                       const std::string& token, const std::string& host, unsigned short port);
int write_get_request(int socket, const std::string& path, const std::string& token,
                      const std::string& host, unsigned short port);

// Reads until the peer closes; the number of bytes received, or -1 when the peer has not
// closed within `timeout_seconds` in all (however steadily bytes arrive) or the answer grows
// past `max_bytes`.
int recv_all(int socket, std::string& out_response, int timeout_seconds = kHttpTimeoutSeconds,
             std::size_t max_bytes = kHttpMaxAnswerBytes);

// The status code of a raw answer (-1 when there is no usable status line) and its body,
// decoded when it was sent chunked. A broken chunked body also gives -1.
int parse_response(const std::string& response, std::string& out_body);

// Decodes a chunked body (extensions and trailers ignored); false when it is malformed or
// ends before the last chunk.
bool decode_chunked(const std::string& chunked, std::string& out);

// What an exchange learned besides its result code.
struct HttpDetails
{
    int status = 0;        // the answer's HTTP status, 0 when none was read
    bool timedOut = false; // the budget ran out (the result is then -2 or -4)
};

// The whole exchange; out_result holds the body on HttpOk. `timeout_seconds` is the budget of
// the whole call: connect, send and the answer up to its last byte. A non-empty token travels
// as a cookie. `out_status`, when given, receives the answer's HTTP status, 0 when none was
// read.
int http_post(const std::string& url, const std::string& body, std::string& out_result,
              int timeout_seconds, const std::string& token, int* out_status = nullptr);
int http_get(const std::string& url, std::string& out_result, int timeout_seconds,
             const std::string& token, int* out_status = nullptr);
// The same with the budget in milliseconds, and what went wrong in `details`.
int http_post(const std::string& url, const std::string& body, std::string& out_result,
              std::chrono::milliseconds budget, const std::string& token,
              HttpDetails* details = nullptr);
int http_get(const std::string& url, std::string& out_result, std::chrono::milliseconds budget,
             const std::string& token, HttpDetails* details = nullptr);
