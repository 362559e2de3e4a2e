/*
 * Runs a real Secret Service for a test on a private session bus and reads or changes its keyring
 * over D-Bus, as any client would. start() brings up the bus, points this process's session bus
 * address at it, keeps GLib's shared connection from ending the process, then starts
 * gnome-keyring-daemon unless the keyring is Absent. The later calls all go through call(), which
 * blocks on the session bus that start() named. items() and clear() list items with an empty
 * search, and items() and unlock() open a plain session so that secrets travel unencrypted.
 */
#include "secretservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

// After Qt's headers: GLib's names a struct member "signals", which moc's keyword would take.
#undef signals
#include <gio/gio.h>

namespace {
const char kDaemon[] = "gnome-keyring-daemon";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray kLoginPassword = QByteArrayLiteral("test-login-password");
// Generous: only a safety net for a machine under load.
constexpr int kStartTimeoutMs = 30000;
constexpr int kCallTimeoutMs = 30000;
using Attributes = QMap<QString, QString>;

// Resolved at each call, so every request goes to whichever session bus the environment names when
// the call is made.
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

// Blocks up to kCallTimeoutMs; error is written only when the answer is not a method reply,
// prefixed by the method, as in "SearchItems: <message>", and a null error is allowed.
QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments, QString* error)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kSecrets, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus().call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage && error)
        *error = method + QStringLiteral(": ") + reply.errorMessage();
    return reply;
}

// Unlocked and locked items, in that order.
bool allItems(QList<QDBusObjectPath>* unlocked, QList<QDBusObjectPath>* locked, QString* error)
{
    // An empty attribute map matches every item, so the two arrays of the reply hold the whole
    // keyring.
    const QDBusMessage reply = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                                    {QVariant::fromValue(Attributes())}, error);
    // Any answer other than exactly two arrays is a failure, leaving both lists untouched.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    *unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    *locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return true;
}

// A session in which secrets travel as they are; closed with its connection at the latest.
QDBusObjectPath openPlainSession(QString* error)
{
    // The "plain" algorithm takes an empty string as its input, and the reply is (output, session
    // path).
    const QDBusMessage session =
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}, error);
    // An empty path stands for failure, and callers test for it.
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2)
        return QDBusObjectPath();
    return session.arguments().at(1).value<QDBusObjectPath>();
}

void closeSession(const QDBusObjectPath& session)
{
    // Errors are ignored: a null error pointer, and the result is dropped.
    call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"),
         {}, nullptr);
}
} // namespace

SecretService::SecretService(Keyring keyring)
    : m_keyring(keyring)
{
    // Registers the string map so that QVariant::fromValue(Attributes()) and the streaming in
    // items() marshal it as a D-Bus dictionary.
    qDBusRegisterMetaType<Attributes>();
}

SecretService::~SecretService()
{
    // Asks the daemon to end, waits up to 30 s, then kills it and waits for the kill to take
    // effect.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(kStartTimeoutMs))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // The bus ends with m_bus after this; the shared connection no longer ends the process.
    if (m_glibBus)
        g_object_unref(m_glibBus);
}

bool SecretService::daemonInstalled()
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(kDaemon)).isEmpty();
}

bool SecretService::start(QString* error)
{
    // Order matters from here on: the bus must exist before its address is exported.
    if (!m_bus.start(error))
        return false;
    // Before anything opens the session bus, so that it is this one.
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    // A developer's KDE session would send the keyring library to KWallet first: no desktop
    // is named, so it asks the Secret Service whatever desktop runs the test.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
        m_environment.unset(name);
    // GLib reads the session bus address when it first connects, so this must come after the
    // variable is set.
    if (!keepProcessOnBusEnd(error))
        return false;
    // With Keyring::Absent the bus stays empty, so no service answers on it.
    return m_keyring == Keyring::Absent || startDaemon(error);
}

bool SecretService::keepProcessOnBusEnd(QString* error)
{
    GError* gerror = nullptr;
    // Takes GLib's shared session connection, held in m_glibBus until the destructor releases it.
    m_glibBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (!m_glibBus) {
        *error = QStringLiteral("GLib cannot reach the private bus: ") +
                 QString::fromUtf8(gerror ? gerror->message : "");
        g_clear_error(&gerror);
        return false;
    }
    // GLib's shared session connection otherwise exits the process when the bus closes, which
    // happens when m_bus ends.
    g_dbus_connection_set_exit_on_close(m_glibBus, FALSE);
    return true;
}

bool SecretService::startDaemon(QString* error)
{
    if (!daemonInstalled()) {
        *error = QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");
        return false;
    }
    // Every path below lives in this folder, so nothing can be started without it.
    if (!m_daemonHome.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The keyring's files and its control socket live in a home of the daemon's own.
    const QString home = m_daemonHome.path();
    const QString runtime = m_daemonHome.filePath(QStringLiteral("runtime"));
    // XDG_RUNTIME_DIR is expected to be owner-only (0700), as set on the next line.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_daemonHome.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_daemonHome.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_daemonHome.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // --unlock reads the login keyring's password from standard input and creates the keyring
    // with it, unlocked, as a desktop session's sign-in does.
    m_daemon.start(QString::fromLatin1(kDaemon),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    // Standard output and error stay separate, and the error output is quoted if the service never
    // appears.
    if (!m_daemon.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("gnome-keyring-daemon does not start: ") + m_daemon.errorString();
        return false;
    }
    // Written out now: nothing runs this process's event loop while the daemon starts.
    m_daemon.write(kLoginPassword);
    if (!m_daemon.waitForBytesWritten(kStartTimeoutMs)) {
        *error =
            QStringLiteral("gnome-keyring-daemon takes no password: ") + m_daemon.errorString();
        return false;
    }
    // Closing standard input marks the end of the password.
    m_daemon.closeWriteChannel();

    const QDeadlineTimer deadline(kStartTimeoutMs);
    QDBusConnectionInterface* names = bus().interface();
    // Polls the bus until the well-known name has an owner; a daemon that exits or a 30 s deadline
    // ends the wait with its error output.
    while (!names->isServiceRegistered(kSecrets).value()) {
        if (m_daemon.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service: ") +
                     QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
        // Waiting on another process, which says nothing when it is ready.
        m_daemon.waitForFinished(20);
    }
    return true;
}

QList<SecretService::Item> SecretService::items(QString* error) const
{
    QList<Item> found;
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
    if (!allItems(&unlocked, &locked, error))
        return found;
    // Locked items are reported as an error rather than read.
    if (!locked.isEmpty()) {
        *error = QStringLiteral("the keyring holds locked items");
        return found;
    }
    const QDBusObjectPath sessionPath = openPlainSession(error);
    if (sessionPath.path().isEmpty())
        return found;

    for (const QDBusObjectPath& path : unlocked) {
        Item item;
        const QDBusMessage attributes =
            call(path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kItemInterface, QStringLiteral("Attributes")}, error);
        // Any failure while reading returns an empty list, dropping items already read.
        if (attributes.type() != QDBusMessage::ReplyMessage)
            return {};
        // Properties.Get returns a variant holding the a{ss} map, so it is unwrapped twice before
        // being streamed.
        const QDBusArgument map =
            attributes.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        map >> item.attributes;

        // The session opened above is passed so that the secret comes back in plain form.
        const QDBusMessage secret = call(path.path(), kItemInterface, QStringLiteral("GetSecret"),
                                         {QVariant::fromValue(sessionPath)}, error);
        if (secret.type() != QDBusMessage::ReplyMessage)
            return {};
        // (session, parameters, value, content type)
        const QDBusArgument value = secret.arguments().at(0).value<QDBusArgument>();
        QDBusObjectPath itemSession;
        QByteArray parameters;
        QString contentType;
        value.beginStructure();
        // Only the value is kept; the session, parameters and content type are read just to move
        // past them.
        value >> itemSession >> parameters >> item.secret >> contentType;
        value.endStructure();
        found.append(item);
    }
    // Closed only on this path; the early returns leave the session to end with the connection.
    closeSession(sessionPath);
    return found;
}

bool SecretService::lock(QString* error) const
{
    // The login collection is the only one locked; success means the call was answered.
    const QDBusMessage reply = call(
        kServicePath, kServiceInterface, QStringLiteral("Lock"),
        {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLoginCollection)})}, error);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SecretService::unlock(QString* error) const
{
    const QDBusObjectPath session = openPlainSession(error);
    if (session.path().isEmpty())
        return false;
    // The daemon's own way for a session's sign-in to unlock without a prompt.
    QDBusArgument secret;
    // A Secret struct in the order (session, parameters, value, content type), with empty
    // parameters as the plain algorithm uses them.
    secret.beginStructure();
    secret << session << QByteArray() << kLoginPassword << QStringLiteral("text/plain");
    secret.endStructure();
    const QDBusMessage reply = call(
        kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"),
        {QVariant::fromValue(QDBusObjectPath(kLoginCollection)), QVariant::fromValue(secret)},
        error);
    // Closed before the result is tested, so it ends on failure too.
    closeSession(session);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SecretService::clear(QString* error) const
{
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
    if (!allItems(&unlocked, &locked, error))
        return false;
    // Unlocked items go first, then locked ones; the first failed Delete stops the loop and leaves
    // the remaining items.
    for (const QDBusObjectPath& path : unlocked + locked) {
        const QDBusMessage reply =
            call(path.path(), kItemInterface, QStringLiteral("Delete"), {}, error);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}
