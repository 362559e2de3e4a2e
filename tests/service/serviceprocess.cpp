/*
 * Runs the service binary as a child process on the caller's database path, learns the ports it
 * bound from its first stdout line, and stops it. Two free functions build a raw HTTP/1.1 request
 * and carry out one exchange over loopback. httpPort() and msgPort() hold real values only after
 * start() returns true, and the destructor kills a process still running. httpExchange reads until
 * the service closes or kWaitMs passes, then splits the head from the body.
 */
#include "serviceprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {
constexpr int kWaitMs = 60000; // generous: a fresh database is seeded first
}

ServiceProcess::ServiceProcess(const QString& dbPath)
    : m_dbPath(dbPath)
{
}

ServiceProcess::~ServiceProcess()
{
    // Kill and then wait, so the child is reaped before m_process is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

QString ServiceProcess::binary()
{
    return QStringLiteral(KALVO_SERVICE_BIN);
}

bool ServiceProcess::start(const QStringList& arguments)
{
    QStringList args = arguments;
    // Port 0 lets the service take free ports, which it then reports; caller arguments replace
    // these defaults entirely, while --db is appended either way.
    if (args.isEmpty())
        args = {QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--msg-port"),
                QStringLiteral("0")};
    args << QStringLiteral("--db") << m_dbPath;
    // Cleared so errorOutput() shows only this run's stderr.
    m_stderr.clear();
    m_process.setProgram(binary());
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(kWaitMs))
        return false;
    static const QRegularExpression line(QStringLiteral("^listening http=(\\d+) msg=(\\d+)$"));
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        // The first complete stdout line must be the listening line, e.g. "listening http=41234
        // msg=41235" sets both ports; any other first line, or a zero port, fails start().
        if (m_process.canReadLine()) {
            const QString text = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                return false;
            m_httpPort = quint16(m.captured(1).toUInt());
            m_msgPort = quint16(m.captured(2).toUInt());
            return m_httpPort != 0 && m_msgPort != 0;
        }
        // A process that died without printing fails at once instead of waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

bool ServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

int ServiceProcess::waitForExit()
{
    if (!m_process.waitForFinished(kWaitMs))
        return -1;
    return m_process.exitCode();
}

QByteArray ServiceProcess::errorOutput()
{
    // readAllStandardError drains Qt's buffer, so the output is kept here and each call returns
    // everything seen since start().
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

QByteArray httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                       const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\n";
    r += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    r += extraHeaders;
    if (method == "POST") {
        r += "Content-Type: Application/JSON\r\n";
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // Connection: close makes the service end the connection after answering, and that close is
    // what ends httpExchange's read loop.
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

HttpAnswer httpExchange(quint16 port, const QByteArray& request)
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kWaitMs))
        return answer;
    socket.write(request);
    QByteArray raw;
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        // Reading ends only when the service closes; a service that keeps the connection open
        // costs the full kWaitMs and leaves closedByService false.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            answer.closedByService = true;
            break;
        }
        socket.waitForReadyRead(200);
        raw += socket.readAll();
    }
    raw += socket.readAll();

    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    // Without a blank line ending the head, the answer keeps status -1 and has no headers.
    if (headEnd < 0)
        return answer;
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // "HTTP/1.1 404 Not Found" splits on spaces, and element 1 gives status 404.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    answer.status = status.value(1).toInt();
    // Each header splits at its first colon; trimming removes the \r left by splitting on \n,
    // names go to lower case, and a repeated name keeps its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    answer.body = raw.mid(headEnd + 4);
    return answer;
}
