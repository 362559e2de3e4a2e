/*
 * Builds the profile/get request for one user ID and fills the caller's PersonInfo from the answer
 * map with the reader that ListsRequest also uses.
 */
#include "personinforequest.h"

#include "listsrequest.h"
#include "personinfo.h"

#include <QVariantMap>

PersonInfoRequest::PersonInfoRequest(QObject* parent)
    : RestRequest(parent)
{
}

void PersonInfoRequest::initPath()
{
    m_path = QStringLiteral("profile/get");
}

void PersonInfoRequest::initParams()
{
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("userID"), QString::number(m_userId));
}

bool PersonInfoRequest::analyze(const QVariant& answer)
{
    if (!m_person)
        return false;
    // An answer that is not a JSON object reaches readPerson as an empty map.
    ListsRequest::readPerson(answer.toMap(), m_person);
    return true;
}
