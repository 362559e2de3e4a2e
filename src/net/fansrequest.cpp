/*
 * Lists fans by this path alone.
 */
#include "fansrequest.h"

FansRequest::FansRequest(QObject* parent)
    : ListsRequest(parent)
{
}

void FansRequest::initPath()
{
    m_path = QStringLiteral("talk/listfans");
}
