/*
 * Answers the desktop portal's object on a private bus connection, and answers in the order the
 * portal's clients expect. handleMessage() routes each call by path: session paths accept only
 * Close, and the portal path serves Properties.Get plus CreateSession and BindShortcuts while
 * m_hasGlobalShortcuts is set. Each request is answered twice: first with a method reply that
 * carries a request path, then with a Response signal sent only to the caller on that path.
 * Sessions, their owners, closings and bindings are recorded in lists that tests read afterwards.
 * activate() sends Activated to a session's recorded owner.
 */
#include "fakeglobalshortcutsportal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

// One shortcut of the portal's a(sa{sv}) lists.
struct FakePortalShortcut
{
    QString id;
    QVariantMap properties;
};
// The struct is declared as a metatype so QVariant and qdbus_cast can carry it as the element of
// a(sa{sv}) lists.
Q_DECLARE_METATYPE(FakePortalShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const FakePortalShortcut& shortcut)
{
    // The structure brackets give each element the D-Bus signature (sa{sv}).
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FakePortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

const char kGlobalShortcutsXml[] = R"xml(
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>)xml";
// What a portal without global shortcuts still has.
const char kSettingsXml[] = R"xml(
  <interface name="org.freedesktop.portal.Settings">
    <property name="version" type="u" access="read"/>
  </interface>)xml";

// Each instance gets its own numbered connection name, so several portals in one process do not
// share one QDBusConnection.
QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("fake-global-shortcuts-portal-%1").arg(++count);
}

// An a{sv} read from an incoming message arrives as a QDBusArgument rather than a QVariantMap, so
// it must be demarshalled with qdbus_cast; other variants are converted directly.
QVariantMap toMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}
} // namespace

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(const QString& busAddress)
    : m_connectionName(uniqueConnectionName())
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
    // Both types must be registered before any BindShortcuts argument is demarshalled or any
    // Response with a "shortcuts" list is marshalled.
    qDBusRegisterMetaType<FakePortalShortcut>();
    qDBusRegisterMetaType<QList<FakePortalShortcut>>();
    // The sessions live below the portal's object.
    m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal()
{
    stop();
    m_bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeGlobalShortcutsPortal::start()
{
    // Taking the well-known name only works on a live connection; it fails if another connection
    // already owns the name.
    return m_bus.isConnected() && m_bus.registerService(kService);
}

void FakeGlobalShortcutsPortal::stop()
{
    m_bus.unregisterService(kService);
}

QStringList FakeGlobalShortcutsPortal::openSessions() const
{
    QStringList open;
    // Sessions are never removed from m_sessions; closing one only adds it to m_closed, so
    // sessions() keeps the full creation order.
    for (const QString& session : m_sessions) {
        if (!m_closed.contains(session))
            open.append(session);
    }
    return open;
}

void FakeGlobalShortcutsPortal::activate(const QString& session, const QString& shortcutId)
{
    // The signal goes only to the session's owner. For a session that was never created, value()
    // yields an empty destination.
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        m_sessionOwner.value(session), kPath, kInterface, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcutId
           << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
    m_bus.send(signal);
}

QString FakeGlobalShortcutsPortal::introspect(const QString& path) const
{
    // Only the portal's own path has an interface description. Without global shortcuts it
    // describes the Settings interface alone, so clients that read the description do not find
    // GlobalShortcuts.
    if (path != kPath)
        return {};
    return QString::fromUtf8(m_hasGlobalShortcuts ? kGlobalShortcutsXml : kSettingsXml);
}

bool FakeGlobalShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();

    // Every path under the session prefix is handled here, and true is returned even for errors,
    // so unknown sessions get UnknownObject instead of falling through to the portal's methods.
    if (path.startsWith(kPath + QStringLiteral("/session/"))) {
        if (interface == kSessionInterface && member == QLatin1String("Close") &&
            m_sessions.contains(path)) {
            // Closing is recorded and replied to even if the session was already closed, so
            // m_closed can list a session twice.
            m_closed.append(path);
            m_bus.send(message.createReply());
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownObject, path));
        }
        return true;
    }
    if (path != kPath)
        return false;
    // Properties.Get is served even when the interface is absent, so a client can probe for it and
    // get the same error a real portal sends.
    if (interface == kProperties && member == QLatin1String("Get")) {
        getProperty(message);
        return true;
    }
    if (m_hasGlobalShortcuts && interface == kInterface) {
        if (member == QLatin1String("CreateSession")) {
            createSession(message);
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            bindShortcuts(message);
            return true;
        }
    }
    // Any other member on the portal path, including GlobalShortcuts calls while the interface is
    // switched off, gets UnknownMethod.
    m_bus.send(
        message.createErrorReply(QDBusError::UnknownMethod, interface + QLatin1Char('.') + member));
    return true;
}

void FakeGlobalShortcutsPortal::getProperty(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    const QString interface = args.value(0).toString();
    const QString name = args.value(1).toString();
    // Every Get for the GlobalShortcuts interface is counted, whether or not it is answered, so
    // tests can see that a client probed.
    if (interface == kInterface)
        ++m_versionQueries;
    if (m_hasGlobalShortcuts && interface == kInterface && name == QLatin1String("version")) {
        // Properties.Get returns a variant, hence the QDBusVariant wrapper around version 1.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return;
    }
    // As a portal without the interface answers.
    m_bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("No such interface “%1”").arg(interface)));
}

void FakeGlobalShortcutsPortal::createSession(const QDBusMessage& message)
{
    const QVariantMap options = toMap(message.arguments().value(0));
    const QString client = message.service();
    // Example: client ":1.42" with handle_token "t1" gives
    // "/org/freedesktop/portal/desktop/request/1_42/t1". An empty token gives a generated
    // "portalN" instead.
    const QString request = objectPath(QStringLiteral("request"), client,
                                       options.value(QStringLiteral("handle_token")).toString());
    const QString session =
        objectPath(QStringLiteral("session"), client,
                   options.value(QStringLiteral("session_handle_token")).toString());
    m_createRequests.append(request);
    m_sessions.append(session);
    m_sessionOwner.insert(session, client);
    // The method reply goes out before the Response signal, so the client knows the request path
    // before the answer on it arrives.
    m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    // The portal hands the session back as a string.
    respond(client, request, 0, {{QStringLiteral("session_handle"), session}});
}

void FakeGlobalShortcutsPortal::bindShortcuts(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The session is identified by its object path. A missing or mistyped argument yields an empty
    // path, which fails the check that follows.
    const QString session = args.value(0).value<QDBusObjectPath>().path();
    const QString client = message.service();
    // A session that is unknown, already closed, or created by a different connection is refused
    // before anything is recorded or replied.
    if (!openSessions().contains(session) || m_sessionOwner.value(session) != client) {
        m_bus.send(
            message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Invalid session")));
        return;
    }
    const QList<FakePortalShortcut> shortcuts =
        qdbus_cast<QList<FakePortalShortcut>>(args.value(1).value<QDBusArgument>());
    const QVariantMap options = toMap(args.value(3));
    const QString request = objectPath(QStringLiteral("request"), client,
                                       options.value(QStringLiteral("handle_token")).toString());
    m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

    QList<FakePortalShortcut> bound;
    for (const FakePortalShortcut& shortcut : shortcuts) {
        const QString trigger =
            shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
        // Each shortcut is recorded whatever m_bindResponse is, so tests see requests that were
        // refused or failed too.
        m_bindings.append({session, shortcut.id,
                           shortcut.properties.value(QStringLiteral("description")).toString(),
                           trigger, args.value(2).toString(), request});
        // The bound entry repeats the description and reports the preferred trigger as the
        // trigger_description.
        bound.append({shortcut.id,
                      {{QStringLiteral("description"),
                        shortcut.properties.value(QStringLiteral("description"))},
                       {QStringLiteral("trigger_description"), trigger}}});
    }
    QVariantMap results;
    // Only a successful response (0) carries the "shortcuts" list; codes 1 and 2 send empty
    // results.
    if (m_bindResponse == 0)
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
    respond(client, request, m_bindResponse, results);
    // bindingRecorded is emitted after the Response is sent, so a test waiting on it sees the
    // binding and the answer together.
    Q_EMIT bindingRecorded();
}

void FakeGlobalShortcutsPortal::respond(const QString& client, const QString& requestPath,
                                        uint response, const QVariantMap& results)
{
    QDBusMessage signal = QDBusMessage::createTargetedSignal(client, requestPath, kRequestInterface,
                                                             QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

// The documented paths: the client's unique name without ':' and with '.' as '_', then the
// client's token (or one of the portal's own when it gave none).
QString FakeGlobalShortcutsPortal::objectPath(const QString& kind, const QString& client,
                                              const QString& token)
{
    // mid(1) drops the leading ':' of the unique name, and dots become underscores, so ":1.42"
    // becomes "1_42".
    QString sender = client.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Generated tokens are counted per portal and shared by request and session paths, giving
    // "portal1", "portal2" and so on.
    const QString last =
        token.isEmpty() ? QStringLiteral("portal%1").arg(++m_generatedTokens) : token;
    return kPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + last;
}
