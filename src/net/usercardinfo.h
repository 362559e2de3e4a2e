/*
 * Plain record for one user's card. Each value has a getter and a setter with no checks, and
 * UserCardInfoRequest::analyze() fills it field by field from the service's answer. Numbers start
 * at zero and texts start empty, which is also what a missing answer key leaves.
 */
#pragma once

#include "entity.h"

#include <QObject>
#include <QString>

// What the user card shows about one user.
class UserCardInfo : public QObject, public Entity
{
    Q_OBJECT
public:
    explicit UserCardInfo(QObject* parent = nullptr);

    qint64 userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    QString nickName() const { return m_nickName; }
    int gender() const { return m_gender; }
    QString address() const { return m_address; }
    int numFans() const { return m_numFans; }
    int numConcern() const { return m_numConcern; }
    int numFriends() const { return m_numFriends; }
    QString latestStatus() const { return m_latestStatus; }
    // An int rather than a bool, because the answer's "IsConcerned" is read with toInt(); any
    // value the service sends is kept as it is.
    int isConcerned() const { return m_isConcerned; }
    QString face() const { return m_face; }

    void setUserId(qint64 id) { m_userId = id; }
    void setUserName(const QString& name) { m_userName = name; }
    void setNickName(const QString& name) { m_nickName = name; }
    void setGender(int gender) { m_gender = gender; }
    void setAddress(const QString& address) { m_address = address; }
    void setNumFans(int n) { m_numFans = n; }
    void setNumConcern(int n) { m_numConcern = n; }
    void setNumFriends(int n) { m_numFriends = n; }
    void setLatestStatus(const QString& status) { m_latestStatus = status; }
    void setIsConcerned(int status) { m_isConcerned = status; }
    void setFace(const QString& url) { m_face = url; }

private:
    // Set from the answer's "UserID", not from the id that was asked for.
    qint64 m_userId = 0;
    QString m_userName;
    QString m_nickName;
    int m_gender = 0;
    QString m_address;
    int m_numFans = 0;
    int m_numConcern = 0;
    int m_numFriends = 0;
    QString m_latestStatus;
    int m_isConcerned = 0;
    QString m_face;
};
