/*
 * Signs in again the way the login request does, but with its own path and no parameters.
 */
#include "autologinrequest.h"

AutoLoginRequest::AutoLoginRequest(QObject* parent)
    : LoginRequest(parent)
{
}

void AutoLoginRequest::initPath()
{
    m_path = QStringLiteral("auth/autologin");
}

void AutoLoginRequest::initParams()
{
    m_stringParams.clear();
}
