/*
 * Serves HTTP on a loopback port from a worker thread and answers each request from the first
 * route that matches. RouteServer owns the thread and the worker, and the worker's server and
 * sockets live on that thread. Routes and recorded targets stay in RouteServer under its mutex, so
 * the test's thread can change and read them. Each connection yields one request, which is
 * recorded, matched, and answered after the route's delay, possibly held at the route's gate
 * first.
 */
#include "routeserver.h"

#include <QHash>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

class RouteWorker : public QObject
{
public:
    explicit RouteWorker(RouteServer* owner)
        : m_owner(owner)
    {
    }

    // Runs on the worker thread through the constructor's blocking call, so socket notifications
    // arrive there. Port 0 lets the system choose; a failed listen leaves serverPort() at 0.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                accept(socket);
        });
        return m_server->serverPort();
    }

private:
    void accept(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readSome(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The partial buffer is dropped so that m_pending holds no entry for a socket about to
            // be deleted.
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }

    // One request per connection: what follows the header block is not read.
    void readSome(QTcpSocket* socket)
    {
        // The property marks a connection whose request was already handled. Later bytes are read
        // and thrown away so that they do not pile up.
        if (socket->property("seen").toBool()) {
            socket->readAll();
            return;
        }
        // Bytes are kept per socket until the blank line after the headers arrives.
        QByteArray& data = m_pending[socket];
        data += socket->readAll();
        if (data.indexOf("\r\n\r\n") < 0)
            return;
        socket->setProperty("seen", true);
        const QList<QByteArray> words = data.left(data.indexOf("\r\n")).split(' ');
        const QByteArray target = words.value(1);
        m_pending.remove(socket);
        m_owner->record(target);

        RouteServer::Route route;
        int index = -1;
        // An unmatched target gets a plain-text 404. index stays -1, and the default gate of 0
        // keeps it out of m_gates.
        if (!m_owner->match(target, &route, &index)) {
            route = RouteServer::Route();
            route.status = 404;
            route.body = "not found";
            route.contentType = "text/plain";
        }
        // The QPointer becomes null if the socket is deleted after a disconnect while its answer
        // waits on the timer or the gate.
        QPointer<QTcpSocket> guard(socket);
        // Requests of a gated route collect in a list keyed by the route's index. With gate 3, the
        // first two return here and the third releases all three, each still after delayMs. A gate
        // of 1 acts as none.
        if (route.gate > 1) {
            QList<QPointer<QTcpSocket>>& waiting = m_gates[index];
            waiting.append(guard);
            if (waiting.size() < route.gate)
                return;
            // Copied and cleared before answering, so the route's next request starts a new group.
            const QList<QPointer<QTcpSocket>> all = waiting;
            waiting.clear();
            for (const QPointer<QTcpSocket>& s : all)
                answerLater(s, route);
            return;
        }
        answerLater(guard, route);
    }

    void answerLater(QPointer<QTcpSocket> socket, const RouteServer::Route& route)
    {
        QTimer::singleShot(route.delayMs, this, [socket, route] {
            if (socket)
                answer(socket, route);
        });
    }

    static void answer(QTcpSocket* socket, const RouteServer::Route& route)
    {
        const QByteArray body =
            route.fillerBytes > 0 ? QByteArray(route.fillerBytes, 'x') : route.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        if (!route.noLength) {
            // declaredLength may announce more or fewer bytes than the body holds.
            const qint64 length = route.declaredLength >= 0 ? route.declaredLength : body.size();
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (route.stall) {
            // Half is rounded down: a 5-byte body sends 2 bytes.
            socket->write(head + body.left(body.size() / 2));
            return; // held open: the client has to give up on its own
        }
        socket->write(head + body);
        if (route.declaredLength > body.size() && !route.closeEarly)
            return; // announced more than it sends: held open as well
        socket->disconnectFromHost();
    }

    RouteServer* m_owner;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QHash<int, QList<QPointer<QTcpSocket>>> m_gates;
};

RouteServer::RouteServer()
    : m_thread(new QThread)
{
    m_worker = new RouteWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // Blocks until the worker listens, so port() is set when the constructor returns.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

RouteServer::~RouteServer()
{
    // The worker and its sockets are deleted on their own thread before that thread is stopped.
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void RouteServer::add(const Route& route)
{
    QMutexLocker lock(&m_mutex);
    m_routes.append(route);
}

void RouteServer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_routes.clear();
    // The recorded targets are cleared together with the routes.
    m_targets.clear();
}

QList<QByteArray> RouteServer::targets() const
{
    QMutexLocker lock(&m_mutex);
    return m_targets;
}

bool RouteServer::match(const QByteArray& target, Route* route, int* index) const
{
    const int mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_routes.size(); ++i) {
        const Route& r = m_routes.at(i);
        // The query test matches any substring: route query "a=1" also matches the target
        // "/x?ba=12".
        if (r.path == path && (r.query.isEmpty() || query.contains(r.query))) {
            *route = r;
            *index = i;
            return true;
        }
    }
    return false;
}

void RouteServer::record(const QByteArray& target)
{
    QMutexLocker lock(&m_mutex);
    m_targets.append(target);
}
