#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusError;
class QDBusMessage;

// Desktop notifications over org.freedesktop.Notifications on the session bus, for incoming
// chat messages while the main window is out of sight and no tray icon can blink. Each sender
// has at most one bubble: a newer message replaces the text of the one shown. Every call to the
// server is asynchronous, so a slow or missing one never holds up the window; until
// a server has answered, messages wait, and once none answers they are refused.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On the given bus (tests give a private one, or one that is not connected).
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // True once a notification server has answered, until it fails or leaves the bus.
    bool isAvailable() const;

    // Shows the message in the sender's bubble, as plain text. False when there is no bus or
    // the last attempt found no server (a new look for one starts then); true when the bubble
    // is on its way.
    bool notifyMessage(qint64 senderId, const QString& nickName, const QString& text);

    // Closes the sender's bubble, e.g. when the conversation was opened another way.
    void withdraw(qint64 senderId);
    // Withdraws every bubble (the session that showed them is over).
    void withdrawAll();

Q_SIGNALS:
    // The user clicked the sender's bubble or chose its default action.
    void activated(qint64 senderId);
    // A server answered (true), or the look for one failed or the server failed or left
    // (false).
    void availabilityChanged(bool available);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onServerOwnerChanged(const QString& service, const QString& oldOwner,
                              const QString& newOwner);

private:
    enum class State { Unknown, Available, Unavailable };

    struct Bubble
    {
        uint id = 0;          // the server's id while the bubble is shown
        quint64 call = 0;     // the Notify waiting for its answer, 0 when none
        bool waiting = false; // nickName and text still have to be shown
        bool closeWhenShown = false;
        QString nickName;
        QString text;
    };

    void probe(bool again = false);
    void onProbeFinished(const QStringList& capabilities, const QDBusError& error);
    void showWaiting();
    void show(qint64 senderId);
    void onNotifyFinished(qint64 senderId, quint64 call, uint id, const QDBusError& error);
    void close(uint id);
    void forgetAll();
    void setState(State state, const QDBusError& error);
    QDBusMessage callTo(const QString& method) const;

    QDBusConnection m_bus;
    State m_state = State::Unknown;
    quint64 m_probe = 0; // the look for a server under way, 0 when none
    bool m_bodyMarkup = false;
    quint64 m_lastCall = 0; // numbers the calls, so that late answers are told apart
    QHash<qint64, Bubble> m_bubbles;
    QHash<uint, qint64> m_senders; // server id → sender
};
