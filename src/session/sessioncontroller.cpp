#include "sessioncontroller.h"

#include "companion.h"
#include "msgsocket.h"
#include "requestmanager.h"
#include "userinfo.h"

#include <QCoreApplication>
#include <QDebug>

SessionController::SessionController(MsgSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_leaveTimer.setSingleShot(true);
    m_leaveTimer.setInterval(kLeaveGraceMs);
    connect(&m_leaveTimer, &QTimer::timeout, this, [this] {
        qDebug() << "leaving the event loop";
        if (m_quit)
            m_quit();
        else
            QCoreApplication::exit(0);
    });

    connect(m_socket, &MsgSocket::changeStatusSig, this, &SessionController::onChangeStatus);
    connect(m_socket, &MsgSocket::onlineListSig, this, &SessionController::onOnlineList);
    connect(m_socket, &MsgSocket::forcedOffLineSig, this, &SessionController::onForcedOffline);
    connect(m_socket, &MsgSocket::reauthRefusedSig, this, &SessionController::onReauthRefused);
    connect(m_socket, &MsgSocket::receiveChatMsgInfoSig, this,
            &SessionController::receiveChatMsgInfoSig);
    connect(m_socket, &MsgSocket::sendNoticeSig, this, &SessionController::sendNoticeSig);
}

SessionController::~SessionController() = default;

QString SessionController::connectFailedText()
{
    return QStringLiteral("登陆通知服务器失败！");
}

QString SessionController::signOutText(SignOutReason reason)
{
    switch (reason) {
    case SignOutReason::ForcedOffline:
        return QStringLiteral("你的账号在其它地方登陆，被迫下线!");
    case SignOutReason::ReauthRefused:
        return connectFailedText();
    case SignOutReason::ChangeUser:
        break;
    }
    return QString();
}

void SessionController::loginSlot(bool ok)
{
    qDebug() << "SessionController::loginSlot" << ok;
    if (!ok) {
        // A refused web sign-in changes nothing else.
        m_loggedIn = false;
        return;
    }
    const bool connected = connectToMessageServer();
    m_loggedIn = connected;
    if (!connected)
        Q_EMIT loginFailedSig(connectFailedText());
    Q_EMIT loginSig(connected);
    if (connected) {
        UserInfo::instance()->setIslogined(true);
        Q_EMIT signedInSig();
    } else {
        RequestManager::instance()->setToken(QString());
    }
}

bool SessionController::connectToMessageServer()
{
    const UserInfo* user = UserInfo::instance();
    const int port = user->serverPort();
    const bool ok =
        port > 0 && port <= 0xffff &&
        m_socket->connectToServer(user->serverIP(), quint16(port), m_reconnectInterval) &&
        m_socket->auth(user->serverToken()) && m_socket->listOnline(&m_onlineMap);
    if (ok) {
        MsgSocket::publish(m_socket);
        return true;
    }
    // A half-open session must not come back by reconnecting on its own.
    m_socket->stopReconnect();
    m_socket->abort();
    m_onlineMap.clear();
    return false;
}

void SessionController::changeUser()
{
    signOut(SignOutReason::ChangeUser);
}

void SessionController::signOut(SignOutReason reason)
{
    qDebug() << "SessionController::signOut" << reason;
    // Closing the socket would schedule a reconnection; stopping it afterwards cancels that
    // too, so a signed-out program never signs itself back in.
    m_socket->logout();
    m_socket->stopReconnect();
    // The next request builds a manager without the old token; a fresh manager takes the
    // session's token, so that goes first.
    UserInfo* user = UserInfo::instance();
    user->setAutoToken(QString());
    RequestManager::cleanup();
    m_loggedIn = false;
    user->setIslogined(false);
    m_onlineMap.clear();
    Q_EMIT signedOutSig(reason);
}

void SessionController::onChangeStatus(qint64 userid, int from, int status)
{
    m_onlineMap.insert(userid, status);
    Q_EMIT changeStatusSig(userid, from, status);
}

void SessionController::onOnlineList(const QMap<qint64, int>& map)
{
    // The socket refills the map it was given; a copy keeps this right whatever it filled.
    m_onlineMap = map;
    Q_EMIT onlineListSig(m_onlineMap);
}

void SessionController::onForcedOffline()
{
    signOut(SignOutReason::ForcedOffline);
}

void SessionController::onReauthRefused()
{
    signOut(SignOutReason::ReauthRefused);
}

void SessionController::start()
{
    Companion(m_companionFolder).start();
}

void SessionController::leave()
{
    if (m_leaveTimer.isActive())
        return;
    Companion(m_companionFolder).stop();
    m_leaveTimer.start();
}
