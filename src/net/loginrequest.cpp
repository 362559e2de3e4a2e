/*
 * Signs in by sending LoginName and Pass as string parameters to auth/login. On an answer, it
 * copies the user's identity and the chat server's connection details into the session record.
 */
#include "loginrequest.h"

#include "userinfo.h"

#include <QVariantMap>

LoginRequest::LoginRequest(QObject* parent)
    : RestRequest(parent)
{
}

void LoginRequest::setLoginInfo(const QString& name, const QString& pass)
{
    m_name = name;
    m_pass = pass;
}

void LoginRequest::initPath()
{
    m_path = QStringLiteral("auth/login");
}

void LoginRequest::initParams()
{
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("LoginName"), m_name);
    m_stringParams.insert(QStringLiteral("Pass"), m_pass);
}

bool LoginRequest::analyze(const QVariant& answer)
{
    // With no session record set, the answer is ignored but still counts as handled.
    if (!m_user)
        return true;
    const QVariantMap map = answer.toMap();
    // The answer's AuthToken is stored through setAutoToken.
    m_user->setAutoToken(map.value(QStringLiteral("AuthToken")).toString());
    m_user->setUserid(map.value(QStringLiteral("UserID")).toLongLong());
    m_user->setUserName(map.value(QStringLiteral("UserName")).toString());
    m_user->setFaceUrl(map.value(QStringLiteral("Face")).toString());
    m_user->setRealName(map.value(QStringLiteral("RealName")).toString());
    // The server host, port and token come from the nested ConnectToken object; if it is missing
    // they become empty strings and port 0.
    const QVariantMap connect = map.value(QStringLiteral("ConnectToken")).toMap();
    m_user->setServerIP(connect.value(QStringLiteral("Host")).toString());
    m_user->setServerPort(connect.value(QStringLiteral("Port")).toInt());
    m_user->setServerToken(connect.value(QStringLiteral("Token")).toString());
    return true;
}
