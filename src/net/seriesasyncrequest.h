#pragma once

#include "singlerequest.h"

#include <QList>

class CityInfo;

// The picture series (one per city), appended to the caller's list.
class SeriesAsyncRequest : public SingleRequest
{
    Q_OBJECT
public:
    explicit SeriesAsyncRequest(QObject* parent = nullptr);

    void setlist(QList<CityInfo*>* list) { m_list = list; }

protected:
    std::unique_ptr<Job> createJob() override;

private:
    QList<CityInfo*>* m_list = nullptr;
};
