#pragma once

#include "listsrequest.h"

// One page of the fans.
class FansRequest : public ListsRequest
{
    Q_OBJECT
public:
    explicit FansRequest(QObject* parent = nullptr);

protected:
    void initPath() override;
};
