#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A loopback HTTP peer on its own thread (the client under test may block the test's thread).
// Each connection reads one request (the header block and Content-Length bytes of body), and
// requests are answered one at a time as they become whole: the server records the request's
// exact bytes and plays the next queued answer, else the responder's answer for that request,
// else the default answer. A request that stalls for 5 s is answered as far as it came; a
// connection that sends nothing is neither recorded nor answered, nor does it hold up others.
class ScriptedServer
{
public:
    struct Answer
    {
        QList<QByteArray> pieces; // written one after another
        int pauseMs = 0;          // between pieces, so they arrive as separate segments
        bool close = true;        // false: keep the connection open until the server ends
        int holdFrom = -1;        // pieces from this index on wait for release()
    };
    // Runs on the server's thread.
    using Responder = std::function<Answer(const QByteArray& request)>;

    ScriptedServer();
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", as RestRequest::setHost() takes it.
    QString host() const;
    QByteArray url(const QByteArray& path) const;

    void enqueue(const Answer& answer);
    void enqueue(const QByteArray& bytes);
    // An answer with a JSON body and a Content-Length, status 200.
    void enqueueJson(const QByteArray& body);
    // Played when the queue is empty and there is no responder.
    void setDefaultAnswer(const QByteArray& bytes);
    // Answers each request the queue does not.
    void setResponder(const Responder& responder);
    // Lets held answers go on, now and from then on.
    void release();

    QList<QByteArray> requests() const;
    QByteArray lastRequest() const;
    int connections() const { return m_connections; }

    // "HTTP/1.1 200 OK" with a JSON body, its Content-Length and "Connection: close".
    static QByteArray jsonAnswer(const QByteArray& body);
    // The path and query of a request's first line.
    static QByteArray targetOf(const QByteArray& request);

private:
    void run();
    void serve(int fd, const QByteArray& request);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    std::deque<Answer> m_queue;
    Answer m_default;
    Responder m_responder;
    QList<QByteArray> m_requests;
    std::vector<int> m_heldOpen;
    bool m_released = false;
    bool m_stopping = false;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
