#pragma once

#include <QString>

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

} // namespace TestSession
