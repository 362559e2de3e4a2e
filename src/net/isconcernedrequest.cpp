/*
 * Asks the profile/isconcerned endpoint about one target user, whose id goes out as the
 * targetUserID string parameter, and appends the answer's Result text to a string the caller owns.
 */
#include "isconcernedrequest.h"

#include <QVariantMap>

IsConcernedRequest::IsConcernedRequest(QObject* parent)
    : RestRequest(parent)
{
}

void IsConcernedRequest::initPath()
{
    m_path = QStringLiteral("profile/isconcerned");
}

void IsConcernedRequest::initParams()
{
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("targetUserID"), QString::number(m_targetUserId));
}

bool IsConcernedRequest::analyze(const QVariant& answer)
{
    // With no result string set, the answer is dropped but still reported as handled; a missing
    // Result key appends an empty string.
    if (m_result)
        m_result->append(answer.toMap().value(QStringLiteral("Result")).toString());
    return true;
}
