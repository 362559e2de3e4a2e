/*
 * Runs a private session bus daemon under dbus-run-session and reports its address. start() writes
 * a bus configuration into the temporary folder and launches dbus-run-session with a shell that
 * prints the bus address and then runs cat on our stdin. The first line read back is taken as the
 * address. The destructor closes stdin so that cat ends, which ends the session.
 */
#include "privatesessionbus.h"

#include <QFile>

namespace {
// %1 becomes the temporary folder, so the daemon's socket lies there. The policy allows sending
// to, owning and eavesdropping on any name.
const char kConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
// Generous: only a safety net for a machine under load.
constexpr int kStartTimeoutMs = 30000;
} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Ending cat ends dbus-run-session and the daemon; kill() is used only when that takes longer
    // than the time-out.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStartTimeoutMs))
        m_process.kill();
    m_process.waitForFinished();
}

bool PrivateSessionBus::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromUtf8(kConfig).arg(m_dir.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    config.close();

    m_process.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--config-file=") + configPath, QStringLiteral("--"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat "
                                    ">/dev/null")});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("dbus-run-session does not start (package dbus-daemon): ") +
                 m_process.errorString();
        return false;
    }
    // The daemon's complaints (about the open-file limit, when run as root) show only when it
    // gives no address.
    while (!m_process.canReadLine()) {
        // A time-out here ends start(), with the daemon's stderr as the reason.
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            *error = QStringLiteral("the private bus gave no address: ") +
                     QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    // The first stdout line is what printf wrote; trimmed() drops its newline.
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *error = QStringLiteral("the private bus gave an empty address");
        return false;
    }
    return true;
}
