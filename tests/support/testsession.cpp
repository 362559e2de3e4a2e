#include "testsession.h"

#include "config.h"
#include "facemanager.h"
#include "requestmanager.h"
#include "userinfo.h"

#include <QCryptographicHash>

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

bool signIn(const QString& name, const QString& password, const QString& appKey)
{
    UserInfo::cleanup();
    RequestManager::cleanup();
    return RequestManager::instance()->login(name, passwordHash(password), appKey,
                                             UserInfo::instance());
}

} // namespace TestSession
