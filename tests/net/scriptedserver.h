#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A loopback HTTP peer on its own thread (the transport under test blocks the test's thread).
// Each accepted connection reads one request, records its exact bytes, and plays the next
// scripted answer.
class ScriptedServer
{
public:
    struct Answer
    {
        QList<QByteArray> pieces; // written one after another
        int pauseMs = 0;          // between pieces, so they arrive as separate segments
        bool close = true;        // false: keep the connection open until the server ends
    };

    ScriptedServer();
    ~ScriptedServer();

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray& path) const;

    void enqueue(const Answer& answer);
    void enqueue(const QByteArray& bytes);
    // An answer with a JSON body and a Content-Length, status 200.
    void enqueueJson(const QByteArray& body);
    // Played when the queue is empty.
    void setDefaultAnswer(const QByteArray& bytes);

    QList<QByteArray> requests() const;
    QByteArray lastRequest() const;
    int connections() const { return m_connections; }

private:
    void run();
    void serve(int fd);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::deque<Answer> m_queue;
    Answer m_default;
    QList<QByteArray> m_requests;
    std::vector<int> m_heldOpen;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
