// Our HTTP transport against libcurl on the same local endpoint: kalvo-service on free
// loopback ports, "help/version" with an application key. Both make one connection per
// request and ask the service to close it ("Connection: close"); libcurl gets a fresh easy
// handle per request, as our transport keeps nothing between requests either. A reused
// libcurl handle (still a new connection each time) is shown for reference. The contenders
// take turns request by request, each in every place of the order, so all see the same
// machine load. The last line is the ratio of the medians, ours/libcurl (fresh handle).
//   bench_transport [requests]      (default 2000, at least 1000)

#include "httptransport.h"
#include "serviceprocess.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

size_t appendBody(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void configure(CURL* curl, const std::string& url, curl_slist* headers, std::string* body)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // no proxy from the environment, as ours
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(kHttpTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
}

bool perform(CURL* curl, std::string& body)
{
    body.clear();
    long status = 0;
    return curl_easy_perform(curl) == CURLE_OK &&
           curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
           status <= 299;
}

// One GET with a fresh easy handle, as a program without connection reuse makes it.
bool curlGet(const std::string& url, curl_slist* headers, std::string& body)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    configure(curl, url, headers, &body);
    const bool ok = perform(curl, body);
    curl_easy_cleanup(curl);
    return ok;
}

bool oursGet(const std::string& url, std::string& body)
{
    return http_get(url, body, kHttpTimeoutSeconds, std::string()) == HttpOk;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int requests = 2000;
    if (argc > 1)
        requests = std::max(1000, std::atoi(argv[1]));

    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_transport: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    const std::string url = "http://" + service.host().toStdString() +
                            "/apps/veziror/help/version?appkey=BENCH0000000000000000000000000000";

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string curlVersion = curl_version_info(CURLVERSION_NOW)->version;
    curl_slist* headers = curl_slist_append(nullptr, "Connection: close");

    enum Contender { Ours, Curl, CurlReused, Contenders };
    std::string body[Contenders];
    // For reference: one handle kept across requests, so no set-up per request, but still a
    // new connection each time since the service closes it.
    CURL* reused = curl_easy_init();
    if (!reused)
        return 1;
    configure(reused, url, headers, &body[CurlReused]);
    auto get = [&](int who) {
        switch (who) {
        case Ours:
            return oursGet(url, body[Ours]);
        case Curl:
            return curlGet(url, headers, body[Curl]);
        default:
            return perform(reused, body[CurlReused]);
        }
    };

    // All must get the same answer, or the comparison means nothing.
    for (int who = 0; who < Contenders; ++who) {
        if (!get(who) || body[who] != body[Ours] ||
            body[Ours].find("\"Version\"") == std::string::npos) {
            std::fprintf(stderr, "bench_transport: the endpoint does not answer alike\n");
            return 1;
        }
    }
    for (int i = 0; i < 100; ++i) { // warm every path and the service
        for (int who = 0; who < Contenders; ++who)
            get(who);
    }

    std::vector<double> us[Contenders];
    int failures = 0;
    for (int i = 0; i < requests; ++i) {
        // Each takes every place in the order in turn.
        for (int k = 0; k < Contenders; ++k) {
            const int who = (i + k) % Contenders;
            const auto start = Clock::now();
            if (!get(who))
                ++failures;
            us[who].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    curl_easy_cleanup(reused);
    curl_slist_free_all(headers);
    curl_global_cleanup();
    service.stop();
    if (failures > 0) {
        std::fprintf(stderr, "bench_transport: %d requests failed\n", failures);
        return 1;
    }

    auto figures = [&](int who) {
        char text[128];
        std::snprintf(text, sizeof text, "median %.1f us (p10 %.1f, p90 %.1f)",
                      percentile(us[who], 0.5), percentile(us[who], 0.1), percentile(us[who], 0.9));
        return std::string(text);
    };
    std::printf("transport bench: GET help/version on a local kalvo-service, %d requests each, "
                "interleaved, a new connection per request\n",
                requests);
    std::printf("transport (http_get): %s\n", figures(Ours).c_str());
    std::printf("libcurl %s, fresh easy handle: %s\n", curlVersion.c_str(), figures(Curl).c_str());
    std::printf("libcurl %s, one reused handle (for reference): %s\n", curlVersion.c_str(),
                figures(CurlReused).c_str());
    std::printf("transport/libcurl latency ratio: %.2f\n",
                percentile(us[Ours], 0.5) / percentile(us[Curl], 0.5));
    return 0;
}
