#include "desktopnotifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// Long enough for a server that D-Bus starts on demand; the calls never block anyway.
constexpr int kCallTimeoutMs = 10000;

// Text as the bus carries it: no control characters (a NUL would cut the string short), no
// lone surrogate halves. A summary is one line.
QString printable(const QString& text, bool oneLine)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            out += oneLine ? QChar(QLatin1Char(' ')) : c;
        } else if (c.category() != QChar::Other_Control) {
            out += c;
        }
    }
    return out;
}

// A server that renders markup in the body would take "<img src=x>" from a chat message as
// its own markup; one that does not shows the text as it is.
QString escapedMarkup(QString text)
{
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        qDebug() << "notifier-> no session bus, no desktop notifications";
        return;
    }
    // Only the signals of the name's current owner arrive here, not look-alikes from others.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    auto* watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DesktopNotifier::onServerOwnerChanged);
    probe();
}

bool DesktopNotifier::isAvailable() const
{
    return m_state == State::Available;
}

bool DesktopNotifier::notifyMessage(qint64 senderId, const QString& nickName, const QString& text)
{
    if (!m_bus.isConnected())
        return false;
    if (m_state != State::Available)
        probe();
    if (m_state == State::Unavailable)
        return false;

    Bubble& bubble = m_bubbles[senderId];
    bubble.nickName = nickName;
    bubble.text = text;
    bubble.waiting = true;
    bubble.closeWhenShown = false;
    // One Notify per sender at a time: a message that comes before the server has given the
    // bubble its id is shown once the id is known, replacing that bubble instead of adding one.
    if (m_state == State::Available && bubble.call == 0)
        show(senderId);
    return true;
}

void DesktopNotifier::withdraw(qint64 senderId)
{
    const auto it = m_bubbles.find(senderId);
    if (it == m_bubbles.end())
        return;
    if (it->call != 0) {
        it->waiting = false;
        it->closeWhenShown = true;
        return;
    }
    if (it->id != 0) {
        m_senders.remove(it->id);
        close(it->id);
    }
    m_bubbles.erase(it);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    const auto it = m_senders.constFind(id);
    if (it == m_senders.constEnd() || actionKey != kDefaultAction)
        return;
    Q_EMIT activated(it.value());
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    const auto sender = m_senders.constFind(id);
    if (sender == m_senders.constEnd())
        return;
    const auto it = m_bubbles.find(sender.value());
    m_senders.erase(sender);
    if (it == m_bubbles.end() || it->id != id)
        return;
    it->id = 0;
    if (it->call == 0 && !it->waiting)
        m_bubbles.erase(it);
}

void DesktopNotifier::onServerOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    // A new server numbers its bubbles afresh, and the old one's bubbles went with it.
    forgetAll();
    if (m_state == State::Available)
        setState(State::Unknown, QDBusError());
    // A look that started before the new owner came would miss it.
    if (!newOwner.isEmpty())
        probe(true);
}

void DesktopNotifier::probe(bool again)
{
    if ((m_probe != 0 && !again) || !m_bus.isConnected())
        return;
    m_probe = ++m_lastCall;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(callTo(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, call = m_probe](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (call != m_probe)
                    return;
                m_probe = 0;
                const QDBusPendingReply<QStringList> reply = *finished;
                onProbeFinished(reply.isError() ? QStringList() : reply.value(), reply.error());
            });
}

void DesktopNotifier::onProbeFinished(const QStringList& capabilities, const QDBusError& error)
{
    if (error.isValid()) {
        // What waited for a server is not shown late, out of its moment.
        forgetAll();
        setState(State::Unavailable, error);
        return;
    }
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    setState(State::Available, error);
    showWaiting();
}

void DesktopNotifier::showWaiting()
{
    const QList<qint64> senders = m_bubbles.keys();
    for (const qint64 senderId : senders) {
        const Bubble& bubble = m_bubbles[senderId];
        if (bubble.waiting && bubble.call == 0)
            show(senderId);
    }
}

void DesktopNotifier::show(qint64 senderId)
{
    Bubble& bubble = m_bubbles[senderId];
    QString summary = printable(bubble.nickName, true);
    if (summary.trimmed().isEmpty())
        summary = QString::number(senderId);
    QString body = printable(bubble.text, false);
    if (m_bodyMarkup)
        body = escapedMarkup(body);
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("im.received")}};

    QDBusMessage message = callTo(QStringLiteral("Notify"));
    message << QStringLiteral("veredod") << bubble.id << QStringLiteral("veredod") << summary
            << body << QStringList{kDefaultAction, QStringLiteral("打开")} << hints << qint32(-1);
    bubble.waiting = false;
    bubble.call = ++m_lastCall;

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, senderId, call = bubble.call](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                onNotifyFinished(senderId, call, reply.isError() ? 0 : reply.value(),
                                 reply.error());
            });
}

void DesktopNotifier::onNotifyFinished(qint64 senderId, quint64 call, uint id,
                                       const QDBusError& error)
{
    const auto it = m_bubbles.find(senderId);
    // Forgotten since: the server left, or this answer was overtaken.
    if (it == m_bubbles.end() || it->call != call)
        return;
    it->call = 0;
    if (error.isValid()) {
        if (it->id != 0)
            m_senders.remove(it->id);
        m_bubbles.erase(it);
        setState(State::Unavailable, error);
        return;
    }
    if (it->id != 0 && it->id != id)
        m_senders.remove(it->id);
    it->id = id;
    m_senders.insert(id, senderId);
    if (it->closeWhenShown) {
        m_senders.remove(id);
        m_bubbles.erase(it);
        close(id);
    } else if (it->waiting) {
        show(senderId);
    }
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage message = callTo(QStringLiteral("CloseNotification"));
    message << id;
    m_bus.send(message);
}

void DesktopNotifier::withdrawAll()
{
    const QList<qint64> senders = m_bubbles.keys();
    for (qint64 sender : senders)
        withdraw(sender);
}

void DesktopNotifier::forgetAll()
{
    m_bubbles.clear();
    m_senders.clear();
}

void DesktopNotifier::setState(State state, const QDBusError& error)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == State::Unavailable)
        qDebug() << "notifier-> no notification server answers:" << error.name();
    Q_EMIT availabilityChanged(state == State::Available);
}

QDBusMessage DesktopNotifier::callTo(const QString& method) const
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
