#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <utility>

// A notification server on a bus connection of its own, as a desktop has it: it records what
// it is asked, numbers the bubbles and sends the signals a real server sends. It can hold its
// answers to Notify back, or refuse them.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // the id the server answered with
    };

    explicit FakeNotificationServer(const QString& busAddress);
    ~FakeNotificationServer() override;

    // Takes the name org.freedesktop.Notifications, or gives it up.
    bool start();
    void stop();

    void setCapabilities(const QStringList& capabilities) { m_capabilities = capabilities; }
    void setRefuseNotify(bool refuse) { m_refuse = refuse; }
    void setHoldAnswers(bool hold) { m_hold = hold; }
    bool holdsAnswers() const { return m_hold; }
    void answerHeld();

    QList<Notification> notifications() const { return m_notifications; }
    QList<uint> closeRequests() const { return m_closeRequests; }
    QSet<uint> open() const { return m_open; }

    // What the server tells its clients when the user acts on a bubble.
    void invokeAction(uint id, const QString& actionKey) { Q_EMIT ActionInvoked(id, actionKey); }
    void dismiss(uint id);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                               QStringLiteral("body-markup")};
    bool m_refuse = false;
    bool m_hold = false;
    QList<QPair<QDBusMessage, uint>> m_held;
    QList<Notification> m_notifications;
    QList<uint> m_closeRequests;
    QSet<uint> m_open;
    uint m_lastId = 0;
};
