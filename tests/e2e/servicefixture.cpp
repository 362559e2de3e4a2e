/*
 * Runs the built service as a child process for end-to-end tests. start launches it on the given
 * ports, with the database in the fixture's temporary folder. It then reads standard output until
 * the first line reports the ports the service listens on. stop and the destructor send SIGTERM
 * and fall back to a kill after the wait. restart stops the service and starts it again on the
 * ports read at the last start, so clients keep the same address.
 */
#include "servicefixture.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace {
// Generous: a fresh database is seeded (key derivation for every account) before listening,
// and sanitizer builds are slow.
constexpr int kWaitMs = 120000;
} // namespace

ServiceFixture::ServiceFixture()
{
    // Failures of the service show up in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ServiceFixture::~ServiceFixture()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Two waits of kWaitMs each bound how long the destructor can block: first a graceful end,
    // then a kill for a service that ignores SIGTERM.
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

QString ServiceFixture::binary()
{
    // The path is compiled in through the KALVO_SERVICE_BIN macro at build time.
    return QStringLiteral(KALVO_SERVICE_BIN);
}

QString ServiceFixture::databasePath() const
{
    return m_dir.filePath(QStringLiteral("k.db"));
}

QString ServiceFixture::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_httpPort);
}

QString ServiceFixture::baseUrl() const
{
    return QStringLiteral("http://") + host();
}

bool ServiceFixture::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool ServiceFixture::start(quint16 httpPort, quint16 msgPort)
{
    m_lastError.clear();
    if (!m_dir.isValid()) {
        m_lastError = QStringLiteral("no temporary folder for the database");
        return false;
    }
    if (isRunning()) {
        m_lastError = QStringLiteral("already running");
        return false;
    }
    m_process.setProgram(binary());
    m_process.setArguments({QStringLiteral("--http-port"), QString::number(httpPort),
                            QStringLiteral("--msg-port"), QString::number(msgPort),
                            QStringLiteral("--db"), databasePath()});
    // Opened read-only because only standard output is read; standard error goes to the test's
    // output through the forwarded channel.
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(kWaitMs)) {
        m_lastError = QStringLiteral("cannot start %1: %2").arg(binary(), m_process.errorString());
        return false;
    }

    // After trimming, the whole line must match; for example "listening http=40123 msg=40124" sets
    // the ports to 40123 and 40124. Any other first line fails start, so the service must print
    // nothing before it.
    static const QRegularExpression line(QStringLiteral("^listening http=(\\d+) msg=(\\d+)$"));
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (m_process.canReadLine()) {
            const QString text = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch()) {
                m_lastError = QStringLiteral("unexpected first line: ") + text;
                return false;
            }
            m_httpPort = quint16(m.captured(1).toUInt());
            m_msgPort = quint16(m.captured(2).toUInt());
            // Succeeds only when both reported ports are non-zero.
            return m_httpPort != 0 && m_msgPort != 0;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_lastError = QStringLiteral("the service ended with status %1 before listening")
                              .arg(m_process.exitCode());
            return false;
        }
        // Waits at most 100 ms per turn. A service that exits without output is then caught by the
        // state check on the next turn instead of only at the deadline.
        m_process.waitForReadyRead(100);
    }
    m_lastError = QStringLiteral("no \"listening\" line in time");
    return false;
}

bool ServiceFixture::stop()
{
    if (!isRunning())
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        return false;
    }
    // A service that had to be killed, ended by a signal or exited with a non-zero status counts
    // as a failed stop.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool ServiceFixture::restart()
{
    // The ports are copied before stopping. If the first start used port 0, these are the ports
    // the service actually chose, so the new start comes back on the same address.
    const quint16 httpPort = m_httpPort;
    const quint16 msgPort = m_msgPort;
    // A failed stop ends restart without a new start; a service that is already down is simply
    // started.
    if (isRunning() && !stop())
        return false;
    return start(httpPort, msgPort);
}
