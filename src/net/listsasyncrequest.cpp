/*
 * Fetches one page of a contact list through a Job. createJob copies the list kind, page and
 * target list into a ListsJob. The job's run asks RequestManager for that kind's page and collects
 * the records in the job's own list, and deliver moves them to the caller's list.
 */
#include "listsasyncrequest.h"

#include "personinfo.h"
#include "requestmanager.h"

namespace {
class ListsJob : public SingleRequest::Job
{
public:
    ListsJob(int type, int page, QList<PersonInfo*>* target)
        : m_type(type)
        , m_page(page)
        , m_target(target)
    {
    }
    // Records fetched but never delivered are deleted with the job.
    ~ListsJob() override { qDeleteAll(m_items); }

    // Valid only with a target list and a type within RECENTS..FRIENDS (0 to 3).
    bool isValid() const override { return m_target && m_type >= 0 && m_type <= 3; }

    bool run(RequestManager& manager) override
    {
        switch (m_type) {
        case ListsAsyncRequest::RECENTS:
            return manager.getrecents(m_page, &m_items);
        case ListsAsyncRequest::CONCERNS:
            return manager.getconcerns(m_page, &m_items);
        case ListsAsyncRequest::FANS:
            return manager.getfans(m_page, &m_items);
        case ListsAsyncRequest::FRIENDS:
            return manager.getfriends(m_page, &m_items);
        }
        return false;
    }

    // Ownership passes to the target list. Clearing m_items afterwards keeps the destructor's
    // qDeleteAll from deleting records the caller now holds.
    void deliver() override
    {
        m_target->append(m_items);
        m_items.clear();
    }

private:
    int m_type;
    int m_page;
    QList<PersonInfo*>* m_target;
    QList<PersonInfo*> m_items;
};
} // namespace

ListsAsyncRequest::ListsAsyncRequest(QObject* parent)
    : SingleRequest(parent)
{
}

void ListsAsyncRequest::setlist(LISTTYPE type, QList<PersonInfo*>* list)
{
    m_type = type;
    m_list = list;
}

std::unique_ptr<SingleRequest::Job> ListsAsyncRequest::createJob()
{
    // The job takes the type, page and list as they are at this moment, so later setter calls do
    // not change a job already created.
    return std::make_unique<ListsJob>(m_type, m_page, m_list);
}
