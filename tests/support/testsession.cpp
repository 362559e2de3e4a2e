/*
 * Points the client's singletons at a test service and signs in, either directly through
 * RequestManager or through a ClientSession while the event loop runs. useService() is meant to
 * run first: it sets the host and app key and drops any singletons built for an earlier host.
 */
#include "testsession.h"

#include "clientsession.h"
#include "config.h"
#include "facemanager.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serverpush.h"
#include "servicesettings.h"
#include "userinfo.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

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
    // The service receives the MD5 of the UTF-8 password as 32 hex digits, never the password
    // itself.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

void useService(const QString& host, const QString& appKey)
{
    // No proxy, so loopback requests reach the test service directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    setApplicationKey(appKey);
    RestRequest::setHost(host);
    resetSingletons();
}

bool signIn(const QString& name, const QString& password, const QString& appKey)
{
    // Dropped first, so that the sign-in builds fresh state.
    UserInfo::cleanup();
    RequestManager::cleanup();
    return RequestManager::instance()->login(name, passwordHash(password), appKey,
                                             UserInfo::instance());
}

bool signIn(ClientSession* session, const QString& name, const QString& password,
            const QString& appKey)
{
    constexpr int kWaitMs = 30000; // a bound, never a timing check
    QSignalSpy done(session, &ClientSession::signedIn);
    QSignalSpy failed(session, &ClientSession::signInFailed);
    QSignalSpy web(session, &ClientSession::webSignInFinished);
    session->signIn(name, passwordHash(password), appKey);
    // What the wait ended on is read below.
    (void)QTest::qWaitFor(
        [&] {
            return done.count() + failed.count() > 0 ||
                   (web.count() > 0 && !web.last().at(0).toBool());
        },
        kWaitMs);
    // Read from the session itself, so a timed-out or failed wait gives false.
    return session->isSignedIn();
}

bool push(ClientSession* session, const QList<stChatMsgInfo>& messages)
{
    constexpr int kWaitMs = 30000;
    QSignalSpy arrived(session, &ClientSession::messageArrived);
    ServerPush::talks(session->socket(), messages);
    // True once at least one message has arrived, not necessarily all of them.
    return QTest::qWaitFor([&] { return !arrived.isEmpty(); }, kWaitMs);
}

} // namespace TestSession
