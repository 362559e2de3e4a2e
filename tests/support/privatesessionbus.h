#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own, so that no test reaches the user's bus or a notification
// server installed on the machine: no service is started on demand. dbus-run-session keeps
// the daemon only as long as its child, a `cat` on our stdin, so the bus ends with the test
// process even when that crashes.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    // Starts the bus; on failure, error says why.
    bool start(QString* error);
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};
