/*
 * Builds the follow-a-user REST call: a fixed path, one target-user parameter, and a check of the
 * answer's "Result" code.
 */
#include "addconcernrequest.h"

#include <QDebug>
#include <QVariantMap>

AddConcernRequest::AddConcernRequest(QObject* parent)
    : RestRequest(parent)
{
}

void AddConcernRequest::initPath()
{
    m_path = QStringLiteral("profile/concernadd");
}

void AddConcernRequest::initParams()
{
    // Cleared first so that a reused request sends only the current target.
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("targetUserID"), QString::number(m_targetUserId));
}

bool AddConcernRequest::analyze(const QVariant& answer)
{
    qDebug() << "AddConcernRequest::analyze->" << answer;
    return answer.toMap().value(QStringLiteral("Result")).toInt() == 0;
}
