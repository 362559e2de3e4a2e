/*
 * Asks for the followed users' page by this path alone.
 */
#include "concernsrequest.h"

ConcernsRequest::ConcernsRequest(QObject* parent)
    : ListsRequest(parent)
{
}

void ConcernsRequest::initPath()
{
    m_path = QStringLiteral("friend/listconcerns");
}
