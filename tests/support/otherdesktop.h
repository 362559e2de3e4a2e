#pragma once

#include "msgsocket.h"

#include <QMap>
#include <QString>

#include <memory>

// Another desktop signed in to the services: the web sign-in as the login form does it (it
// takes over the session singletons, see TestSession::signIn), then, once opened, a message
// connection of its own. It logs out of the message server when it goes.
struct OtherDesktop
{
    // The web sign-in alone; null when it was refused.
    static std::unique_ptr<OtherDesktop> webSignIn(const QString& name, const QString& password,
                                                   const QString& appKey);
    // The web sign-in and open(); null when either failed.
    static std::unique_ptr<OtherDesktop> signIn(const QString& name, const QString& password,
                                                const QString& appKey);

    ~OtherDesktop();

    // Connects, authenticates and fetches the online map, as the program does at sign-in.
    bool open();

    qint64 id = 0;
    QString host;
    quint16 port = 0;
    QString token;
    MsgSocket socket;
    QMap<qint64, int> online;
};
