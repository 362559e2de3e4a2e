/*
 * Reads the message server's host, port and token from the answer and keeps them for the getters.
 * When a session record is set, it writes them there too.
 */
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
    const QVariantMap map = answer.toMap();
    m_host = map.value(QStringLiteral("Host")).toString();
    m_port = map.value(QStringLiteral("Port")).toInt();
    m_token = map.value(QStringLiteral("Token")).toString();
    if (m_user) {
        m_user->setServerIP(m_host);
        m_user->setServerPort(m_port);
        m_user->setServerToken(m_token);
    }
    // Missing fields come out empty or 0, yet the answer still counts as success.
    return true;
}
