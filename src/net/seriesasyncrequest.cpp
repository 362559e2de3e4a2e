/*
 * Fetches the series off the caller's thread. Each visit gets a SeriesJob holding the caller's
 * list, and the job fills a list of its own on a worker.
 */
#include "seriesasyncrequest.h"

#include "cityinfo.h"
#include "requestmanager.h"

namespace {
class SeriesJob : public SingleRequest::Job
{
public:
    explicit SeriesJob(QList<CityInfo*>* target)
        : m_target(target)
    {
    }
    ~SeriesJob() override { qDeleteAll(m_items); }

    bool isValid() const override { return m_target; }
    bool run(RequestManager& manager) override { return manager.getseries(&m_items); }
    void deliver() override
    {
        m_target->append(m_items);
        // Emptied after the hand-over so that the destructor frees only records that never reached
        // the caller.
        m_items.clear();
    }

private:
    QList<CityInfo*>* m_target;
    QList<CityInfo*> m_items;
};
} // namespace

SeriesAsyncRequest::SeriesAsyncRequest(QObject* parent)
    : SingleRequest(parent)
{
}

std::unique_ptr<SingleRequest::Job> SeriesAsyncRequest::createJob()
{
    return std::make_unique<SeriesJob>(m_list);
}
