/*
 * Serves org.freedesktop.Notifications on a private bus connection, with Notify and the other
 * slots exported as D-Bus methods. Notify records every call, picks an id and tracks the open
 * bubbles in m_open. Depending on its flags it refuses the call with an error or holds the reply
 * back until answerHeld(). dismiss() and CloseNotification() drop ids from m_open and emit
 * NotificationClosed with different reasons.
 */
#include "fakenotificationserver.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("fake-notification-server-%1").arg(++count);
}

// Reasons of NotificationClosed.
constexpr uint kDismissed = 2;
constexpr uint kClosedByCall = 3;
} // namespace

FakeNotificationServer::FakeNotificationServer(const QString& busAddress)
    : m_connectionName(uniqueConnectionName())
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
    m_bus.registerObject(kPath, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
    m_bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationServer::start()
{
    // The object registration is checked so that start() fails when the path could not be
    // exported, not just when the name is taken.
    return m_bus.isConnected() && m_bus.objectRegisteredAt(kPath) == this &&
           m_bus.registerService(kService);
}

void FakeNotificationServer::stop()
{
    m_bus.unregisterService(kService);
}

void FakeNotificationServer::answerHeld()
{
    // The list is emptied before any reply is sent, so calls that arrive while replying are held
    // for the next answerHeld().
    const auto held = std::exchange(m_held, {});
    for (const auto& [call, id] : held)
        m_bus.send(call.createReply(id));
}

void FakeNotificationServer::dismiss(uint id)
{
    m_open.remove(id);
    Q_EMIT NotificationClosed(id, kDismissed);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int expireTimeout)
{
    // A replacesId is reused only while that bubble is open. Example: replacing open id 3 answers
    // 3, while replacing 0 or a closed id answers ++m_lastId.
    const uint id = m_open.contains(replacesId) ? replacesId : ++m_lastId;
    // The call is recorded before the refusal check, so refused calls appear in notifications()
    // with the id they would have had.
    m_notifications.append(
        {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    if (m_refuse) {
        // With an error reply set, the returned 0 is not sent to the caller.
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused"));
        return 0;
    }
    m_open.insert(id);
    if (m_hold) {
        // With a delayed reply, the returned id is discarded; answerHeld() later sends the stored
        // message's reply with that id.
        setDelayedReply(true);
        m_held.append({message(), id});
    }
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    m_closeRequests.append(id);
    // NotificationClosed is emitted only for an id that was open, yet every request is still
    // recorded in m_closeRequests.
    if (m_open.remove(id))
        Q_EMIT NotificationClosed(id, kClosedByCall);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion)
{
    vendor = QStringLiteral("veredod tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake notification server");
}
