#include "sessiontokenprovider.h"

#include "connecttokenasyncrequest.h"
#include "userinfo.h"

#include <QDebug>

SessionTokenProvider::SessionTokenProvider(QObject* parent)
    : ConnectTokenProvider(parent)
    , m_request(new ConnectTokenAsyncRequest(this))
{
    // The session's token travels with the request; the key is the deployment's.
    m_request->setAppkey(QString(), true);
    connect(m_request, &SingleRequest::visitFinished, this, &SessionTokenProvider::onFinished);
}

SessionTokenProvider::~SessionTokenProvider() = default;

void SessionTokenProvider::requestToken()
{
    // A visit still running is superseded: only the newest one answers.
    m_request->visit();
}

void SessionTokenProvider::onFinished(int result)
{
    if (result != SingleRequest::VisitOk) {
        qDebug() << "SessionTokenProvider->getConnectToken failed" << result << "refused"
                 << m_request->sessionRefused();
        Q_EMIT tokenFailed(m_request->sessionRefused());
        return;
    }
    UserInfo* user = UserInfo::instance();
    user->setServerIP(m_request->host());
    user->setServerPort(m_request->port());
    user->setServerToken(m_request->token());
    Q_EMIT tokenReady(m_request->host(), quint16(m_request->port()), m_request->token());
}
