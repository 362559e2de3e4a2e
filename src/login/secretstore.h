#pragma once

#include "credentialstore.h"

#include <QObject>
#include <QString>

#include <functional>

namespace QKeychain {
class Job;
}

// The password hashes of remembered accounts. They live in the desktop keyring (Secret Service
// or KWallet) under kService, keyed by the user name, so that no file on disk is as good as the
// password. When no keyring answers (none on the bus, a locked one the user does not unlock, an
// error) they stay in the account's owner-only info.ini as before, and the log says so once.
// The keyring is only asked asynchronously: an unlock prompt never holds up the window.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    static const QString kService;

    explicit SecretStore(const CredentialStore& files, QObject* parent = nullptr);

    // Asks the keyring for the secret of a user; secretRead() answers.
    void read(const QString& name);
    // Keeps the secret in the keyring and then takes it out of info.ini; when no keyring
    // answers, it goes to info.ini instead. Only an account whose info.ini exists gets a file
    // entry, so a late answer never brings back a removed account. An empty secret removes.
    void write(const QString& name, const QString& secret);
    // Removes the secret of a user from the keyring and from info.ini.
    void remove(const QString& name);

    // Keyring requests of this process not answered yet. A request outlives the store that
    // made it: what the form saved is kept even when the form goes at once.
    static int pendingRequests();
    // The next request that finds no keyring says so in the log again.
    static void resetFallbackNotice();

Q_SIGNALS:
    // The answer to read(): the secret, or an empty one when the keyring holds none for the
    // user or did not answer.
    void secretRead(const QString& name, const QString& secret);

private:
    static void start(QKeychain::Job* job, const QString& name,
                      const std::function<void(QKeychain::Job*)>& done);

    CredentialStore m_files;
};
