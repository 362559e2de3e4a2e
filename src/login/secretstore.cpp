#include "secretstore.h"

#include <QDebug>
#include <QPointer>

#include <qt6keychain/keychain.h>

const QString SecretStore::kService = QStringLiteral("veredod");

namespace {
// Touched on the GUI thread only, where every job is made and answers.
int g_pending = 0;
bool g_fallbackNoted = false;

// A missing entry is an answer; anything else means the keyring cannot be used.
bool keyringFailed(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

void noteFallback(const QKeychain::Job* job)
{
    if (g_fallbackNoted)
        return;
    g_fallbackNoted = true;
    qWarning() << "SecretStore: no keyring answers, saved passwords stay in the owner-only "
                  "info.ini->"
               << job->errorString();
}
} // namespace

SecretStore::SecretStore(const CredentialStore& files, QObject* parent)
    : QObject(parent)
    , m_files(files)
{
}

void SecretStore::start(QKeychain::Job* job, const QString& name,
                        const std::function<void(QKeychain::Job*)>& done)
{
    // No parent: a job deleted while the keyring is still answering would be called back
    // after its end. It deletes itself once it has answered.
    job->setAutoDelete(true);
    job->setKey(name);
    ++g_pending;
    connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) {
        done(finished);
        --g_pending;
    });
    job->start();
}

void SecretStore::read(const QString& name)
{
    QPointer<SecretStore> self(this);
    start(new QKeychain::ReadPasswordJob(kService), name, [self, name](QKeychain::Job* job) {
        QString secret;
        if (job->error() == QKeychain::NoError)
            secret = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
        else if (keyringFailed(job->error()))
            noteFallback(job);
        if (self)
            Q_EMIT self->secretRead(name, secret);
    });
}

void SecretStore::write(const QString& name, const QString& secret)
{
    if (secret.isEmpty()) {
        remove(name);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setTextData(secret);
    const CredentialStore files = m_files;
    start(job, name, [files, name, secret](QKeychain::Job* done) {
        if (done->error() == QKeychain::NoError) {
            // An older entry in the file, from before the keyring or from a time it was away.
            files.clearSecret(name);
            return;
        }
        noteFallback(done);
        if (!files.writeSecret(name, secret))
            qDebug() << "SecretStore::write cannot keep the password in the file->" << name;
    });
}

void SecretStore::remove(const QString& name)
{
    m_files.clearSecret(name);
    const CredentialStore files = m_files;
    start(new QKeychain::DeletePasswordJob(kService), name, [files, name](QKeychain::Job* job) {
        if (keyringFailed(job->error()))
            noteFallback(job);
        // Jobs answer in the order they were asked: a write asked for before may have put the
        // secret into the file meanwhile.
        files.clearSecret(name);
    });
}

int SecretStore::pendingRequests()
{
    return g_pending;
}

void SecretStore::resetFallbackNotice()
{
    g_fallbackNoted = false;
}
