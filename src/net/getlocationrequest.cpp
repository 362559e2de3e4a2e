/*
 * Appends the answer's Location field to the caller's text when one is set; every answer counts as
 * success.
 */
#include "getlocationrequest.h"

#include <QVariantMap>

GetLocationRequest::GetLocationRequest(QObject* parent)
    : RestRequest(parent)
{
}

void GetLocationRequest::initPath()
{
    m_path = QStringLiteral("help/getiplocation");
}

bool GetLocationRequest::analyze(const QVariant& answer)
{
    if (m_location)
        m_location->append(answer.toMap().value(QStringLiteral("Location")).toString());
    return true;
}
