/*
 * Serves org.kde.StatusNotifierWatcher on a private bus connection whose object lives on its own
 * thread, m_thread. Items register by service name or by path; they are kept in m_items under
 * m_mutex and dropped when their service leaves the bus. onOwnThread() runs work on m_thread and
 * blocks until it is done, so stop(), setHostRegistered() and the destructor touch m_itemServices
 * and emit signals on the thread that owns them. callItem(), itemProperty() and menuLayout() let a
 * test call back into a registered item asynchronously.
 */
#include "fakestatusnotifierwatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <utility>

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("fake-status-notifier-watcher-%1").arg(++count);
}

// "<service><path>": the service up to the path's first slash.
std::pair<QString, QString> splitItem(const QString& item)
{
    // Example: ":1.5/Menu/Item" splits into ":1.5" and "/Menu/Item", while ":1.5" alone pairs with
    // the default "/StatusNotifierItem".
    const int slash = item.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {item, kItemPath};
    return {item.left(slash), item.mid(slash)};
}
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QString& busAddress)
    : m_connectionName(uniqueConnectionName())
    , m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
    m_bus.registerObject(kPath, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                             QDBusConnection::ExportAllProperties);
    // The watcher starts with no service; each registered item's service is added to it, and
    // unregistration is all it reports.
    m_itemServices = new QDBusServiceWatcher(QString(), m_bus,
                                             QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_itemServices, &QDBusServiceWatcher::serviceUnregistered, this,
            &FakeStatusNotifierWatcher::serviceLeft);
    // The service watcher is a child created before the move, so it moves to m_thread along with
    // this object and its signals are delivered there.
    moveToThread(&m_thread);
    m_thread.start();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    stop();
    m_bus.unregisterObject(kPath);
    // What the bus hung on this object (its signal relay) ends while the connection is there.
    onOwnThread([this] {
        m_itemServices = nullptr;
        qDeleteAll(children());
    });
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeStatusNotifierWatcher::onOwnThread(const std::function<void()>& work)
{
    // Running directly when already on m_thread avoids a BlockingQueuedConnection to the same
    // thread, which would deadlock.
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

QStringList FakeStatusNotifierWatcher::items() const
{
    // The lock is needed because tests read items from their own thread while the bus slots change
    // the list on m_thread.
    const QMutexLocker lock(&m_mutex);
    return m_items;
}

bool FakeStatusNotifierWatcher::start()
{
    return m_bus.isConnected() && m_bus.objectRegisteredAt(kPath) == this &&
           m_bus.registerService(kService);
}

void FakeStatusNotifierWatcher::stop()
{
    m_bus.unregisterService(kService);
    // A watcher that comes back is a new one: items register with it again.
    onOwnThread([this] {
        const QMutexLocker lock(&m_mutex);
        // exchange empties the list in the same step, so later registrations start from nothing,
        // and each old item's service is no longer watched.
        for (const QString& item : std::exchange(m_items, {}))
            m_itemServices->removeWatchedService(splitItem(item).first);
    });
}

void FakeStatusNotifierWatcher::setHostRegistered(bool registered)
{
    // exchange returns the previous value, so setting the same state twice emits no second signal.
    if (m_hostRegistered.exchange(registered) == registered)
        return;
    onOwnThread([this, registered] {
        if (registered)
            Q_EMIT StatusNotifierHostRegistered();
        else
            Q_EMIT StatusNotifierHostUnregistered();
    });
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath)
{
    // An item names its service, or only its path on the caller's own connection.
    const bool pathOnly = serviceOrPath.startsWith(QLatin1Char('/'));
    // For a path-only registration the caller's own unique name serves as the service, giving, for
    // example, ":1.5/Menu/Item".
    const QString service = pathOnly ? message().service() : serviceOrPath;
    const QString item = service + (pathOnly ? serviceOrPath : kItemPath);
    // A named service that is not on the bus is refused with ServiceUnknown, and nothing is
    // recorded or watched.
    if (!m_bus.interface()->isServiceRegistered(service)) {
        sendErrorReply(QDBusError::ServiceUnknown, service);
        return;
    }
    {
        const QMutexLocker lock(&m_mutex);
        // Registering the same item again is silently accepted, with no second signal.
        if (m_items.contains(item))
            return;
        m_items.append(item);
    }
    // The service is watched so that the item is dropped when its owner leaves. The signal is
    // emitted outside the lock.
    m_itemServices->addWatchedService(service);
    Q_EMIT StatusNotifierItemRegistered(item);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&)
{
    setHostRegistered(true);
}

void FakeStatusNotifierWatcher::serviceLeft(const QString& service)
{
    // Matching items are collected under the lock and their signals are emitted after it is
    // released, so slots that call items() do not deadlock on m_mutex.
    m_itemServices->removeWatchedService(service);
    QStringList gone;
    {
        const QMutexLocker lock(&m_mutex);
        for (const QString& item : std::as_const(m_items)) {
            if (splitItem(item).first == service)
                gone.append(item);
        }
        for (const QString& item : std::as_const(gone))
            m_items.removeAll(item);
    }
    for (const QString& item : std::as_const(gone))
        Q_EMIT StatusNotifierItemUnregistered(item);
}

QDBusPendingCall FakeStatusNotifierWatcher::callItem(const QString& item, const QString& method,
                                                     const QVariantList& arguments)
{
    // The item string is split back into service and path. The call is asynchronous, so the test
    // thread is not blocked waiting for the item's reply.
    const auto [service, path] = splitItem(item);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kItemInterface, method);
    call.setArguments(arguments);
    return m_bus.asyncCall(call);
}

QDBusPendingCall FakeStatusNotifierWatcher::itemProperty(const QString& item, const QString& name)
{
    const auto [service, path] = splitItem(item);
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get takes the interface name and then the property name.
    get << kItemInterface << name;
    return m_bus.asyncCall(get);
}

QDBusPendingCall FakeStatusNotifierWatcher::menuLayout(const QString& item, const QString& menuPath)
{
    QDBusMessage layout = QDBusMessage::createMethodCall(splitItem(item).first, menuPath,
                                                         QStringLiteral("com.canonical.dbusmenu"),
                                                         QStringLiteral("GetLayout"));
    // The GetLayout arguments are parent id 0 (the root), recursion depth -1 (all levels) and an
    // empty property list (all properties).
    layout << 0 << -1 << QStringList();
    return m_bus.asyncCall(layout);
}
