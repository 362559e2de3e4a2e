/*
 * Runs kalvo-service as a child process on loopback with both ports set to 0, and learns the ports
 * it picked from its standard output. start() launches it and reads until a line starts "listening
 * http=N msg=M", then stores N and M; the destructor stops a process still running.
 */
#include "clockservice.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

ClockService::ClockService(const QString& dbPath)
    : m_dbPath(dbPath)
{
}

ClockService::~ClockService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Terminate first, kill only if it has not ended within ten seconds, then wait once more
        // for it to end.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ClockService::start()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KALVO_SERVICE_BIN),
                    {QStringLiteral("--http-port"), QStringLiteral("0"),
                     QStringLiteral("--msg-port"), QStringLiteral("0"), QStringLiteral("--db"),
                     m_dbPath, QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    if (!m_process.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("^listening http=(\\d+) msg=(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
        // All output so far is split again on each pass, so a line cut across two reads still
        // matches once it is complete.
        for (const QByteArray& line : out.split('\n')) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(line));
            if (m.hasMatch()) {
                m_httpPort = quint16(m.captured(1).toUInt());
                m_msgPort = quint16(m.captured(2).toUInt());
                return true;
            }
        }
    }
    return false;
}
