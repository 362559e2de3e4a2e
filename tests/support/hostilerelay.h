#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>
#include <thread>

// The message side of a hostile server: a loopback TCP relay in front of the service's message
// port. It passes the client's frames on and the service's frames back, whole, and puts the
// bytes it is given into the stream to the client between two of the service's frames, as one
// write, whenever it is told to. Runs on a thread of its own.
class HostileRelay
{
public:
    explicit HostileRelay(quint16 upstreamPort);
    ~HostileRelay();

    HostileRelay(const HostileRelay&) = delete;
    HostileRelay& operator=(const HostileRelay&) = delete;

    quint16 port() const { return m_port; }

    // Sent to the newest client connection after the service's frame in progress; dropped when
    // no client is connected.
    void inject(const QByteArray& bytes);
    // Injected bytes the kernel has taken for the client so far.
    qint64 injectedSent() const { return m_injectedSent; }
    qint64 injected() const { return m_injected; }

    // Client connections accepted so far, and whether one is open now.
    int connections() const { return m_connections; }
    bool isConnected() const { return m_open > 0; }
    // The commands of the client's frames, in order.
    QList<QByteArray> clientCommands() const;

private:
    void run();

    quint16 m_upstreamPort;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_pending; // injections not yet taken by the thread
    QList<QByteArray> m_commands;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_open{0};
    std::atomic<qint64> m_injected{0};
    std::atomic<qint64> m_injectedSent{0};
    std::thread m_thread;
};
