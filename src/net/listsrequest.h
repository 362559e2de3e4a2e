#pragma once

#include "restrequest.h"

#include <QList>

class PersonInfo;

// One page of a contact list; the subclasses name the list. New records are appended to the
// caller's list, which owns them.
class ListsRequest : public RestRequest
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    explicit ListsRequest(QObject* parent = nullptr);

    void setPage(int page) { m_page = page; }
    void setList(QList<PersonInfo*>* list) { m_list = list; }

    // Fills a person from one answer object (shared with the single-person request).
    static void readPerson(const QVariantMap& map, PersonInfo* person);

protected:
    void initParams() override;
    bool analyze(const QVariant& answer) override;

    int m_page = 0;
    QList<PersonInfo*>* m_list = nullptr;
};
