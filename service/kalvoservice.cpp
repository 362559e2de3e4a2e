/*
 * Builds and wires the service's parts in dependency order: first the store and the demo contacts,
 * then the installer and its optional signature, then the message server, and last the web routes
 * and the HTTP server that serves them. Any failure returns false with *error set. The parts built
 * so far are left for stop() and the destructor.
 */
#include "kalvoservice.h"

#include "apiroutes.h"
#include "democonsole.h"
#include "democontacts.h"
#include "httpserver.h"
#include "installer.h"
#include "msgserver.h"
#include "picturefactory.h"
#include "pictureroutes.h"
#include "sitepages.h"
#include "store.h"
#include "updatesigner.h"

KalvoService::KalvoService(const ServiceOptions& options)
    : m_options(options)
{
}

KalvoService::~KalvoService()
{
    stop();
}

bool KalvoService::start(QString* error)
{
    m_store = std::make_unique<Store>(m_options.databasePath());
    if (!m_store->open(error) ||
        !DemoContacts::add(m_options.databasePath(), m_options.demoContacts, error))
        return false;
    m_installer = std::make_unique<Installer>(m_options.offerVersion);
    // The offer never changes while the service runs: sign it once.
    QString offerSignature;
    // With no key path, the signature stays empty and ApiRoutes receives an empty string.
    if (!m_options.updateKeyPath.isEmpty()) {
        const std::unique_ptr<UpdateSigner> signer =
            UpdateSigner::loadOrCreate(m_options.updateKeyPath, error);
        if (!signer)
            return false;
        offerSignature = signer->signHex(
            UpdateSigner::offerMessage(m_installer->version(), m_installer->sha256Hex()));
        // An empty result is taken to mean the signing failed.
        if (offerSignature.isEmpty()) {
            *error =
                QStringLiteral("cannot sign the update offer with %1").arg(m_options.updateKeyPath);
            return false;
        }
    }
    m_pictures = std::make_unique<PictureFactory>();

    // The message port first: the web answers hand it out.
    m_msg = std::make_unique<MsgServer>(*m_store);
    if (!m_msg->listen(m_options.bindAddress, m_options.msgPort, error))
        return false;

    // The message port is read after listen(), so ApiRoutes gets the port that was actually bound.
    m_api = std::make_unique<ApiRoutes>(*m_store, *m_installer, m_msg->port());
    m_api->setOfferSignature(offerSignature);
    // Follows happen on web threads; the message connections belong to the Qt thread.
    MsgServer* msg = m_msg.get();
    m_api->setFollowHook([msg](qint64 follower, qint64 target, bool nowFriends) {
        // The call is queued: the lambda runs later on msg's thread, not on the web thread that
        // recorded the follow.
        QMetaObject::invokeMethod(
            msg,
            [msg, follower, target, nowFriends] { msg->followed(follower, target, nowFriends); },
            Qt::QueuedConnection);
    });
    m_pictureRoutes = std::make_unique<PictureRoutes>(*m_store, *m_pictures);
    m_site = std::make_unique<SitePages>(*m_store);
    m_http = std::make_unique<HttpServer>();
    m_api->install(m_http->router());
    m_pictureRoutes->install(m_http->router());
    m_site->install(m_http->router());
    // The console's routes exist only when DemoConsole::enabled accepts both the bind address and
    // the option.
    if (DemoConsole::enabled(m_options.bindAddress, m_options.demoConsole)) {
        m_console = std::make_unique<DemoConsole>(*m_store, *m_msg);
        m_console->install(m_http->router());
    }
    // All routes are installed before this call, so no request can reach an empty router.
    return m_http->start(m_options.bindAddress, m_options.httpPort, error);
}

void KalvoService::stop()
{
    // Web threads first: they use everything else.
    if (m_http)
        m_http->stop();
    // The message side closes second, once no web handler can still call into it.
    if (m_msg)
        m_msg->close();
}

quint16 KalvoService::httpPort() const
{
    // Returns zero until start() has created the server.
    return m_http ? m_http->port() : 0;
}

quint16 KalvoService::msgPort() const
{
    return m_msg ? m_msg->port() : 0;
}

bool KalvoService::seededThisRun() const
{
    return m_store && m_store->seededThisRun();
}
