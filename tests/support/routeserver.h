#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class QThread;

// A loopback HTTP peer on a thread of its own that answers many connections at once, by
// path (the query is matched with `query`, when given). Used where the client under test
// runs on workers or in the event loop: slow answers, answers held until several requests
// wait at once, stalled and oversized bodies.
class RouteServer
{
public:
    struct Route
    {
        QByteArray path;  // exact, without the query
        QByteArray query; // a part the query must contain; empty matches any
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;            // before the answer starts
        int gate = 0;               // hold answers until this many requests of the route wait
        bool stall = false;         // send the headers and half the body, then nothing more
        qint64 declaredLength = -1; // Content-Length to announce instead of the body's
        bool closeEarly = false;    // with a longer declaredLength: close after the body
        bool noLength = false;      // no Content-Length: the body ends when the server closes
        qint64 fillerBytes = 0;     // body of this many bytes instead of `body`
    };

    RouteServer();
    ~RouteServer();

    quint16 port() const { return m_port; }
    QByteArray hostPort() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray url(const QByteArray& pathAndQuery) const
    {
        return "http://" + hostPort() + pathAndQuery;
    }

    // Routes are tried in the order added; unmatched requests get 404.
    void add(const Route& route);
    void clear();

    // The request targets (path and query) in arrival order.
    QList<QByteArray> targets() const;

private:
    friend class RouteWorker;
    bool match(const QByteArray& target, Route* route, int* index) const;
    void record(const QByteArray& target);

    QThread* m_thread = nullptr;
    class RouteWorker* m_worker = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<Route> m_routes;
    QList<QByteArray> m_targets;
};
