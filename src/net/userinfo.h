#pragma once

#include "entity.h"

#include <QObject>
#include <QString>

// The session: who is signed in, the tokens, the message server's address. One per process,
// shared by every part; userid() is -1 while nobody is signed in.
class UserInfo : public QObject, public Entity
{
    Q_OBJECT
public:
    static UserInfo* instance();
    // A record of its own, outside the session: a sign-in fills one on a worker thread, and
    // the session takes its values once it is whole.
    explicit UserInfo(QObject* parent = nullptr);
    ~UserInfo() override;
    // Deletes the instance; the next instance() starts signed out.
    static void cleanup();

    // Back to the signed-out state (userid -1, every text empty).
    void clear();
    // Takes every value of `other`; the city through setCityAddr(), so a change is told.
    void assign(const UserInfo& other);

    qint64 userid() const { return m_userid; }
    QString userName() const { return m_userName; }
    QString realName() const { return m_realName; }
    QString faceUrl() const { return m_faceUrl; }
    QString cityAddr() const { return m_cityAddr; }
    QString authToken() const { return m_authToken; }
    QString appkey() const { return m_appkey; }
    QString serverIP() const { return m_serverIP; }
    int serverPort() const { return m_serverPort; }
    QString serverToken() const { return m_serverToken; }
    bool islogined() const { return m_islogined; }

    void setUserid(const qint64& userid) { m_userid = userid; }
    void setUserName(const QString& name) { m_userName = name; }
    void setRealName(const QString& name) { m_realName = name; }
    void setFaceUrl(const QString& url) { m_faceUrl = url; }
    // Emits changeLocationSig() when the city differs from the stored one.
    void setCityAddr(const QString& city);
    void setAutoToken(const QString& token) { m_authToken = token; }
    void setAppkey(const QString& key) { m_appkey = key; }
    void setServerIP(const QString& ip) { m_serverIP = ip; }
    void setServerPort(const int& port) { m_serverPort = port; }
    void setServerToken(const QString& token) { m_serverToken = token; }
    void setIslogined(const bool& logined) { m_islogined = logined; }

Q_SIGNALS:
    void changeLocationSig();

private:
    qint64 m_userid = -1;
    QString m_userName;
    QString m_realName;
    QString m_faceUrl;
    QString m_cityAddr;
    QString m_authToken;
    QString m_appkey;
    QString m_serverIP;
    int m_serverPort = 0;
    QString m_serverToken;
    bool m_islogined = false;
};
