#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>

// The desktop portal (org.freedesktop.portal.Desktop) on a bus connection of its own, with
// the GlobalShortcuts interface as a Wayland desktop offers it: sessions, BindShortcuts that
// it records, answers as Response signals on the request objects the portal documents, and
// Activated when told to press a shortcut. Without the interface it is a portal of other
// interfaces only, as older desktops have it.
class FakeGlobalShortcutsPortal : public QDBusVirtualObject
{
    Q_OBJECT
public:
    struct Binding
    {
        QString session;
        QString shortcutId;
        QString description;
        QString preferredTrigger;
        QString parentWindow;
        QString requestPath; // where the answer went
    };

    explicit FakeGlobalShortcutsPortal(const QString& busAddress);
    ~FakeGlobalShortcutsPortal() override;

    // Takes the name org.freedesktop.portal.Desktop, or gives it up.
    bool start();
    void stop();

    void setHasGlobalShortcuts(bool has) { m_hasGlobalShortcuts = has; }
    // The Response code of BindShortcuts: 0 bound, 1 the user said no, 2 failed.
    void setBindResponse(uint response) { m_bindResponse = response; }

    QList<Binding> bindings() const { return m_bindings; }
    QStringList sessions() const { return m_sessions; }     // created, in order
    QStringList closedSessions() const { return m_closed; } // closed by the client
    QStringList createRequestPaths() const { return m_createRequests; }
    QStringList openSessions() const;
    int versionQueries() const { return m_versionQueries; }

    // A press of the session's shortcut, as the desktop reports it to the session's owner.
    void activate(const QString& session, const QString& shortcutId);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

Q_SIGNALS:
    void bindingRecorded();

private:
    void createSession(const QDBusMessage& message);
    void bindShortcuts(const QDBusMessage& message);
    void getProperty(const QDBusMessage& message);
    void respond(const QString& client, const QString& requestPath, uint response,
                 const QVariantMap& results);
    QString objectPath(const QString& kind, const QString& client, const QString& token);

    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_hasGlobalShortcuts = true;
    uint m_bindResponse = 0;
    QList<Binding> m_bindings;
    QStringList m_sessions;
    QStringList m_closed;
    QStringList m_createRequests;
    QMap<QString, QString> m_sessionOwner; // session path → client's unique name
    int m_versionQueries = 0;
    int m_generatedTokens = 0;
};
