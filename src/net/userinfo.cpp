/*
 * Keeps the process-wide session, which instance() creates on first use and cleanup() deletes. It
 * also lets the values of a separate record be copied in at once.
 */
#include "userinfo.h"

namespace {
UserInfo* g_instance = nullptr;
} // namespace

UserInfo::UserInfo(QObject* parent)
    : QObject(parent)
{
}

UserInfo::~UserInfo() = default;

UserInfo* UserInfo::instance()
{
    if (!g_instance)
        g_instance = new UserInfo;
    return g_instance;
}

void UserInfo::cleanup()
{
    delete g_instance;
    g_instance = nullptr;
}

void UserInfo::assign(const UserInfo& other)
{
    m_userid = other.m_userid;
    m_userName = other.m_userName;
    m_realName = other.m_realName;
    m_faceUrl = other.m_faceUrl;
    m_authToken = other.m_authToken;
    m_appkey = other.m_appkey;
    m_serverIP = other.m_serverIP;
    m_serverPort = other.m_serverPort;
    m_serverToken = other.m_serverToken;
    m_islogined = other.m_islogined;
    // Copied last and through the setter, so changeLocationSig() fires only when the city really
    // changes, and only after the other values are in place.
    setCityAddr(other.m_cityAddr);
}

void UserInfo::clear()
{
    m_userid = -1;
    m_userName.clear();
    m_realName.clear();
    m_faceUrl.clear();
    // Cleared directly, so clearing sends no changeLocationSig().
    m_cityAddr.clear();
    m_authToken.clear();
    m_appkey.clear();
    m_serverIP.clear();
    m_serverPort = 0;
    m_serverToken.clear();
    m_islogined = false;
}

void UserInfo::setCityAddr(const QString& city)
{
    if (city == m_cityAddr)
        return;
    m_cityAddr = city;
    Q_EMIT changeLocationSig();
}
