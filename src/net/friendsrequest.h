#pragma once

#include "listsrequest.h"

// One page of the friends.
class FriendsRequest : public ListsRequest
{
    Q_OBJECT
public:
    explicit FriendsRequest(QObject* parent = nullptr);

protected:
    void initPath() override;
};
