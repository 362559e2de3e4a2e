#include "getconnecttokenrequest.h"

#include "userinfo.h"

#include <QVariantMap>

GetConnectTokenRequest::GetConnectTokenRequest(QObject* parent)
    : RestRequest(parent)
{
}

void GetConnectTokenRequest::initPath()
{
    m_path = QStringLiteral("auth/getConnectToken");
}

bool GetConnectTokenRequest::analyze(const QVariant& answer)
{
    if (!m_user)
        return true;
    const QVariantMap map = answer.toMap();
    m_user->setServerIP(map.value(QStringLiteral("Host")).toString());
    m_user->setServerPort(map.value(QStringLiteral("Port")).toInt());
    m_user->setServerToken(map.value(QStringLiteral("Token")).toString());
    return true;
}
