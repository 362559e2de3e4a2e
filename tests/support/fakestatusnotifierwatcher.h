#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusPendingCall>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <functional>

class QDBusServiceWatcher;

// The watcher a StatusNotifierItem tray runs, on a bus connection of its own: it keeps the
// items that register, forgets those whose service leaves the bus, and says whether a host
// shows them. As the tray, it can call an item's methods (Activate on a click).
// It answers on a thread of its own, as a separate process would: Qt asks the watcher with
// blocking calls from the thread that owns the tray icon.
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    explicit FakeStatusNotifierWatcher(const QString& busAddress);
    ~FakeStatusNotifierWatcher() override;

    // Takes the name org.kde.StatusNotifierWatcher, or gives it up (and forgets the items).
    bool start();
    void stop();

    // A host shows the items (true at first); a change is signalled as a real watcher does.
    void setHostRegistered(bool registered);

    // Items as registered: "<service><object path>".
    QStringList items() const;
    // Calls `method` of the item's org.kde.StatusNotifierItem interface, as the tray does.
    QDBusPendingCall callItem(const QString& item, const QString& method,
                              const QVariantList& arguments);
    // Reads a property of the item's org.kde.StatusNotifierItem interface.
    QDBusPendingCall itemProperty(const QString& item, const QString& name);
    // The item's menu at `menuPath` (its Menu property), as the tray reads it to draw it:
    // the answer of com.canonical.dbusmenu GetLayout for the whole tree.
    QDBusPendingCall menuLayout(const QString& item, const QString& menuPath);
    QDBusConnection connection() const { return m_bus; }

    QStringList RegisteredStatusNotifierItems() const { return items(); }
    bool IsStatusNotifierHostRegistered() const { return m_hostRegistered; }
    int ProtocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    // Runs `work` on the watcher's thread and waits for it.
    void onOwnThread(const std::function<void()>& work);
    void serviceLeft(const QString& service);

    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    QDBusServiceWatcher* m_itemServices = nullptr;
    mutable QMutex m_mutex; // guards m_items, read by the test's thread
    QStringList m_items;
    std::atomic<bool> m_hostRegistered{true};
};
