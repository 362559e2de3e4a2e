/*
 * Requests one page of a contact list, sending the page number and a fixed page size as string
 * parameters. It turns each object in the answer's array into a new PersonInfo that is appended to
 * the caller's list.
 */
#include "listsrequest.h"

#include "personinfo.h"

#include <QVariantList>
#include <QVariantMap>

ListsRequest::ListsRequest(QObject* parent)
    : RestRequest(parent)
{
}

void ListsRequest::readPerson(const QVariantMap& map, PersonInfo* person)
{
    person->setFace(map.value(QStringLiteral("Face")).toString());
    person->setGender(map.value(QStringLiteral("Gender")).toInt());
    person->setLatestStatus(map.value(QStringLiteral("LatestStatus")).toString());
    person->setNickName(map.value(QStringLiteral("NickName")).toString());
    person->setUserId(map.value(QStringLiteral("UserID")).toLongLong());
    person->setUserName(map.value(QStringLiteral("UserName")).toString());
}

void ListsRequest::initParams()
{
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("page"), QString::number(m_page));
    // Every page asks for kPageSize (20) entries.
    m_stringParams.insert(QStringLiteral("pagesize"), QString::number(kPageSize));
}

bool ListsRequest::analyze(const QVariant& answer)
{
    // With no list set, the answer is ignored but still counts as handled.
    if (!m_list)
        return true;
    // An answer that is not an array gives an empty list, so nothing is appended.
    const QVariantList items = answer.toList();
    for (const QVariant& item : items) {
        // Each new record belongs to the caller's list from here on.
        auto* person = new PersonInfo;
        readPerson(item.toMap(), person);
        m_list->append(person);
    }
    return true;
}
