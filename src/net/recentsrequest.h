#pragma once

#include "listsrequest.h"

// One page of the recent contacts (paged by skip and limit).
class RecentsRequest : public ListsRequest
{
    Q_OBJECT
public:
    explicit RecentsRequest(QObject* parent = nullptr);

protected:
    void initPath() override;
    void initParams() override;
};
