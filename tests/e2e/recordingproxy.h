#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>

// A loopback HTTP relay in front of the service: it records each request as it arrived on
// the wire, passes it on, and hands the answer back, optionally rewritten. It runs on a
// thread of its own, so blocking clients on the test's thread can use it.
//
// One exchange per connection: the request is passed on with "Connection: close", so the
// service ends every answer by closing, also for clients that asked to keep the connection.
class RecordingProxy
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray head;   // request line and header lines, as sent
        QByteArray body;
    };
    // Gets the request target and the service's whole answer; returns the answer to send.
    using Rewrite = std::function<QByteArray(const QByteArray& target, const QByteArray& answer)>;

    explicit RecordingProxy(quint16 upstreamPort);
    ~RecordingProxy();

    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString host() const;

    QList<Request> requests() const;
    void clear();
    void setRewrite(const Rewrite& rewrite);

    // The answer with its body replaced and Content-Length adjusted to it.
    static QByteArray replaceBody(const QByteArray& answer, const QByteArray& body);
    static QByteArray bodyOf(const QByteArray& answer);

private:
    void run();
    void serve(int client);

    quint16 m_upstreamPort;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    Rewrite m_rewrite;
};
