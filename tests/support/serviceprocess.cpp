/*
 * Starts the built service on loopback ports and stops it, reading the ports it chose from its
 * first line of standard output. Its error output goes to a file that lives in the object's
 * temporary folder with the default database. Each start records how large that file already was,
 * so that errorOutput() and lastError() show only what the current run wrote.
 */
#include "serviceprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {
// Generous: a fresh database is seeded (key derivation for every account) before listening,
// and sanitizer builds are slow.
constexpr int kWaitMs = 120000;

QString errorFile(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("service-stderr.txt"));
}
} // namespace

// m_dir is declared before m_databasePath, so it already exists when the default path is built.
ServiceProcess::ServiceProcess(const QString& databasePath)
    : m_databasePath(databasePath.isEmpty() ? m_dir.filePath(QStringLiteral("k.db")) : databasePath)
{
    // The service logs every sign-in; a file never fills up and blocks it the way an unread
    // pipe would while a test waits on a blocking client.
    m_process.setStandardErrorFile(errorFile(m_dir), QIODevice::Append);
}

ServiceProcess::~ServiceProcess()
{
    // A service that already ended needs nothing done.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

QString ServiceProcess::binary()
{
    return QStringLiteral(KALVO_SERVICE_BIN);
}

QString ServiceProcess::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_httpPort);
}

QString ServiceProcess::baseUrl() const
{
    return QStringLiteral("http://") + host();
}

bool ServiceProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QByteArray ServiceProcess::errorOutput() const
{
    // Skips everything before m_errorOffset; a missing file or a failed seek gives an empty
    // result.
    QFile file(errorFile(m_dir));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_errorOffset))
        return QByteArray();
    return file.readAll();
}

QString ServiceProcess::lastError() const
{
    const QByteArray output = errorOutput();
    return output.isEmpty() ? m_lastError
                            : m_lastError + QStringLiteral("\n") + QString::fromUtf8(output);
}

bool ServiceProcess::start(quint16 httpPort, quint16 msgPort)
{
    m_lastError.clear();
    // A file that does not exist yet has size 0, so the first run's output is read from its start.
    m_errorOffset = QFile(errorFile(m_dir)).size();
    if (!m_dir.isValid()) {
        m_lastError = QStringLiteral("no temporary folder for the service");
        return false;
    }
    if (isRunning()) {
        m_lastError = QStringLiteral("already running");
        return false;
    }
    m_process.setProgram(binary());
    m_process.setArguments(QStringList{QStringLiteral("--http-port"), QString::number(httpPort),
                                       QStringLiteral("--msg-port"), QString::number(msgPort),
                                       QStringLiteral("--db"), m_databasePath} +
                           m_extraArguments);
    // Read-only: the service's input is closed and only its standard output is read, for the
    // ports.
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(kWaitMs)) {
        m_lastError = QStringLiteral("cannot start %1: %2").arg(binary(), m_process.errorString());
        return false;
    }

    // The first line must match exactly, e.g. "listening http=43211 msg=43212", which sets the two
    // ports.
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
            // A zero port counts as failure without a message.
            return m_httpPort != 0 && m_msgPort != 0;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_lastError = QStringLiteral("the service ended with status %1 before listening")
                              .arg(m_process.exitCode());
            return false;
        }
        // Waits up to 100 ms for output, so that a service which exits early is noticed within one
        // pass.
        m_process.waitForReadyRead(100);
    }
    m_lastError = QStringLiteral("no \"listening\" line in time");
    return false;
}

bool ServiceProcess::stop()
{
    if (!isRunning())
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        // A service that had to be killed counts as failing to stop.
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool ServiceProcess::restart()
{
    // Copied first, so the ports the service chose are kept: a first start on port 0 that got
    // 43211 restarts on 43211.
    const quint16 httpPort = m_httpPort;
    const quint16 msgPort = m_msgPort;
    if (isRunning() && !stop())
        return false;
    return start(httpPort, msgPort);
}

int ServiceProcess::waitForExit()
{
    // -1 only when a running service does not end in time; otherwise the last exit code.
    if (isRunning() && !m_process.waitForFinished(kWaitMs))
        return -1;
    return m_process.exitCode();
}
