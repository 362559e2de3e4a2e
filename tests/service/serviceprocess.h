#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// The built kalvo-service, started on free loopback ports with a database of the test's own.
class ServiceProcess
{
public:
    explicit ServiceProcess(const QString& dbPath);
    ~ServiceProcess();

    // Waits for the "listening" line. Extra arguments replace the port defaults when given.
    bool start(const QStringList& arguments = {});
    // SIGTERM, then waits; true when the service ended by itself with status 0.
    bool stop();
    // Waits for an early exit (a failed start) and returns its code, or -1.
    int waitForExit();

    quint16 httpPort() const { return m_httpPort; }
    quint16 msgPort() const { return m_msgPort; }
    QByteArray errorOutput();

    static QString binary();

private:
    QString m_dbPath;
    QProcess m_process;
    QByteArray m_stderr;
    quint16 m_httpPort = 0;
    quint16 m_msgPort = 0;
};

// One HTTP exchange the way the program's transport makes it: one request written at
// once, "Connection: close", then everything read until the service closes.
struct HttpAnswer
{
    int status = -1;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool closedByService = false;
};

HttpAnswer httpExchange(quint16 port, const QByteArray& request);
QByteArray httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                       const QByteArray& body = {}, const QByteArray& extraHeaders = {});
