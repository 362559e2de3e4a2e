#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace httplib {
class Stream;
} // namespace httplib

// The web side's front door: one thread accepts connections and reads each request whole
// (head and body) without a worker, so stalled and slow clients hold no worker thread. A
// request must be whole within a deadline and may not pause longer than the idle limit;
// connections with unfinished requests have a bound, beyond which the oldest is dropped.
// Whole requests go to the worker threads, which answer them through `Serve` (the HTTP
// library) from the bytes read; a kept-alive connection comes back here for its next one.
class HttpGate
{
public:
    struct Limits
    {
        std::chrono::milliseconds requestDeadline{10000};
        std::chrono::milliseconds idle{5000};
        std::chrono::milliseconds answerDeadline{30000};
        size_t maxPending = 512;
        size_t maxHeadBytes = 16 * 1024;
        size_t maxBodyBytes = 64 * 1024;
        int keepAliveMax = 5;
        int workers = 16;
    };
    // Answers one request read from the stream; false or *closed: the connection ends.
    using Serve = std::function<bool(httplib::Stream& stream, bool lastOnConnection, bool* closed)>;

    HttpGate(Serve serve, const Limits& limits);
    ~HttpGate();
    HttpGate(const HttpGate&) = delete;
    HttpGate& operator=(const HttpGate&) = delete;

    // Serves the bound, listening socket (not taken over) until stop().
    bool start(int listenFd);
    void stop();

    struct Connection;

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    void acceptAll();
    void admit(std::unique_ptr<Connection> connection);
    void readFrom(Connection* connection);
    // Hands the connection on when its request is whole, or when it can take no more.
    void settle(Connection* connection);
    void expire(Clock::time_point now);
    void dispatch(Connection* connection, bool closeAfter, bool liveBody);
    void drop(Connection* connection);
    void work();
    void serveOne(std::unique_ptr<Connection> connection);
    void wake();

    Serve m_serve;
    Limits m_limits;
    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::thread m_loop;
    std::vector<std::thread> m_workers;
    bool m_stopping = false; // under m_mutex

    // Loop thread only: connections with an unfinished request, oldest first.
    std::list<std::unique_ptr<Connection>> m_pending;
    std::unordered_map<int, std::list<std::unique_ptr<Connection>>::iterator> m_byFd;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::unique_ptr<Connection>> m_ready;     // whole requests for the workers
    std::vector<std::unique_ptr<Connection>> m_returned; // kept alive, back to the loop
};
