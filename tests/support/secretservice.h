#pragma once

#include "privatesessionbus.h"
#include "savedenvironment.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct _GDBusConnection;

// The desktop keyring of a test: a private session bus that this process takes as its session
// bus, with a real Secret Service on it (gnome-keyring-daemon, its login keyring unlocked and
// kept in a folder of its own, outside the test's home), or with none, as on a bare X session.
// GLib's shared connection to the bus (which the keyring library uses) is told not to end the
// process when the bus goes away with this object.
class SecretService
{
public:
    enum class Keyring { Absent, Unlocked };

    struct Item
    {
        QMap<QString, QString> attributes;
        QByteArray secret;
    };

    explicit SecretService(Keyring keyring);
    ~SecretService();

    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    // Whether the Secret Service program is installed; a test without it should skip.
    static bool daemonInstalled();

    // Starts the bus, points DBUS_SESSION_BUS_ADDRESS at it and starts the keyring; on
    // failure, error says why.
    bool start(QString* error);
    QString busAddress() const { return m_bus.address(); }

    // Every item of the keyring, read over the bus as any client of the service reads it.
    QList<Item> items(QString* error) const;
    // Deletes every item, so that a test starts from an empty keyring.
    bool clear(QString* error) const;
    // Locks the login keyring, as a desktop's screen lock may. No prompter is on the bus, so a
    // request to unlock it is declined, as by a user who does not unlock it.
    bool lock(QString* error) const;
    // Unlocks it again with its password, as the desktop's sign-in does, without a prompt.
    bool unlock(QString* error) const;

private:
    bool startDaemon(QString* error);
    bool keepProcessOnBusEnd(QString* error);

    Keyring m_keyring;
    PrivateSessionBus m_bus;
    SavedEnvironment m_environment;
    QTemporaryDir m_daemonHome;
    QProcess m_daemon;
    _GDBusConnection* m_glibBus = nullptr;
};
