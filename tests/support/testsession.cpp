#include "testsession.h"

#include "config.h"
#include "facemanager.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "userinfo.h"

#include <QCryptographicHash>
#include <QNetworkProxy>

namespace TestSession {

void resetSingletons()
{
    FaceManager::cleanup();
    Config::destroy();
    UserInfo::cleanup();
    RequestManager::cleanup();
}

QString passwordHash(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

void useService(const QString& host, const QString& appKey)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    setApplicationKey(appKey);
    RestRequest::setHost(host);
    resetSingletons();
}

bool signIn(const QString& name, const QString& password, const QString& appKey)
{
    UserInfo::cleanup();
    RequestManager::cleanup();
    return RequestManager::instance()->login(name, passwordHash(password), appKey,
                                             UserInfo::instance());
}

} // namespace TestSession
