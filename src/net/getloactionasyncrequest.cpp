#include "getloactionasyncrequest.h"

#include "requestmanager.h"

namespace {
class LocationJob : public SingleRequest::Job
{
public:
    explicit LocationJob(QString* target)
        : m_target(target)
    {
    }

    bool run(RequestManager& manager) override { return manager.getLocation(&m_text); }
    void deliver() override { *m_target = m_text; }
    void fail() override { m_target->clear(); }

private:
    // The request's own member: deliver() and fail() run only while the request lives.
    QString* m_target;
    QString m_text;
};
} // namespace

GetLoactionAsyncRequest::GetLoactionAsyncRequest(QObject* parent)
    : SingleRequest(parent)
{
}

std::unique_ptr<SingleRequest::Job> GetLoactionAsyncRequest::createJob()
{
    return std::make_unique<LocationJob>(&m_location);
}
