#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A loopback HTTP peer that never finishes its answer: it accepts connections one after
// another, reads the request's first bytes, then sends the answer one byte at a time with a
// pause between bytes, starting over with the same bytes when they run out. It stops a
// connection when the client hangs up, and everything when it is destroyed.
class DrippingServer
{
public:
    explicit DrippingServer(const QByteArray& answer, int pauseMs = 200);
    ~DrippingServer();

    DrippingServer(const DrippingServer&) = delete;
    DrippingServer& operator=(const DrippingServer&) = delete;

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray& path) const;
    // Bytes sent over all connections so far.
    int bytesSent() const { return m_sent; }

private:
    void run();
    void drip(int fd);
    bool waitForStop(int ms);

    QByteArray m_answer;
    int m_pauseMs;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};
