/*
 * Asks the service for one user's card. initPath() sets the path, initParams() sends the id as
 * "userID", and analyze() copies the answer's fields into the caller's UserCardInfo.
 */
#include "usercardinforequest.h"

#include "usercardinfo.h"

#include <QDebug>
#include <QVariantMap>

UserCardInfoRequest::UserCardInfoRequest(QObject* parent)
    : RestRequest(parent)
{
}

void UserCardInfoRequest::initPath()
{
    m_path = QStringLiteral("profile/getucard");
}

void UserCardInfoRequest::initParams()
{
    // Cleared first so that a reused request sends only the current id.
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("userID"), QString::number(m_userId));
}

bool UserCardInfoRequest::analyze(const QVariant& answer)
{
    // With no card to fill, the answer is accepted unread.
    if (!m_card)
        return true;
    // An answer that is not an object gives an empty map, so every field falls back to zero or an
    // empty text, as a missing key does.
    const QVariantMap map = answer.toMap();
    m_card->setUserId(map.value(QStringLiteral("UserID")).toLongLong());
    m_card->setUserName(map.value(QStringLiteral("UserName")).toString());
    m_card->setNickName(map.value(QStringLiteral("NickName")).toString());
    m_card->setGender(map.value(QStringLiteral("Gender")).toInt());
    m_card->setAddress(map.value(QStringLiteral("Address")).toString());
    m_card->setNumFans(map.value(QStringLiteral("NumFans")).toInt());
    m_card->setNumConcern(map.value(QStringLiteral("NumConcern")).toInt());
    m_card->setNumFriends(map.value(QStringLiteral("NumFriends")).toInt());
    m_card->setLatestStatus(map.value(QStringLiteral("LatestStatus")).toString());
    m_card->setIsConcerned(map.value(QStringLiteral("IsConcerned")).toInt());
    m_card->setFace(map.value(QStringLiteral("Face")).toString());
    qDebug() << "UserCardInfoRequest::analyze->"
             << "concernstatus:" << m_card->isConcerned() << "sex:" << m_card->gender();
    return true;
}
