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

void UserInfo::clear()
{
    m_userid = -1;
    m_userName.clear();
    m_realName.clear();
    m_faceUrl.clear();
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
