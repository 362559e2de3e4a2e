#pragma once

#include "listsrequest.h"

// One page of the people the user follows.
class ConcernsRequest : public ListsRequest
{
    Q_OBJECT
public:
    explicit ConcernsRequest(QObject* parent = nullptr);

protected:
    void initPath() override;
};
