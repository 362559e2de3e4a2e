#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

// The web side of a hostile server: a loopback HTTP front that hands each request to an
// upstream relay and gives its answer back whole, except for the paths it is told to drip,
// whose answers go out one byte at a time with a pause between bytes. A drip ends when the
// client hangs up or the front goes. Each connection has a thread of its own, so a drip holds
// up nobody else.
class HostileWeb
{
public:
    explicit HostileWeb(quint16 upstreamPort);
    ~HostileWeb();

    HostileWeb(const HostileWeb&) = delete;
    HostileWeb& operator=(const HostileWeb&) = delete;

    quint16 port() const { return m_port; }

    // Answers for request paths that start with `pathPrefix` are dripped from now on.
    void drip(const QByteArray& pathPrefix, int pauseMs);
    void stopDripping();

    // Request targets (path and query) in arrival order.
    QList<QByteArray> targets() const;
    // Bytes the drips have sent so far, and the length of the last answer a drip began.
    int dripped() const { return m_dripped; }
    int dripLength() const { return m_dripLength; }
    // Drips that ended because the client hung up before the last byte.
    int dripsAbandoned() const { return m_abandoned; }

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(int fd);
    bool dripTo(int fd, const QByteArray& answer, int pauseMs);
    bool stopping() const { return m_stopping; }

    quint16 m_upstreamPort;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QByteArray m_dripPrefix;
    int m_dripPauseMs = 0;
    QList<QByteArray> m_targets;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_dripped{0};
    std::atomic<int> m_dripLength{0};
    std::atomic<int> m_abandoned{0};
    std::list<Connection> m_connections; // the accept thread's alone
    std::thread m_acceptThread;
};
