#pragma once

#include <QObject>
#include <QString>

#include <memory>

class RequestManager;

// Base of the asynchronous requests. visit() returns at once; the exchange runs with a
// private RequestManager on a worker thread, and visitFinished() arrives on the thread that
// owns the request, after the caller's list (or the subclass's result) has been filled there.
//
// Records are built on the worker into a private list and handed over in the completion,
// so the caller's list is only ever touched on the caller's thread, and QObject records
// belong to that thread when the caller sees them.
//
// One object is reused for many visits. A visit started while another runs supersedes it:
// the older exchange runs to its end but its result is dropped and it sends no signal, so
// each caller sees exactly one visitFinished() for its latest visit. Destroying the object
// while a visit runs is safe: the worker finishes on its own and frees what it built.
class SingleRequest : public QObject
{
    Q_OBJECT
public:
    // Values of visitFinished(); any non-zero value is a failure.
    enum VisitResult {
        VisitOk = 0,
        VisitTransportError = -1, // no answer, or an HTTP status outside 2xx
        VisitAnswerRefused = -2,  // an answer that is not JSON or that the request refuses
        VisitBadRequest = -3,     // visit() without a list to fill, or a list kind outside 0..3
    };

    explicit SingleRequest(QObject* parent = nullptr);
    ~SingleRequest() override;

    // `withSession` true: each visit also sends the session token of UserInfo (unless
    // setToken gave one), for the requests that signed-in users get more from. Without a
    // key the deployment's default key is sent.
    void setAppkey(const QString& key, bool withSession);
    // Sent with every visit from now on; empty sends none.
    void setToken(const QString& token);
    // Starts the exchange and returns at once; `start` false does nothing.
    void visit(bool start = true);

    // A visit of this object has not reported yet.
    bool isVisiting() const { return m_pending != 0; }

    // Waits for every exchange still running on the workers, also those whose request
    // objects are gone; for shutdown and tests. False when the time ran out.
    static bool waitForIdle(int msecs = -1);

    // One exchange: built on the caller's thread by createJob(), run on a worker, then
    // finished on the caller's thread. A job owns whatever records it built until
    // deliver() hands them over; its destructor frees the rest.
    class Job
    {
    public:
        virtual ~Job();
        // On the worker: the exchange through the private manager; true on success.
        virtual bool run(RequestManager& manager) = 0;
        // On the worker after run(): QObject records must leave the worker thread
        // (moveToThread(nullptr)) so that the caller's thread can adopt them.
        virtual void release() {}
        // On the caller's thread, only for the newest visit, only on success.
        virtual void deliver() = 0;
        // On the caller's thread, only for the newest visit, only on failure.
        virtual void fail() {}
        // A job that cannot run reports VisitBadRequest without any exchange.
        virtual bool isValid() const { return true; }
    };

Q_SIGNALS:
    void visitFinished(int error);

protected:
    virtual std::unique_ptr<Job> createJob() = 0;

private:
    struct Shared;
    struct Outcome;

    void complete(quint64 generation, int result, Job* job);

    std::shared_ptr<Shared> m_shared;
    QString m_appkey;
    QString m_token;
    bool m_withSession = false;
    quint64 m_generation = 0;
    int m_pending = 0;
};
