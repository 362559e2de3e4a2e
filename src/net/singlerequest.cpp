#include "singlerequest.h"

#include "requestmanager.h"
#include "userinfo.h"

#include <QMutex>
#include <QThread>
#include <QThreadPool>

namespace {
// Exchanges block their thread for up to the transport's time-outs, so they get a pool of
// their own instead of the global one that short tasks (the wallpaper setter) use. Its
// destruction at exit waits for the exchanges still running.
class WorkerPool : public QThreadPool
{
public:
    WorkerPool()
    {
        setObjectName(QStringLiteral("asyncrequests"));
        setMaxThreadCount(8);
    }
};
Q_GLOBAL_STATIC(WorkerPool, g_pool)
} // namespace

// What the workers and the request object share: the object itself while it lives. A worker
// posts its completion only while holding the mutex and only to a living owner; the owner's
// destructor clears the pointer under the same mutex, and its QObject destructor then drops
// completions already posted (freeing their jobs on the owner's thread).
struct SingleRequest::Shared
{
    QMutex mutex;
    SingleRequest* owner = nullptr;
};

SingleRequest::Job::~Job() = default;

SingleRequest::SingleRequest(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

SingleRequest::~SingleRequest()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void SingleRequest::setAppkey(const QString& key, bool withSession)
{
    m_appkey = key;
    m_withSession = withSession;
}

void SingleRequest::setToken(const QString& token)
{
    m_token = token;
}

void SingleRequest::visit(bool start)
{
    if (!start)
        return;
    const quint64 generation = ++m_generation;
    ++m_pending;
    std::shared_ptr<Job> job(createJob());
    if (!job || !job->isValid()) {
        // Still reported later, never from inside visit(): callers rely on that.
        QMetaObject::invokeMethod(
            this, [this, generation, job] { complete(generation, VisitBadRequest, job.get()); },
            Qt::QueuedConnection);
        return;
    }

    // Built here so that it reads the session on the thread that writes it; it leaves this
    // thread so that the worker can adopt it.
    auto* manager = new RequestManager;
    manager->setAppkey(m_appkey.isEmpty() ? RequestManager::defaultAppkey() : m_appkey);
    QString token = m_token;
    if (token.isEmpty() && m_withSession)
        token = UserInfo::instance()->authToken();
    manager->setToken(token);
    manager->moveToThread(nullptr);

    std::shared_ptr<Shared> shared = m_shared;
    g_pool->start([shared, generation, job, manager] {
        manager->moveToThread(QThread::currentThread());
        bool transportFailed = true;
        QObject::connect(
            manager, &RequestManager::error,
            [&transportFailed](int code, const QString&) { transportFailed = code == -1; });
        const bool ok = job->run(*manager);
        job->release();
        delete manager;
        // A failure the manager did not explain (the key-only requests send no error())
        // counts as a transport failure.
        const int result = ok                ? VisitOk
                           : transportFailed ? VisitTransportError
                                             : VisitAnswerRefused;
        QMutexLocker lock(&shared->mutex);
        if (SingleRequest* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, generation, result, job] {
                    owner->complete(generation, result, job.get());
                },
                Qt::QueuedConnection);
        }
    });
}

bool SingleRequest::waitForIdle(int msecs)
{
    return g_pool->waitForDone(msecs);
}

void SingleRequest::complete(quint64 generation, int result, Job* job)
{
    --m_pending;
    // A newer visit supersedes this one; its job frees the records it built.
    if (generation != m_generation)
        return;
    if (result == VisitOk)
        job->deliver();
    else
        job->fail();
    Q_EMIT visitFinished(result);
}
