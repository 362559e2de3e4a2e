/*
 * Stops following one user: the target user's id is the only parameter, and the answer succeeds
 * when its Result field is 0.
 */
#include "cancelconcernrequest.h"

#include <QVariantMap>

CancelConcernRequest::CancelConcernRequest(QObject* parent)
    : RestRequest(parent)
{
}

void CancelConcernRequest::initPath()
{
    m_path = QStringLiteral("profile/concerncancel");
}

void CancelConcernRequest::initParams()
{
    // Cleared first, so a request sent again carries only the current target.
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("targetUserID"), QString::number(m_targetUserId));
}

bool CancelConcernRequest::analyze(const QVariant& answer)
{
    return answer.toMap().value(QStringLiteral("Result")).toInt() == 0;
}
