// Feeds arbitrary bytes to the HTTP answer parser, the chunk decoder and the URL splitter.
#include "httptransport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string body;
    const int status = parse_response(input, body);
    // The parser gives a three-digit code or -1, and never more bytes than it was given.
    if (status < -1 || status > 999 || body.size() > input.size())
        std::abort();
    if (status == -1 && !body.empty())
        std::abort();

    std::string decoded;
    if (decode_chunked(input, decoded) && decoded.size() > input.size())
        std::abort();

    std::string host;
    std::string path;
    unsigned short port = 0;
    if (parse_url(input, host, port, path) && (host.empty() || port == 0 || path.empty()))
        std::abort();
    return 0;
}
