/*
 * Runs the photo-list fetch as a SingleRequest job. createJob() copies the parameters and the
 * target list into a job, whose run() fills the job's own list through RequestManager. release()
 * then detaches the records from the worker thread, and deliver() adopts them into the thread it
 * runs on before appending them. Records that never reach the caller are deleted by the job.
 */
#include "beautygirlasyncrequest.h"

#include "beautygirlinfo.h"
#include "requestmanager.h"

#include <QThread>

namespace {
class BeautyGirlJob : public SingleRequest::Job
{
public:
    BeautyGirlJob(int seriesId, const QString& start, const QString& end,
                  QList<BeautyGirlInfo*>* target)
        : m_seriesId(seriesId)
        , m_start(start)
        , m_end(end)
        , m_target(target)
    {
    }
    // Records not handed over belong to no thread by now (or were never released, when the
    // worker still holds them), so they may be deleted wherever the job ends.
    ~BeautyGirlJob() override { qDeleteAll(m_items); }

    // Invalid when no target list was set with setlist().
    bool isValid() const override { return m_target; }

    bool run(RequestManager& manager) override
    {
        return manager.getbeautygirls(m_seriesId, m_start, m_end, &m_items);
    }

    // Qt lets a thread adopt only objects that have no thread, so the worker pushes them to none
    // here before deliver() pulls them.
    void release() override
    {
        for (BeautyGirlInfo* item : std::as_const(m_items))
            item->moveToThread(nullptr);
    }

    void deliver() override
    {
        for (BeautyGirlInfo* item : std::as_const(m_items))
            item->moveToThread(QThread::currentThread());
        m_target->append(m_items);
        // Clearing hands ownership to the caller; without it, the destructor would delete the
        // records just appended.
        m_items.clear();
    }

private:
    int m_seriesId;
    QString m_start;
    QString m_end;
    QList<BeautyGirlInfo*>* m_target;
    QList<BeautyGirlInfo*> m_items;
};
} // namespace

BeautyGirlAsyncRequest::BeautyGirlAsyncRequest(QObject* parent)
    : SingleRequest(parent)
{
}

void BeautyGirlAsyncRequest::setParameters(int seriesId, const QString& start, const QString& end)
{
    m_seriesId = seriesId;
    m_start = start;
    m_end = end;
}

std::unique_ptr<SingleRequest::Job> BeautyGirlAsyncRequest::createJob()
{
    // Copied now, so later setParameters() or setlist() calls do not change a job already made.
    return std::make_unique<BeautyGirlJob>(m_seriesId, m_start, m_end, m_list);
}
