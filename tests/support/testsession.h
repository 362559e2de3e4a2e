#pragma once

#include "stchatmsginfo.h"

#include <QList>
#include <QString>

class ClientSession;

// The process's session singletons, as tests sign in and start over.
namespace TestSession {

// Deletes the picture cache, the settings, the signed-in user and the request manager, in
// the order the program ends them; the next instance() builds each afresh.
void resetSingletons();

// What the login form sends: the MD5 of the password's UTF-8 bytes, as 32 lower-case digits.
QString passwordHash(const QString& password);

// Points the program's web requests at `host` ("127.0.0.1:<port>") with `appKey` and no
// proxy, and starts the session singletons afresh.
void useService(const QString& host, const QString& appKey);

// Signs in through the session singletons as the login form does, after a fresh start of
// the user record and the request manager.
bool signIn(const QString& name, const QString& password, const QString& appKey);

// The whole sign-in of `session`, as the form starts it, waited for (the web answer, then
// the message server); true once signed in.
bool signIn(ClientSession* session, const QString& name, const QString& password,
            const QString& appKey);

// Chat messages pushed by the message server in one read of the session's socket, waited
// for until the session has handed them on.
bool push(ClientSession* session, const QList<stChatMsgInfo>& messages);

} // namespace TestSession
