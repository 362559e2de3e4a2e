/*
 * Lists friends by this path alone.
 */
#include "friendsrequest.h"

FriendsRequest::FriendsRequest(QObject* parent)
    : ListsRequest(parent)
{
}

void FriendsRequest::initPath()
{
    m_path = QStringLiteral("friend/listfriends");
}
