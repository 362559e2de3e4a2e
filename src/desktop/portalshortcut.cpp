/*
 * Binds one global shortcut through the desktop portal's GlobalShortcuts D-Bus interface and
 * reports its presses. bind() and release() only set the wanted trigger; advance(), queued on the
 * event loop, then moves one step at a time: it closes a session whose trigger differs, then calls
 * CreateSession, then BindShortcuts, and finally emits bound(true). Each step is an asynchronous
 * call whose real answer arrives as a Response signal on a request object, so request(),
 * onRequestSent() and onResponse() track one pending step through m_pending, m_pendingPath and
 * m_generation. Failures end in fail(), and the portal leaving the bus resets the session and
 * emits lost(); probe() only asks whether the interface exists.
 */
#include "portalshortcut.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <atomic>

// One entry of BindShortcuts' a(sa{sv}): the shortcut's id and its description and trigger.
struct PortalShortcutEntry
{
    QString id;
    // Holds description and preferred_trigger when sent, and trigger_description when read back.
    QVariantMap properties;
};
// This declaration lets QVariant::fromValue() carry the entry list among BindShortcuts' arguments.
Q_DECLARE_METATYPE(PortalShortcutEntry)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry)
{
    // The entry marshals as (sa{sv}): the id, then the property map.
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Long enough for a portal that D-Bus starts on demand; the calls never block anyway.
constexpr int kCallTimeoutMs = 25000;

// These are the same hotkey bits and virtual key codes GlobalHotkey uses, so triggerFor() accepts
// exactly what the grab accepts.
constexpr int kAlt = 1;
constexpr int kCtrl = 2;
constexpr int kShift = 4;
constexpr int kWin = 8;
constexpr int kVkSpace = 0x20;
constexpr int kVkF1 = 0x70;
constexpr int kVkF24 = 0x87;

// Request and session tokens are unique per bus connection, and several shortcuts may share
// one connection.
std::atomic<int> g_tokens{0};

void registerTypes()
{
    // Registration runs once per process, before any marshalling; later constructors reuse it.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QString objectPathOf(const QVariant& value)
{
    // session_handle arrives as an object path, but a plain string is accepted too.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The trigger the desktop settled on, from BindShortcuts' results.
QString boundTriggerDescription(const QVariantMap& results)
{
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // shortcuts arrives still marshalled; anything else yields no description.
    if (!shortcuts.canConvert<QDBusArgument>())
        return {};
    const QList<PortalShortcutEntry> entries =
        qdbus_cast<QList<PortalShortcutEntry>>(shortcuts.value<QDBusArgument>());
    for (const PortalShortcutEntry& entry : entries) {
        // Only this shortcut's id counts. The desktop's text may differ from the trigger that was
        // asked for.
        if (entry.id == PortalShortcut::kShortcutId)
            return entry.properties.value(QStringLiteral("trigger_description")).toString();
    }
    return {};
}
} // namespace

const QString PortalShortcut::kShortcutId = QStringLiteral("toggle-window");
const QString PortalShortcut::kDescription = QStringLiteral("显示或隐藏卡沃珀岚主界面");

PortalShortcut::PortalShortcut(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerTypes();
    // Without a bus nothing is listened to: probe() then answers false, and createSession() fails.
    if (!m_bus.isConnected())
        return;
    // Only the portal's own signals: the session path is checked as well. The slots take the
    // whole message: Qt's matching of typed slot parameters missed some signals.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    // An owner change of the portal's name is how onPortalOwnerChanged() learns that the portal
    // left.
    auto* watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &PortalShortcut::onPortalOwnerChanged);
}

PortalShortcut::~PortalShortcut()
{
    // Stops listening and closes the desktop's session, so the shortcut does not outlive the
    // object.
    unwatchRequest();
    closeSession();
}

QString PortalShortcut::triggerFor(int modifiers, int virtualKey)
{
    // Example: modifiers 6 (ctrl+shift) with 0x71 (F2) gives "CTRL+SHIFT+F2".
    if (modifiers < 0 || (modifiers & ~(kAlt | kCtrl | kShift | kWin)))
        return {};
    QString key;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        key = QChar(virtualKey - 'A' + 'a'); // keysym names of letters are lower case
    else if (virtualKey >= '0' && virtualKey <= '9')
        key = QChar(virtualKey);
    else if (virtualKey == kVkSpace)
        key = QStringLiteral("space");
    else if (virtualKey >= kVkF1 && virtualKey <= kVkF24)
        key = QStringLiteral("F%1").arg(virtualKey - kVkF1 + 1);
    else
        return {};

    // The modifier order is fixed as CTRL, ALT, SHIFT, LOGO, whatever the bits' order.
    QStringList parts;
    if (modifiers & kCtrl)
        parts << QStringLiteral("CTRL");
    if (modifiers & kAlt)
        parts << QStringLiteral("ALT");
    if (modifiers & kShift)
        parts << QStringLiteral("SHIFT");
    if (modifiers & kWin)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

void PortalShortcut::probe()
{
    if (!m_bus.isConnected()) {
        qDebug() << "PortalShortcut-> no session bus";
        // Emitted on a later turn of the event loop, so the caller sees probed() only after
        // probe() has returned, as on the asynchronous path.
        QTimer::singleShot(0, this, [this] { Q_EMIT probed(false); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Reading the interface's version property is the test, because the call fails when the portal
    // lacks the interface.
    call << kInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isError()) {
                    qDebug() << "PortalShortcut-> no GlobalShortcuts portal:"
                             << reply.error().name() << reply.error().message();
                    Q_EMIT probed(false);
                    return;
                }
                // A version of 0, or a value that is not a number, counts as no interface.
                const uint version = reply.value().variant().toUInt();
                qDebug() << "PortalShortcut-> GlobalShortcuts portal, version" << version;
                Q_EMIT probed(version >= 1);
            });
}

void PortalShortcut::bind(const QString& trigger)
{
    // Only records the wish. Several bind() and release() calls before the queued advance()
    // collapse into one step.
    m_wanted = trigger;
    // One bound() is owed per bind(), and advance() or fail() pays it.
    m_reportOwed = true;
    scheduleAdvance();
}

void PortalShortcut::release()
{
    m_wanted.clear();
    // release() owes no answer, so a bind() still under way will not report.
    m_reportOwed = false;
    scheduleAdvance();
}

bool PortalShortcut::isBound() const
{
    // False while any step is pending, for example during a re-bind to another trigger.
    return !m_wanted.isEmpty() && m_pending == Pending::None && !m_session.isEmpty() &&
           m_sessionTrigger == m_wanted;
}

void PortalShortcut::scheduleAdvance()
{
    // At most one advance() is queued at a time.
    if (m_advanceQueued)
        return;
    m_advanceQueued = true;
    QTimer::singleShot(0, this, &PortalShortcut::advance);
}

// One step towards what is wanted; called again by each answer of the portal.
void PortalShortcut::advance()
{
    m_advanceQueued = false;
    // A step is in flight, and onResponse() calls advance() again when it succeeds.
    if (m_pending != Pending::None)
        return;
    if (m_wanted.isEmpty()) {
        closeSession();
        return;
    }
    // A shortcut once bound keeps the desktop's trigger: another one needs a new session.
    if (!m_sessionTrigger.isEmpty() && m_sessionTrigger != m_wanted)
        closeSession();
    if (m_session.isEmpty()) {
        createSession();
        return;
    }
    if (m_sessionTrigger.isEmpty()) {
        bindShortcuts();
        return;
    }
    // The session is bound to the wanted trigger; an advance() with nothing owed does nothing.
    if (m_reportOwed) {
        m_reportOwed = false;
        Q_EMIT bound(true);
    }
}

void PortalShortcut::createSession()
{
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // handle_token fixes the request path in advance (see requestPath()), and the session gets a
    // token of its own.
    const QString token = nextToken(QStringLiteral("request"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CreateSession"));
    call << QVariantMap{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("session_handle_token"), nextToken(QStringLiteral("session"))}};
    request(Pending::CreateSession, call, token);
}

void PortalShortcut::bindShortcuts()
{
    const QString token = nextToken(QStringLiteral("request"));
    // One entry with the fixed id. preferred_trigger is only a preference, and the desktop may
    // settle on another trigger.
    const QList<PortalShortcutEntry> shortcuts{{kShortcutId,
                                                {{QStringLiteral("description"), kDescription},
                                                 {QStringLiteral("preferred_trigger"), m_wanted}}}};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts)
         << QString() // no parent window: the portal cannot use an X11 one from XWayland anyway
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    // Kept apart from m_wanted, which may change before the answer; only the trigger actually sent
    // becomes m_sessionTrigger.
    m_pendingTrigger = m_wanted;
    qDebug() << "PortalShortcut-> binding" << m_wanted;
    request(Pending::BindShortcuts, call, token);
}

void PortalShortcut::closeSession()
{
    if (m_session.isEmpty())
        return;
    if (m_bus.isConnected()) {
        // No answer awaited: a session the portal has already dropped is just as closed.
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface,
                                                  QStringLiteral("Close")));
    }
    // Cleared whether or not Close was sent, so the next advance() creates a new session.
    m_session.clear();
    m_sessionTrigger.clear();
    m_triggerDescription.clear();
}

void PortalShortcut::request(Pending kind, QDBusMessage call, const QString& token)
{
    // Listening before asking: the answer may come as soon as the call is in.
    watchRequest(requestPath(token));
    m_pending = kind;
    // Each request gets a new generation, so an answer to an older call finds a different number
    // and is dropped in onRequestSent().
    const quint64 generation = ++m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                onRequestSent(finished, generation);
            });
}

void PortalShortcut::onRequestSent(QDBusPendingCallWatcher* watcher, quint64 generation)
{
    watcher->deleteLater();
    // A Response that came before this reply has already cleared m_pending and bumped the
    // generation.
    if (generation != m_generation || m_pending == Pending::None)
        return; // answered already, or given up
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        fail(reply.error().name() + QLatin1Char(' ') + reply.error().message());
        return;
    }
    // Portals before handle_token chose their own request path: listen there instead.
    const QString path = reply.value().path();
    // The returned path replaces the one derived from the token, and only that one path is
    // watched.
    if (path != m_pendingPath) {
        unwatchRequest();
        watchRequest(path);
    }
}

void PortalShortcut::onResponse(const QDBusMessage& message)
{
    // Responses for other requests, or for one already given up, are ignored.
    if (m_pending == Pending::None || message.path() != m_pendingPath)
        return;
    const QList<QVariant> args = message.arguments();
    // Anything but a well-formed success counts as a failure.
    const bool wellFormed =
        args.size() >= 2 && args.at(0).metaType() == QMetaType::fromType<uint>();
    // Example: a message without a uint first argument gets 2, which is non-zero, so the step
    // fails below.
    const uint response = wellFormed ? args.at(0).toUInt() : 2;
    const QVariant resultsArg = args.value(1);
    // The results map may arrive still marshalled or already as a map.
    const QVariantMap results = resultsArg.canConvert<QDBusArgument>()
                                    ? qdbus_cast<QVariantMap>(resultsArg.value<QDBusArgument>())
                                    : resultsArg.toMap();
    // The kind is read before m_pending is reset. The reset must come before advance() runs, or
    // advance() would stop at its pending check.
    const Pending kind = m_pending;
    unwatchRequest();
    m_pending = Pending::None;
    // Bumped so that this call's onRequestSent(), if it arrives later, is ignored.
    ++m_generation;

    if (kind == Pending::CreateSession) {
        if (response != 0) {
            fail(QStringLiteral("CreateSession answered %1").arg(response));
            return;
        }
        m_session = objectPathOf(results.value(QStringLiteral("session_handle")));
        // A new session has no shortcut yet, so the next advance() binds.
        m_sessionTrigger.clear();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("CreateSession gave no session"));
            return;
        }
    } else {
        if (response != 0) {
            // 1: the user said no in the desktop's dialog.
            fail(QStringLiteral("BindShortcuts answered %1").arg(response));
            return;
        }
        // The trigger that was sent is used, not m_wanted, which may have changed meanwhile;
        // advance() then compares the two.
        m_sessionTrigger = m_pendingTrigger;
        m_triggerDescription = boundTriggerDescription(results);
        qDebug() << "PortalShortcut-> bound" << m_sessionTrigger << "the desktop says"
                 << m_triggerDescription;
    }
    // Moves on to the next step, or reports bound(true).
    advance();
}

void PortalShortcut::onActivated(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    const QDBusObjectPath session = args.value(0).value<QDBusObjectPath>();
    const QString shortcutId = args.value(1).toString();
    // isBound() also drops presses during a re-bind or after release().
    if (session.path() == m_session && shortcutId == kShortcutId && isBound())
        Q_EMIT activated();
}

void PortalShortcut::onPortalOwnerChanged(const QString&, const QString& oldOwner, const QString&)
{
    if (oldOwner.isEmpty())
        return; // the portal started: nothing of ours was there
    // Only the loss of something held is reported; an owner change with nothing of ours stays
    // silent.
    const bool had = !m_session.isEmpty() || m_pending != Pending::None;
    unwatchRequest();
    m_pending = Pending::None;
    // Any call still in flight is orphaned, and its late answer fails the generation check.
    // m_wanted is kept.
    ++m_generation;
    m_session.clear();
    m_sessionTrigger.clear();
    m_triggerDescription.clear();
    if (had) {
        qDebug() << "PortalShortcut-> the portal left the bus";
        Q_EMIT lost();
    }
}

void PortalShortcut::watchRequest(const QString& path)
{
    // Only one request path is watched at a time, and m_pendingPath is also the filter in
    // onResponse().
    m_pendingPath = path;
    m_bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

void PortalShortcut::unwatchRequest()
{
    if (m_pendingPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_pendingPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    m_pendingPath.clear();
}

void PortalShortcut::fail(const QString& why)
{
    qDebug() << "PortalShortcut-> failed:" << why;
    unwatchRequest();
    m_pending = Pending::None;
    ++m_generation;
    // The wish is dropped, so nothing retries on its own; a new bind() is needed.
    m_wanted.clear();
    closeSession();
    // bound(false) answers only a bind() that has not reported yet, so a failure after release()
    // stays silent.
    if (m_reportOwed) {
        m_reportOwed = false;
        Q_EMIT bound(false);
    }
}

// The portal's documented request path: the caller's unique name without ':' and with '.'
// as '_', then the token.
QString PortalShortcut::requestPath(const QString& token) const
{
    // Example: unique name ":1.42" with token T gives
    // /org/freedesktop/portal/desktop/request/1_42/T.
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString PortalShortcut::nextToken(const QString& kind)
{
    // Every token comes from one process-wide counter, so no two requests or sessions in the
    // process share one.
    return QStringLiteral("veredod_%1_%2").arg(kind).arg(++g_tokens);
}
