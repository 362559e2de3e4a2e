#pragma once

#include "singlerequest.h"

#include <QList>

class PersonInfo;

// One page of a contact list. The records are appended to the caller's list; the caller
// owns them (and clears its list before each fetch).
class ListsAsyncRequest : public SingleRequest
{
    Q_OBJECT
public:
    // A fixed type: callers hand over list kinds they keep as plain ints.
    enum LISTTYPE : int {
        RECENTS = 0,  // recent contacts
        CONCERNS = 1, // people the user follows
        FANS = 2,
        FRIENDS = 3,
    };

    explicit ListsAsyncRequest(QObject* parent = nullptr);

    void setpage(const int& page) { m_page = page; }
    void setlist(LISTTYPE type, QList<PersonInfo*>* list);

    int page() const { return m_page; }
    LISTTYPE listType() const { return m_type; }

protected:
    std::unique_ptr<Job> createJob() override;

private:
    int m_page = 1;
    LISTTYPE m_type = RECENTS;
    QList<PersonInfo*>* m_list = nullptr;
};
