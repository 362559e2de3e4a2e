/*
 * Builds the talk/listrecents request for one page of recent contacts, addressed by skip and
 * limit.
 */
#include "recentsrequest.h"

RecentsRequest::RecentsRequest(QObject* parent)
    : ListsRequest(parent)
{
}

void RecentsRequest::initPath()
{
    m_path = QStringLiteral("talk/listrecents");
}

void RecentsRequest::initParams()
{
    m_stringParams.clear();
    // skip counts whole pages: page 3 skips 3 × kPageSize entries, and page 0 skips none.
    m_stringParams.insert(QStringLiteral("skip"), QString::number(m_page * kPageSize));
    m_stringParams.insert(QStringLiteral("limit"), QString::number(kPageSize));
}
