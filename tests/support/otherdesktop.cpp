/*
 * Signs in through TestSession, then copies the message server's address, port and token from the
 * UserInfo singleton into its own fields. open() connects with those copies alone.
 */
#include "otherdesktop.h"

#include "testsession.h"
#include "userinfo.h"

std::unique_ptr<OtherDesktop> OtherDesktop::webSignIn(const QString& name, const QString& password,
                                                      const QString& appKey)
{
    if (!TestSession::signIn(name, password, appKey))
        return nullptr;
    auto desktop = std::make_unique<OtherDesktop>();
    const UserInfo* user = UserInfo::instance();
    desktop->id = user->userid();
    desktop->host = user->serverIP();
    desktop->port = quint16(user->serverPort());
    desktop->token = user->serverToken();
    return desktop;
}

std::unique_ptr<OtherDesktop> OtherDesktop::signIn(const QString& name, const QString& password,
                                                   const QString& appKey)
{
    std::unique_ptr<OtherDesktop> desktop = webSignIn(name, password, appKey);
    if (!desktop || !desktop->open())
        return nullptr;
    return desktop;
}

OtherDesktop::~OtherDesktop()
{
    // Reconnecting is stopped first, so the socket does not come back after the logout.
    socket.stopReconnect();
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.logout();
}

bool OtherDesktop::open()
{
    // Each step runs only when the one before it succeeded.
    return socket.connectToServer(host, port, 5000) && socket.auth(token) &&
           socket.listOnline(&online);
}
