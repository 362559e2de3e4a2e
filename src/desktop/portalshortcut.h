#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusError;
class QDBusMessage;
class QDBusObjectPath;
class QDBusPendingCallWatcher;

// The global hotkey as a Wayland desktop gives it: one shortcut bound through the desktop
// portal's GlobalShortcuts interface on the session bus. Every call is asynchronous; the
// portal answers a request with a Response signal on a request object of its own, and presses
// come back as Activated. The desktop has the last word on the trigger: the program's
// combination is only its preference.
class PortalShortcut : public QObject
{
    Q_OBJECT
public:
    // The shortcut's id towards the portal, and what the desktop's settings show for it.
    static const QString kShortcutId;
    static const QString kDescription;

    explicit PortalShortcut(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalShortcut() override;

    // The combination (modifier bits alt 1, ctrl 2, shift 4, win 8 and the Windows virtual
    // key of the hotkey grammar) as the portal's trigger text, e.g. "CTRL+ALT+h"; empty when
    // it names no key the trigger syntax has.
    static QString triggerFor(int modifiers, int virtualKey);

    // Asks the portal for its GlobalShortcuts interface; answered once by probed().
    void probe();

    // Binds the shortcut with `trigger` as its preferred trigger: a new portal session when
    // the trigger differs from the one bound, the bound one again otherwise. Answered once by
    // bound(), never before this returns.
    void bind(const QString& trigger);
    // Presses stop counting at once; the portal session closes unless bind() asks for the
    // same trigger before the event loop turns (as the options' save does: release, bind).
    void release();

    bool isBound() const;
    // What the desktop says the trigger is, once bound (may differ from the preference, or
    // be empty when the desktop gave it no key).
    QString triggerDescription() const { return m_triggerDescription; }

Q_SIGNALS:
    void probed(bool hasGlobalShortcuts);
    void bound(bool ok);
    void activated();
    // The portal left the bus: the session and its shortcut are gone.
    void lost();

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onPortalOwnerChanged(const QString& service, const QString& oldOwner,
                              const QString& newOwner);

private:
    enum class Pending { None, CreateSession, BindShortcuts };

    void scheduleAdvance();
    void advance();
    void createSession();
    void bindShortcuts();
    void closeSession();
    // Sends `call` whose answer comes as a Response on the request object of `token`.
    void request(Pending kind, QDBusMessage call, const QString& token);
    void onRequestSent(QDBusPendingCallWatcher* watcher, quint64 generation);
    void watchRequest(const QString& path);
    void unwatchRequest();
    void fail(const QString& why);
    QString requestPath(const QString& token) const;
    QString nextToken(const QString& kind);

    QDBusConnection m_bus;
    QString m_wanted;          // the trigger asked for; empty once released
    bool m_reportOwed = false; // bind() has not been answered yet
    bool m_advanceQueued = false;
    QString m_session;        // the portal session's object path, empty when none
    QString m_sessionTrigger; // the trigger bound on m_session, empty until bound
    QString m_triggerDescription;
    Pending m_pending = Pending::None;
    QString m_pendingPath;    // the request object the Response comes from
    QString m_pendingTrigger; // what the pending BindShortcuts asks for
    quint64 m_generation = 0; // tells a late answer from the request now awaited
};
