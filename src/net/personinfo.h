/*
 * Holds one contact as plain values with a getter and setter for each field. A new record starts
 * with user id 0, gender 0, empty texts and offline, and copies as a plain value.
 */
#pragma once

#include "entity.h"

#include <QString>

// One contact-list entry. The online flag is the program's own, set from presence; the web
// service's answers never fill it.
class PersonInfo : public Entity
{
public:
    PersonInfo() = default;

    qint64 userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    QString nickName() const { return m_nickName; }
    QString face() const { return m_face; }
    int gender() const { return m_gender; }
    QString latestStatus() const { return m_latestStatus; }
    // Stays false until setOnline is called, since readPerson sets every other field but not this
    // one.
    bool isOnline() const { return m_online; }

    void setUserId(qint64 id) { m_userId = id; }
    void setUserName(const QString& name) { m_userName = name; }
    void setNickName(const QString& name) { m_nickName = name; }
    void setFace(const QString& url) { m_face = url; }
    void setGender(int gender) { m_gender = gender; }
    void setLatestStatus(const QString& status) { m_latestStatus = status; }
    void setOnline(bool online) { m_online = online; }

private:
    qint64 m_userId = 0;
    QString m_userName;
    QString m_nickName;
    QString m_face;
    int m_gender = 0;
    QString m_latestStatus;
    bool m_online = false;
};
